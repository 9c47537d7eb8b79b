#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "launch/launch_record.h"

namespace pondrel {

// A list of the record (ports, volumes, env, profiles, kept lines) holds at most this many items:
// no real launch comes near it, and a hostile file cannot make a record of millions.
inline constexpr std::size_t kMaxListItems = 1000;

// Rebuilds a record from a launch file's text, hand-edited or not. Starts from the default
// record; lines it does not understand are skipped and values it cannot use leave their field
// as it was; items past kMaxListItems in a list are dropped, and `cut` (when given) says so.
// Never fails and never throws (beyond running out of memory); linear in the text.
LaunchConfig parse_launch_file(std::string_view text, bool* cut = nullptr);

// Whether a kept line is an `env` line (or its alias) without "=": the reader keeps it as it
// was, and the launcher would not read a variable from it either.
bool sets_no_variable(std::string_view kept_line);

// An env setting line as the reader takes it: the variable's name, and where in `line` its value
// starts (just past the "="), whatever white space stands around the key.
struct EnvLineValue {
  std::string_view key;
  std::size_t value_start = 0;
};
// nullopt for a line that sets no variable. `line` is one line of a file, without its line feed.
std::optional<EnvLineValue> env_line_value(std::string_view line);

// True for exactly "1", "on", "yes" and "true".
bool parse_flag(std::string_view value);

// "0", "no", "off", "false" give "off"; "1", "true", "auto" give "auto"; anything else stays.
std::string normalize_gpu(std::string_view value);

// The language id for one of its many spellings (ASCII case ignored), or nothing.
std::optional<std::string_view> normalize_language(std::string_view piece);

}  // namespace pondrel
