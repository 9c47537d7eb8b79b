/*
 * Tests the JSON form of LaunchConfig in both directions. Many of the tests parse one literal
 * record, drop, add or replace a member, decode the result and compare either the record or the
 * error text. Encoding goes through the conversion of a LaunchConfig to Json, which is then
 * checked for member names, order and values. The literal record, the list of member names and the
 * defaults of LaunchConfig describe the same members, so a new member has to be added to all
 * three.
 */
#include "launch/launch_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launch/launch_test_support.h"

namespace pondrel {
namespace {

using ::testing::HasSubstr;

// The record a new launch starts from, as the page sends it.
constexpr std::string_view kDefaultRecord = R"({
  "agent": "bash", "agentArgs": "", "yolo": false, "memory": "auto", "cpus": "auto",
  "gpu": "off", "embedDocker": false, "bind": "127.0.0.1", "ports": [], "volumes": [],
  "profiles": [], "hostAgentsConfig": "ro", "gitAuth": false, "yoloConfig": false,
  "verbose": false, "skipSandboxWarning": false, "aptPackages": "", "brewPackages": "",
  "snapPackages": "", "env": [], "langs": [], "skipBuild": false, "noCacheVolumes": false,
  "cacheDirs": "node_modules", "initScript": "", "logKeep": 10})";

// The order in which the encoder has to write the members, the same as in kDefaultRecord.
// unknownLines is not listed because a default record does not carry it.
const std::vector<std::string> kMemberOrder = {
    "agent",       "agentArgs",    "yolo",           "memory",
    "cpus",        "gpu",          "embedDocker",    "bind",
    "ports",       "volumes",      "profiles",       "hostAgentsConfig",
    "gitAuth",     "yoloConfig",   "verbose",        "skipSandboxWarning",
    "aptPackages", "brewPackages", "snapPackages",   "env",
    "langs",       "skipBuild",    "noCacheVolumes", "cacheDirs",
    "initScript",  "logKeep"};

// Parses afresh on each call, so a test may erase or overwrite members of its own copy. The
// dereference relies on kDefaultRecord being valid JSON.
Json default_json() {
  return parse_json_strict(kDefaultRecord)->value;
}

// Turns the out-parameter of decode_json into a value or a message. decode_json returns an error
// object on failure and nothing on success, so a truthy result is the failing branch.
std::expected<LaunchConfig, std::string> decode(const Json& value) {
  LaunchConfig out;
  if (auto error = decode_json(value, out, "")) {
    return std::unexpected(error->message);
  }
  return out;
}

// Useful only because Json keeps members in the order they were added; a type sorted by key would
// begin with agent, agentArgs, aptPackages.
std::vector<std::string> member_names(const Json& object) {
  std::vector<std::string> names;
  for (const auto& [key, value] : object.items()) {
    names.push_back(key);
  }
  return names;
}

TEST(LaunchConfigJson, DefaultRecordRoundTripsInDeclarationOrder) {
  const auto decoded = decode(default_json());
  ASSERT_TRUE(decoded) << decoded.error();
  // Ties the literal record to the defaults in LaunchConfig, so a default changed on one side
  // alone fails here.
  EXPECT_EQ(*decoded, LaunchConfig{});
  const Json encoded = *decoded;
  EXPECT_EQ(member_names(encoded), kMemberOrder);
  EXPECT_EQ(encoded, default_json());
}

TEST(LaunchConfigJson, ListItemsEncodeEveryMemberInFieldOrder) {
  LaunchConfig config;
  config.ports = {{"8080", "80"}};
  config.volumes = {{"/a", "/b", "rw"}};
  config.env = {{"A", "1", false}};
  const Json encoded = config;
  EXPECT_EQ(encoded["ports"].dump(), R"([{"host":"8080","container":"80"}])");
  EXPECT_EQ(encoded["volumes"].dump(), R"([{"source":"/a","dest":"/b","mode":"rw"}])");
  EXPECT_EQ(encoded["env"].dump(), R"([{"key":"A","value":"1","hidden":false}])");
  EXPECT_EQ(*decode(encoded), config);
}

