#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/json.h"

// The manual page as the window shows it where the desktop has no viewer for `man:` (no
// yelp): the page's roff read as the few requests a manual page uses, into sections of
// paragraphs and tagged paragraphs of styled text.

namespace pondrel {

struct ManualSpan {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool operator==(const ManualSpan&) const = default;
};

// A paragraph; a tagged one (.TP) has its tag in `term`.
struct ManualBlock {
  std::vector<ManualSpan> term;
  std::vector<ManualSpan> text;
  bool operator==(const ManualBlock&) const = default;
};

struct ManualSection {
  std::string heading;
  std::vector<ManualBlock> blocks;
};

struct ManualPage {
  std::string title;  // "pondrel-ui(1)"
  std::vector<ManualSection> sections;
};

template <>
struct JsonRecord<ManualSpan> {
  static constexpr std::string_view name = "ManualSpan";
  static constexpr auto members = std::make_tuple(json_member("text", &ManualSpan::text),
                                                  json_member("bold", &ManualSpan::bold),
                                                  json_member("italic", &ManualSpan::italic));
};

template <>
struct JsonRecord<ManualBlock> {
  static constexpr std::string_view name = "ManualBlock";
  static constexpr auto members = std::make_tuple(json_member("term", &ManualBlock::term),
                                                  json_member("text", &ManualBlock::text));
};

template <>
struct JsonRecord<ManualSection> {
  static constexpr std::string_view name = "ManualSection";
  static constexpr auto members = std::make_tuple(json_member("heading", &ManualSection::heading),
                                                  json_member("blocks", &ManualSection::blocks));
};

template <>
struct JsonRecord<ManualPage> {
  static constexpr std::string_view name = "ManualPage";
  static constexpr auto members = std::make_tuple(json_member("title", &ManualPage::title),
                                                  json_member("sections", &ManualPage::sections));
};

// Reads .TH, .SH, .SS, .PP (.P, .LP), .TP, .IP, the font requests (.B, .I and the alternating
// .BR, .RB, .BI, .IB, .RI, .IR) and the escapes \f, \-, \&, \e, \(.. of a manual page. Other
// requests add nothing; text before the first .SH is left out, as man does with it.
ManualPage parse_manual_page(std::string_view roff);

}  // namespace pondrel
