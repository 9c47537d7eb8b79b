/*
 * Checks UTF-8 validation, lossy decoding and trimming on hand-written byte sequences, where the
 * number of replacement characters matters as much as their presence.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace pondrel::platform {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

TEST(Utf8, ValidityAndLossyDecoding) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const std::string r = kReplacement;
  // E6 announces three bytes and 97 may follow it, so the cut-off pair becomes one replacement.
  // After ED only 80 to 9F may follow, so in ED A0 80 no two bytes belong together and each is
  // replaced alone.
  const Case cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"é日本\xF0\x9F\x98\x80", true, "é日本\xF0\x9F\x98\x80"},
      {"a\xFFz", false, "a" + r + "z"},
      {"\xC3", false, r},      // truncated two-byte sequence
      {"\xE6\x97", false, r},  // maximal subpart is one replacement
      {"\xE6\x97x", false, r + "x"},
      {"\xC0\xAF", false, r + r},                  // overlong
      {"\xED\xA0\x80", false, r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
      {"\x80\x80", false, r + r},                  // lone continuation bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(to_utf8_lossy(c.bytes), c.lossy);
  }
}

TEST(Utf8, TrimsEveryUnicodeWhiteSpace) {
  // Holds two-byte and three-byte spaces next to the ASCII ones, so trimming has to go by whole
  // characters from both ends.
  const std::string all_space =
      "\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
      "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80";
  EXPECT_EQ(trim_unicode_whitespace(all_space + "a b" + all_space), "a b");
  EXPECT_EQ(trim_unicode_whitespace(all_space), "");
  // Zero-width space (U+200B) and BOM are not White_Space.
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8Bx\xEF\xBB\xBF"), "\xE2\x80\x8Bx\xEF\xBB\xBF");
  EXPECT_EQ(trim_unicode_whitespace(" é "), "é");
}

}  // namespace
}  // namespace pondrel::platform