TEST(LaunchConfigJson, EnvHiddenIsOptionalAndFalseWhenAbsent) {
  // Starts with stale values in all three fields, to tell a decoder that resets hidden from one
  // that merely skips the absent member.
  EnvVar var{"stale", "stale", true};
  // ASSERT_FALSE means success here, since the result is an optional error.
  ASSERT_FALSE(decode_json(Json{{"key", "A"}, {"value", "1"}}, var, ""));
  EXPECT_EQ(var, (EnvVar{"A", "1", false}));
  EXPECT_EQ(Json(var).dump(), R"({"key":"A","value":"1","hidden":false})");
}

TEST(LaunchConfigJson, EveryMemberIsRequired) {
  for (const std::string& member : kMemberOrder) {
    SCOPED_TRACE(member);
    Json value = default_json();
    value.erase(member);
    const auto decoded = decode(value);
    ASSERT_FALSE(decoded);
    // One member is removed from an otherwise complete record, and the whole message is compared,
    // so it has to name exactly that member.
    EXPECT_EQ(decoded.error(), "missing field `" + member + "`");
  }
}

// The lines the reader did not know ride along only when there are some, and may be left out.
TEST(LaunchConfigJson, UnknownLinesAreOptionalAndLastWhenPresent) {
  LaunchConfig config;
  config.unknown_lines = {"future-opt 1"};
  const Json encoded = config;
  std::vector<std::string> order = kMemberOrder;
  order.push_back("unknownLines");
  EXPECT_EQ(member_names(encoded), order);
  EXPECT_EQ(*decode(encoded), config);
  // Absent means none, whatever the record held before.
  LaunchConfig stale = config;
  ASSERT_FALSE(decode_json(default_json(), stale, ""));
  EXPECT_EQ(stale, LaunchConfig{});
}

TEST(LaunchConfigJson, ExtraMembersAreIgnored) {
  Json value = default_json();
  value["comment"] = "dropped";
  const auto decoded = decode(value);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_FALSE(Json(*decoded).contains("comment"));
}

TEST(LaunchConfigJson, MemberGivenTwiceIsRefused) {
  std::string text(kDefaultRecord);
  // The second agent is spliced into the text because a Json object holds one value per key and
  // could not carry it. For the same reason the test decodes from text instead of calling decode.
  text.insert(text.rfind('}'), R"(, "agent": "claude")");
  const auto decoded = decode_json_text<LaunchConfig>(text);
  ASSERT_FALSE(decoded);
  EXPECT_THAT(decoded.error(), HasSubstr("duplicate field `agent`"));
}

TEST(LaunchConfigJson, ValuesAreCheckedByType) {
  struct Case {
    std::string member;
    Json value;
    bool accepted;
    std::string message;  // substring when refused
  };
  // logKeep takes 4294967295, the largest 32-bit value, and refuses 4294967296. 1.0 is refused
  // although it is whole, because the kind of number counts and not its value. Decoding checks
  // types and not meaning, so intel and kotlin pass as plain strings.
  const Case cases[] = {
      {"logKeep", 0u, true, ""},
      {"logKeep", 4294967295ULL, true, ""},
      {"logKeep", -1, false, "expected u32"},
      {"logKeep", 4294967296ULL, false, "expected u32"},
      {"logKeep", 1.0, false, "floating point"},
      {"logKeep", 2.5, false, "floating point"},
      {"logKeep", "10", false, "expected u32"},
      {"agent", 1, false, "expected a string"},
      {"yolo", "true", false, "expected a boolean"},
      {"ports", Json::object(), false, "expected a sequence"},
      {"ports", Json::array({Json{{"host", "80"}}}), false, "missing field `container`"},
      {"volumes", Json::array({Json{{"source", "/a"}, {"dest", "/b"}}}), false,
       "missing field `mode`"},
      {"env", Json::array({Json{{"key", "A"}, {"value", "1"}, {"hidden", "yes"}}}), false,
       "expected a boolean"},
      {"profiles", Json::array({1}), false, "expected a string"},
      {"gpu", "intel", true, ""},
      {"langs", Json::array({"kotlin"}), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member + " = " + c.value.dump());
    Json value = default_json();
    value[c.member] = c.value;
    const auto decoded = decode(value);
    // Has to be an ASSERT: the lines below read the value or the error according to this result.
    ASSERT_EQ(decoded.has_value(), c.accepted);
    if (c.accepted) {
      // An accepted value also has to come back unchanged when the record is encoded again.
      EXPECT_EQ(Json(*decoded)[c.member], c.value);
    } else {
      EXPECT_THAT(decoded.error(), HasSubstr(c.message));
    }
  }
}

}  // namespace
}  // namespace pondrel
