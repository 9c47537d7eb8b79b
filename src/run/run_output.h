#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

// A run's kept output as the window shows it: plain text in spans of one colour. Colour
// sequences (SGR) become the spans' colours; every other escape or control sequence goes, and a
// line redrawn after a carriage return (or erased, or written over after a cursor move along it)
// reads as it was last drawn. Bytes that are not UTF-8 become U+FFFD. Hidden values are masked.

namespace pondrel {

// One piece of text in one style; colours are the terminal's 16 (0-7, then 8-15 bright).
struct OutputSpan {
  std::string text;
  std::optional<std::uint32_t> fg;
  std::optional<std::uint32_t> bg;
  bool bold = false;
  bool underline = false;
  bool operator==(const OutputSpan&) const = default;
};

template <>
struct JsonRecord<OutputSpan> {
  static constexpr std::string_view name = "OutputSpan";
  static constexpr auto members =
      std::make_tuple(json_member("text", &OutputSpan::text), json_member("fg", &OutputSpan::fg),
                      json_member("bg", &OutputSpan::bg), json_member("bold", &OutputSpan::bold),
                      json_member("underline", &OutputSpan::underline));
};

// Hidden values shorter than this are not masked: they cannot be told from ordinary output, and
// masking every such letter pair would leave nothing readable.
inline constexpr std::size_t kMinMaskedBytes = 3;

struct RenderedOutput {
  // The complete lines (each ending in a line feed), made of the bytes before `lines_end`.
  std::vector<OutputSpan> lines;
  std::size_t lines_end = 0;
  // The last, unfinished line as it reads so far, made of the bytes before `rest_end`: never
  // half a character or sequence and, unless `final`, never the start of a hidden value whose
  // rest may follow.
  std::vector<OutputSpan> rest;
  std::size_t rest_end = 0;
};

// Renders `bytes`, which start at a line's start. `final`: nothing follows, so an unfinished
// character becomes U+FFFD and an unfinished sequence goes. Each line starts in the default
// style. The spans hold at most about twice as many characters as there are bytes.
RenderedOutput render_output(std::string_view bytes, const std::vector<std::string>& hidden,
                             bool final);

}  // namespace pondrel
