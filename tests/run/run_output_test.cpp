/*
 * Feeds raw terminal bytes to render_output and checks the text that a reader would see. The
 * result comes in two parts: `lines`, up to the last line feed, and `rest`, the unfinished line
 * after it, each with the input offset where it ends. The main table joins the spans through
 * plain() and compares text and offsets; the colour test compares the spans themselves, and the
 * last test bounds the size of the output.
 */
#include "run/run_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pondrel {
namespace {

// Every byte made it into the lines.
constexpr std::size_t kAll = std::string::npos;

std::string plain(const std::vector<OutputSpan>& spans) {
  std::string text;
  for (const OutputSpan& span : spans) {
    text += span.text;
  }
  return text;
}

TEST(RenderOutput, LeavesPlainTextOfEverySequenceAndControl) {
  const std::vector<std::string> none;
  const std::vector<std::string> token = {"s3cret", "ab", "two\nlines"};
  // Rows follow a cursor along a line. For "abc\b\bX\x1b[2CY\x1b[1GZ" two backspaces put it on b,
  // X covers b, two steps right leave a gap that becomes a space before Y, and column 1 takes Z
  // over a, which gives "ZXc Y".
  const struct {
    const char* what;
    std::string bytes;
    // A reference, so both lists are named variables that outlive the table.
    const std::vector<std::string>& hidden;
    bool final;
    std::string lines;
    // Offsets count input bytes, not rendered ones. In "x\ntoken=s3c" the finished line ends at 2;
    // while more may follow, the rest ends at 8, before "s3c", and with nothing to follow at 11.
    std::size_t lines_end;
    std::string rest;
    std::size_t rest_end;
  } cases[] = {
      {"plain lines, the last unfinished", "a\nb\nc", none, false, "a\nb\n", 4, "c", 5},
      {"a line redrawn after a carriage return reads as last drawn", "get 10%\rget 99%\ndone\n",
       none, true, "get 99%\ndone\n", kAll, "", kAll},
      {"a shorter redraw keeps what it did not cover", "abcdef\rxy\n", none, true, "xycdef\n", kAll,
       "", kAll},
      {"unless the rest of the line is erased", "abcdef\rxy\x1b[K\n", none, true, "xy\n", kAll, "",
       kAll},
      {"CR LF line ends", "a\r\nb\r\n", none, true, "a\nb\n", kAll, "", kAll},
      {"backspace and cursor moves along the line", "abc\b\bX\x1b[2CY\x1b[1GZ\n", none, true,
       "ZXc Y\n", kAll, "", kAll},
      {"titles, hyperlinks, screen and mode sequences go",
       "\x1b]0;title\x07\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\ \x1b[2J\x1b[H\x1b[?25l\x1b(Bok\n",
       none, true, "link ok\n", kAll, "", kAll},
      {"markup is only text", "<b onclick=x>&amp;</b>\n", none, true, "<b onclick=x>&amp;</b>\n",
       kAll, "", kAll},
      {"controls go but the tab", "a\x01\x07\x7f\tb\n", none, true, "a\tb\n", kAll, "", kAll},
      {"C1 controls written as UTF-8 go too",
       "a\xc2\x9b"
       "31mb\n",
       none, true, "a31mb\n", kAll, "", kAll},
      {"bytes that are not UTF-8 are replaced", "a\xff\xc3(\n", none, true,
       "a\xef\xbf\xbd\xef\xbf\xbd(\n", kAll, "", kAll},
      {"a character cut at the end waits for its rest", "x\n\xc3", none, false, "x\n", 2, "", 2},
      {"unless nothing follows", "x\n\xc3", none, true, "x\n", 2, "\xef\xbf\xbd", 3},
      {"a sequence cut at the end waits", "x\nab\x1b[3", none, false, "x\n", 2, "ab", 4},
      {"and goes when nothing follows", "x\nab\x1b]0;ti", none, true, "x\n", 2, "ab", 4},
      {"a line feed ends an unfinished title", "\x1b]0;title\nok\n", none, true, "\nok\n", kAll, "",
       kAll},
      {"hidden values are masked", "token=s3cret!\n", token, true, "token=(hidden)!\n", kAll, "",
       kAll},
      {"also across colours and redraws", "\x1b[31ms3\x1b[0mcret\rs3cr\n", token, true,
       "(hidden)\n", kAll, "", kAll},
      {"each line of a value on its own", "two\nlines\n", token, true, "(hidden)\n(hidden)\n", kAll,
       "", kAll},
      {"values too short to tell are left", "abc\n", token, true, "abc\n", kAll, "", kAll},
      {"the start of a hidden value waits for its rest", "x\ntoken=s3c", token, false, "x\n", 2,
       "token=", 8},
      {"and shows when nothing follows", "x\ntoken=s3c", token, true, "x\n", 2, "token=s3c", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RenderedOutput out = render_output(c.bytes, c.hidden, c.final);
    EXPECT_EQ(plain(out.lines), c.lines);
    // kAll stands for the input's own length here, so rows that consume the whole input need no
    // count.
    EXPECT_EQ(out.lines_end, c.lines_end == kAll ? c.bytes.size() : c.lines_end);
    EXPECT_EQ(plain(out.rest), c.rest);
    EXPECT_EQ(out.rest_end, c.rest_end == kAll ? c.bytes.size() : c.rest_end);
  }
}

TEST(RenderOutput, ColoursBecomeSpans) {
  // Parameters 1 and 31 give bold and colour 1, and 38;5;12 gives colour 12 of the palette. The
  // 38;2 form carries three direct values and leaves the span without a colour, which still splits
  // "24" from "blue".
  const RenderedOutput out = render_output(
      "\x1b[1;31mred\x1b[0m plain \x1b[38;5;12mblue\x1b[38;2;1;2;3m24\x1b[39;44mon\x1b[m\n", {},
      true);
  const std::vector<OutputSpan> expected = {
      {"red", 1U, std::nullopt, true, false},
      {" plain ", std::nullopt, std::nullopt, false, false},
      {"blue", 12U, std::nullopt, false, false},
      {"24", std::nullopt, std::nullopt, false, false},
      {"on", std::nullopt, 4U, false, false},
      {"\n", std::nullopt, std::nullopt, false, false},
  };
  EXPECT_EQ(out.lines, expected);
}

// Moves far past the line's end cost as many spaces at most as the output has bytes.
TEST(RenderOutput, CursorMovesNeverFloodTheText) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) {
    // Each round adds 11 bytes, 11,000 in all, so the bound is 22,000; moves taken literally would
    // give about a billion spaces.
    bytes += "\x1b[999999Cx\n";
  }
  const RenderedOutput out = render_output(bytes, {}, true);
  EXPECT_LE(plain(out.lines).size(), 2 * bytes.size());
}

}  // namespace
}  // namespace pondrel
