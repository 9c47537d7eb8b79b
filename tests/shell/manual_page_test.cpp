/*
 * Feeds roff source to parse_manual_page and compares the title, section headings and styled
 * blocks it returns with values written out by hand. Short snippets pin one rule at a time, then
 * the page that read_manual() returns is searched for markup left in its text. The comparisons are
 * exact down to how text is split into spans, so a change that only splits or joins spans
 * differently fails here too.
 */
#include "shell/manual_page.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/manual.h"

namespace pondrel {
namespace {

// The two flags after the text are bold, then italic; these helpers never set both.
ManualSpan roman(std::string text) {
  return {std::move(text), false, false};
}
ManualSpan bold(std::string text) {
  return {std::move(text), true, false};
}
ManualSpan italic(std::string text) {
  return {std::move(text), false, true};
}

// What one stretch of a page reads as: the blocks of its one section.
TEST(ManualPage, RequestsAndEscapesReadAsStyledBlocks) {
  // Each expected block is a tag followed by its text, and the tag is empty for a plain paragraph.
  // Neighbouring pieces of one style form a single span, even across source lines: "(1)," ending
  // one request and "(" starting the next give roman "(1), (", with the line break turned into a
  // space.
  const struct {
    const char* what;
    const char* roff;
    std::vector<ManualBlock> blocks;
  } cases[] = {
      {"lines are words of one paragraph, .PP starts the next",
       "one\ntwo\n.PP\nthree\n",
       {{{}, {roman("one two")}}, {{}, {roman("three")}}}},
      {".B and .I, quotes taken off",
       ".B \"a b\"\n.I c\n",
       {{{}, {bold("a b"), roman(" "), italic("c")}}}},
      {"alternating requests, no space between their arguments",
       ".BR script (1),\n.RI ( \"2 agents\" )\n",
       {{{}, {bold("script"), roman("(1), ("), italic("2 agents"), roman(")")}}}},
      {"a tagged paragraph: the line after .TP is the tag",
       ".TP\n.BR \\-h \", \" \\-\\-help\nShow.\n",
       {{{bold("-h"), roman(", "), bold("--help")}, {roman("Show.")}}}},
      {"inline fonts and \\fP",
       "a \\fBb\\fI c\\fP d\\fR e\n",
       {{{}, {roman("a "), bold("b"), italic(" c"), bold(" d"), roman(" e")}}}},
      {"escapes", "x\\&y \\(em \\e \\(aqq\\(aq\n", {{{}, {roman("xy \u2014 \\ 'q'")}}}},
      {"comments and unknown requests add nothing",
       ".\\\" note\n.nf\nkept\n.sp\n",
       {{{}, {roman("kept")}}}},
      {".IP takes its tag from its argument",
       ".IP \\(bu\nitem\n",
       {{{roman("\u2022")}, {roman("item")}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The heading has to come first, since text before any section is dropped and the snippet
    // would yield no blocks.
    const ManualPage page = parse_manual_page(std::string(".SH PART\n") + c.roff);
    ASSERT_EQ(page.sections.size(), 1u);
    EXPECT_EQ(page.sections[0].heading, "PART");
    EXPECT_EQ(page.sections[0].blocks, c.blocks);
  }
}

TEST(ManualPage, TheHeaderNamesThePageAndTextBeforeASectionIsLeftOut) {
  // The title takes the first two arguments of .TH, with the name in lower case: PONDREL-UI and 1
  // give pondrel-ui(1). SEE ALSO has nothing under it and still counts as a section.
  const ManualPage page = parse_manual_page(
      ".TH PONDREL-UI 1 2026-01-01 \"pondrel-ui 1.0\"\nstray\n.SH NAME\nx\n.SH \"SEE ALSO\"\n");
  EXPECT_EQ(page.title, "pondrel-ui(1)");
  ASSERT_EQ(page.sections.size(), 2u);
  EXPECT_EQ(page.sections[0].blocks, (std::vector<ManualBlock>{{{}, {roman("x")}}}));
  EXPECT_EQ(page.sections[1].heading, "SEE ALSO");
}

// The page this build installs reads whole: every section, no roff left in what is shown.
TEST(ManualPage, TheInstalledPageReadsWithoutRoffLeft) {
  const auto page = read_manual();
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->title, "pondrel-ui(1)");
  std::vector<std::string> headings;
  for (const ManualSection& section : page->sections) {
    headings.push_back(section.heading);
    for (const ManualBlock& block : section.blocks) {
      // Tags are searched as well as text, because an option's name sits in the tag.
      for (const auto* spans : {&block.term, &block.text}) {
        for (const ManualSpan& span : *spans) {
          // The parser turns \e into a real backslash, so a page that shows one on purpose would
          // fail here as well.
          EXPECT_EQ(span.text.find('\\'), std::string::npos) << span.text;
          // A request read as text (".TP"); a path may start with a dot.
          EXPECT_FALSE(span.text.size() > 1 && span.text[0] == '.' &&
                       std::isupper(static_cast<unsigned char>(span.text[1])) != 0)
              << span.text;
          EXPECT_EQ(span.text.find('@'), std::string::npos) << span.text;
        }
      }
    }
  }
  // Compared whole and in order, so adding, renaming or moving a section in the page means
  // changing this list.
  EXPECT_EQ(headings, (std::vector<std::string>{"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                                "KEYS", "ENVIRONMENT", "FILES", "SEE ALSO"}));
}

}  // namespace
}  // namespace pondrel
