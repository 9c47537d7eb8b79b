/*
 * Tests the comparison of an approved launch text with the current one, and the masking of hidden
 * values in such a text. The comparison works on raw lines and not on parsed settings, and flags
 * the lines that hold a hidden variable. The masking test first runs the same text through the
 * real reader, so that masking is measured against what the reader takes as hidden.
 */
#include "launch/launch_diff.h"

#include <gtest/gtest.h>

#include "launch/launch_file_reader.h"

namespace pondrel {
namespace {

TEST(LaunchDiffTest, ChangedLinesShowHiddenValuesAsHiddenAndOddLinesAsTheyAre) {
  const std::string approved = "# head\n# @hidden\nenv API_KEY=old\nmemory 2g\n";
  // Each expected entry holds the old line, the new line and whether the value is hidden. An added
  // line has no old side, and a replaced line is one entry with both. The flag does not alter the
  // texts: env API_KEY=old stays readable in the entry.
  const struct {
    const char* what;
    std::string now;
    std::vector<LineChange> lines;
  } cases[] = {
      {"a hidden value changed",
       "# head\n# @hidden\nenv API_KEY=new\nmemory 2g\n",
       {{"env API_KEY=old", "env API_KEY=new", true}}},
      {"a variable made hidden behind the user's back",
       "# head\n# @hidden\nenv API_KEY=old\nmemory 2g\n# @hidden\nenv TOKEN=x\n",
       {{std::nullopt, "# @hidden", false}, {std::nullopt, "env TOKEN=x", true}}},
      {"lines the app reads another way are still seen",
       "# head\n# @hidden\nenv API_KEY=old\nmemory 2g\nenv NAME\nMemory 64g\n",
       {{std::nullopt, "env NAME", false}, {std::nullopt, "Memory 64g", false}}},
      {"a line replaced in the middle",
       "# head\n# @hidden\nenv API_KEY=old\nmemory 4g\n",
       {{"memory 2g", "memory 4g", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(changed_lines(approved, c.now), c.lines);
  }
  // A long change is cut, and says how much was left out.
  std::string many;
  for (int i = 0; i < 1000; ++i) {
    many += "volume /v" + std::to_string(i) + ":/v:rw\n";
  }
  // Without an approved text all 1000 lines count as added; 400 are returned, and the other 600
  // are reported here.
  std::size_t left_out = 0;
  EXPECT_EQ(changed_lines(std::nullopt, many, &left_out).size(), 400u);
  EXPECT_EQ(left_out, 600u);
}

// The reader takes any Unicode white space between the key and the variable, and a hidden
// value is masked wherever the reader would read one.
TEST(LaunchDiffTest, HiddenValuesAreMaskedWhateverWhiteSpaceTheReaderTakes) {
  const struct {
    const char* what;
    std::string line;
  } cases[] = {
      {"a space", "env TOKEN=s3cret"},
      {"a tab", "env\tTOKEN=s3cret"},
      {"no-break space", "env\u00a0TOKEN=s3cret"},
      {"em space", "env\u2003TOKEN=s3cret"},
      {"next line", "env\u0085TOKEN=s3cret"},
      {"vertical tab", "env\vTOKEN=s3cret"},
      {"a leading ideographic space", "\u3000env TOKEN=s3cret"},
      {"the short key after blanks", " \u00a0e\u2003TOKEN=s3cret"},
      {"a carriage return", "env TOKEN=s3cret\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = "# @hidden\n" + c.line + "\nmemory 2g\n";
    const auto read = parse_launch_file(text).env;
    // If the reader did not see one hidden variable, the case would say nothing about masking.
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0].hidden);
    const std::string masked = masked_launch_text(text);
    EXPECT_EQ(masked.find("s3cret"), std::string::npos) << masked;
    EXPECT_NE(masked.find(std::string("TOKEN=") + std::string(kMaskedValue)), std::string::npos);
    EXPECT_NE(masked.find("memory 2g"), std::string::npos);
    const auto lines = changed_lines("memory 2g\n", text);
    // memory 2g is in both texts, which leaves two added lines: the marker, not hidden itself, and
    // the variable below it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0].hidden);
    EXPECT_TRUE(lines[1].hidden);
  }
}

}  // namespace
}  // namespace pondrel
