#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

// What changed between two texts of a launch file (or another file a launch reads), line by
// line, with hidden values kept out of what is shown or kept.

namespace pondrel {

// One changed line of a launch file: old beside new (null where the other side has a line that
// is not there). `hidden` marks a line carrying a hidden value, which the window masks.
struct LineChange {
  std::optional<std::string> before;
  std::optional<std::string> after;
  bool hidden = false;
  bool operator==(const LineChange&) const = default;
};

template <>
struct JsonRecord<LineChange> {
  static constexpr std::string_view name = "LineChange";
  static constexpr auto members = std::make_tuple(json_member("before", &LineChange::before),
                                                  json_member("after", &LineChange::after),
                                                  json_member("hidden", &LineChange::hidden));
};

// The changed lines between an approved text and the current one (nullopt: never approved).
// Lines of an env setting whose variable is hidden on either side are marked `hidden`.
std::vector<LineChange> changed_lines(const std::optional<std::string>& before,
                                      std::string_view after, std::size_t* left_out = nullptr);

// Texts that differ only where one ends a line with CR LF and the other with LF.
bool differ_in_line_ends_only(std::string_view a, std::string_view b);

// A launch file's text with the value of every hidden variable replaced by kMaskedValue, for
// keeping where no secret belongs.
inline constexpr std::string_view kMaskedValue = "(hidden)";
std::string masked_launch_text(std::string_view text);

}  // namespace pondrel
