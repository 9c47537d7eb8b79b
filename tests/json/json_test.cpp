/*
 * Checks the strict JSON parser and the decoding of JSON into C++ values. The parser tests look at
 * the parsed value or the error; the decoding tests go from text through decode_json_text to a
 * small struct, whose decode_json overload lists its members. Errors are matched by fragments, so
 * their wording and positions are part of what is tested.
 */
#include "json/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pondrel {
namespace {

using ::testing::HasSubstr;

TEST(ParseJsonStrict, RefusesWhatThePermissiveParserAccepts) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Lines and columns count from 1: in the last case the brace standing where a value should be is
  // the sixth character. A name counts as duplicate only within one object, so the third case
  // fails for `b` alone.
  const Case cases[] = {
      {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column"},
      {"{\n  \"x\": {\"k\": 1,\n \"k\": 2}}", "duplicate field `k` at line 3"},
      {R"([{"a":1},{"b":1,"b":1}])", "duplicate field `b`"},
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {"{} x", "expected end of input"},
      {"{}{}", "expected end of input"},
      {"", "unexpected end of input"},
      {"{\"a\":}", "line 1, column 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_json_strict(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_THAT(parsed.error(), HasSubstr(c.message));
  }
}

// nested(2, "[", "]") gives `[[1]]`. The 1 in the middle is needed for the object form, where a
// member must have a value.
std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) {
    text += open;
  }
  text += "1";
  for (std::size_t i = 0; i < depth; ++i) {
    text += close;
  }
  return text;
}

// Command arguments and workspaces.json come from outside: a deep document is refused at the
// limit, quickly, instead of costing time and memory by the square of its depth.
TEST(ParseJsonStrict, NestingIsLimited) {
  for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"k\":", "}"}}) {
    SCOPED_TRACE(open);
    EXPECT_TRUE(parse_json_strict(nested(max_json_depth, open, close), true));
    // The first depth is one past the limit, the second far past it; both must give the same
    // message.
    for (const std::size_t depth : {max_json_depth + 1, std::size_t{1'000'000}}) {
      const auto parsed = parse_json_strict(nested(depth, open, close), true);
      ASSERT_FALSE(parsed);
      EXPECT_THAT(parsed.error(), HasSubstr("nesting too deep: more than 128 levels at line 1"));
    }
  }
  // The inner arrays are also the wrong type for a list of strings, yet the error must be the one
  // about depth.
  EXPECT_THAT(decode_json_text<std::vector<std::string>>(nested(200'000, "[", "]")).error(),
              HasSubstr("nesting too deep"));
}

// `b` stands before `a` so that a parser sorting its members would fail here.
TEST(ParseJsonStrict, KeepsMemberOrderAndAcceptsJsonWhiteSpace) {
  const auto parsed = parse_json_strict(" \t\r\n{\"b\":1,\"a\":[true,null,\"x\"],\"c\":{}} \r\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->value.dump(), R"({"b":1,"a":[true,null,"x"],"c":{}})");
}

// The default count is 7, not 0, so that a 0 read from the text can be told from a member left
// out.
struct Sample {
  std::string name;
  bool flag = false;
  std::uint32_t count = 7;
  std::vector<std::string> tags;
};

// An empty result means success. The "struct Sample" given here is the text that type errors name
// as expected.
std::optional<DecodeError> decode_json(const Json& value, Sample& out, const std::string& pointer) {
  return ObjectDecoder(value, "struct Sample", pointer)
      .required("name", out.name)
      .optional("flag", out.flag)
      .optional("count", out.count)
      .optional("tags", out.tags)
      .finish();
}

TEST(DecodeJsonText, ReportsWhatWasExpectedAndWhere) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A number of the right kind but out of range is an invalid value, as with -1 or 4294967296, one
  // above the largest u32; 1.0 is an invalid type although it equals a whole number.
  const Case cases[] = {
      {"{}", "missing field `name` at line 1 column 2"},
      {"{\"name\": \"n\",\n \"flag\": 1}",
       "invalid type: integer `1`, expected a boolean at line 2"},
      {R"({"name": "n", "count": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name": "n", "count": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"name": "n", "count": 1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"name": "n", "tags": ["a", 2]})", "invalid type: integer `2`, expected a string"},
      {R"({"name": "n", "tags": "a"})", "expected a sequence"},
      {R"([])", "invalid type: sequence, expected struct Sample"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = decode_json_text<Sample>(c.text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_THAT(decoded.error(), HasSubstr(c.message));
  }
}

TEST(DecodeJsonText, AcceptsBoundsAndIgnoresUnknownMembers) {
  const auto decoded =
      decode_json_text<Sample>(R"({"other": {"deep": [1]}, "name": "é", "count": 4294967295})");
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->name, "é");
  EXPECT_EQ(decoded->count, 4294967295u);
  EXPECT_FALSE(decoded->flag);

  const auto zero = decode_json_text<Sample>(R"({"name": "", "count": 0})");
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->count, 0u);

  // Values built in code hold small numbers as signed integers.
  Sample built;
  // has_value() reads the other way round here: decode_json returns the error, so false means 5
  // was accepted and true below means -5 was refused.
  EXPECT_FALSE(decode_json(Json{{"name", "n"}, {"count", 5}}, built, "").has_value());
  EXPECT_EQ(built.count, 5u);
  EXPECT_TRUE(decode_json(Json{{"name", "n"}, {"count", -5}}, built, "").has_value());
}

}  // namespace
}  // namespace pondrel
