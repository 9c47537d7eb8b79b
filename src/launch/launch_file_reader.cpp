#include "launch/launch_file_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "launch/launch_fields.h"
#include "launch/launch_file_writer.h"
#include "launch/launch_options.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

using platform::trim_unicode_whitespace;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != lower[i]) {
      return false;
    }
  }
  return true;
}

// Cuts `s` at every `sep`, calling `each` with every piece, empty ones included.
template <class Each>
void for_each_piece(std::string_view s, char sep, Each each) {
  for (;;) {
    const std::size_t at = s.find(sep);
    if (at == std::string_view::npos) {
      each(s);
      return;
    }
    each(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
}

// Cuts a trailing comment: everything from the first blank followed by "#".
std::string_view cut_trailing_comment(std::string_view value) {
  const std::size_t at = value.find(" #");
  return at == std::string_view::npos ? value : trim_unicode_whitespace(value.substr(0, at));
}

std::optional<std::uint32_t> parse_log_keep(std::string_view value) {
  if (!value.empty() && value.front() == '+') {
    value.remove_prefix(1);
  }
  if (value.empty()) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFFFFFFULL) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(n);
}

// One setting line: its key, and its value once the comment rules have been applied.
struct Setting {
  std::string_view key;
  std::string_view value;
  bool bare = false;
};

// Splits a trimmed, non-comment line at its first white space; a key alone reads as "true".
Setting split_setting(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (const std::size_t n = platform::leading_unicode_whitespace_length(line.substr(i))) {
      return Setting{line.substr(0, i), trim_unicode_whitespace(line.substr(i + n)), false};
    }
  }
  return Setting{line, "true", true};
}

// The reader's state beyond the record: an `env` line to come is to be hidden, and whether a
// list reached kMaxListItems and further items were dropped.
struct Reading {
  LaunchConfig config;
  bool pending_hidden = false;
  bool cut = false;
  std::string_view line;  // the line being read, trimmed
};

// Whether one more item fits the list; notes the cut when it does not.
template <class T>
bool has_room(Reading& r, const std::vector<T>& list) {
  if (list.size() < kMaxListItems) {
    return true;
  }
  r.cut = true;
  return false;
}

// Each `read` takes one value into its field; a value it cannot use changes nothing.

void read(Reading& r, const LaunchField<std::string>& field, std::string_view value) {
  std::string& text = r.config.*field.member;
  if (field.form == FileForm::agent) {
    constexpr std::string_view kYolo = "-yolo";
    if (value.ends_with(kYolo)) {
      text = value.substr(0, value.size() - kYolo.size());
      r.config.yolo = true;
      return;
    }
  }
  if (field.form == FileForm::gpu) {
    text = normalize_gpu(value);
  } else if (value == kEmptyTextValue && !(default_launch_config().*field.member).empty()) {
    text.clear();  // how the writer spells an empty text whose default is not empty
  } else {
    text = value;
  }
}

void read(Reading& r, const LaunchField<bool>& field, std::string_view value) {
  r.config.*field.member = parse_flag(value);
}

void read(Reading& r, const LaunchField<std::uint32_t>& field, std::string_view value) {
  if (const auto n = parse_log_keep(value)) {
    r.config.*field.member = *n;
  }
}

void read(Reading& r, const LaunchField<std::vector<PortMapping>>& field, std::string_view value) {
  for_each_piece(value, ',', [&](std::string_view piece) {
    piece = trim_unicode_whitespace(piece);
    if (piece.empty()) {
      return;
    }
    if (std::count(piece.begin(), piece.end(), ':') > 2) {
      return;  // Four parts or more: not a port item.
    }
    auto& ports = r.config.*field.member;
    if (!has_room(r, ports)) {
      return;
    }
    // With three parts, the first two are the host's address and port.
    const std::size_t split = piece.rfind(':');
    if (split == std::string_view::npos) {
      ports.push_back(PortMapping{std::string(piece), std::string(piece)});
    } else {
      ports.push_back(
          PortMapping{std::string(piece.substr(0, split)), std::string(piece.substr(split + 1))});
    }
  });
}

void read(Reading& r, const LaunchField<std::vector<VolumeMapping>>& field,
          std::string_view value) {
  const std::size_t first = value.find(':');
  if (first == std::string_view::npos) {
    return;
  }
  if (!has_room(r, r.config.*field.member)) {
    return;
  }
  const std::string_view rest = value.substr(first + 1);
  const std::size_t second = rest.find(':');
  (r.config.*field.member)
      .push_back(
          VolumeMapping{std::string(value.substr(0, first)), std::string(rest.substr(0, second)),
                        second == std::string_view::npos ? std::string("ro")
                                                         : std::string(rest.substr(second + 1))});
}

// KEY=VALUE: the key up to the first "=", the value after it.
std::optional<std::pair<std::string_view, std::string_view>> split_env_value(
    std::string_view value) {
  const std::size_t eq = value.find('=');
  if (eq == std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{value.substr(0, eq), value.substr(eq + 1)};
}

// A line without "=" is kept as it was, so that it is written back and the checks can name it.
void read(Reading& r, const LaunchField<std::vector<EnvVar>>& field, std::string_view value) {
  if (const auto parts = split_env_value(value); !parts) {
    if (has_room(r, r.config.unknown_lines)) {
      r.config.unknown_lines.emplace_back(r.line);
    }
  } else if (has_room(r, r.config.*field.member)) {
    (r.config.*field.member)
        .push_back(EnvVar{std::string(parts->first), std::string(parts->second), r.pending_hidden});
  }
  r.pending_hidden = false;
}

std::vector<std::string> profile_list(Reading& r, std::string_view value) {
  std::vector<std::string> profiles;
  for_each_piece(value, ',', [&](std::string_view piece) {
    piece = trim_unicode_whitespace(piece);
    if (!piece.empty() && has_room(r, profiles)) {
      profiles.emplace_back(piece);
    }
  });
  return profiles;
}

// Pieces that name no language are kept as written, after the ones that do, so that the checks
// can name them: `langs kotlin` does not become every language.
std::vector<std::string> language_list(Reading& r, std::string_view value) {
  std::vector<std::string> langs;
  std::vector<std::string> unknown;
  bool done = false;
  for_each_piece(value, ',', [&](std::string_view piece) {
    piece = trim_unicode_whitespace(piece);
    if (done || piece.empty()) {
      return;
    }
    if (equals_ignoring_ascii_case(piece, "all")) {
      langs.clear();
      done = true;
    } else if (const auto id = normalize_language(piece)) {
      if (std::find(langs.begin(), langs.end(), *id) == langs.end()) {
        langs.emplace_back(*id);
      }
    } else if (equals_ignoring_ascii_case(piece, kNoLanguages)) {
      langs = {std::string(kNoLanguages)};
      done = true;
    } else if (has_room(r, unknown) &&
               std::find(unknown.begin(), unknown.end(), piece) == unknown.end()) {
      unknown.emplace_back(piece);
    }
  });
  langs.insert(langs.end(), unknown.begin(), unknown.end());
  return langs;
}

void read(Reading& r, const LaunchField<std::vector<std::string>>& field, std::string_view value) {
  r.config.*field.member =
      field.form == FileForm::languages ? language_list(r, value) : profile_list(r, value);
}

// The value as its key takes it: whole for agent-args, with the inline hidden marker for env
// (not its alias), without a trailing comment for the rest.
template <class T>
std::string_view value_for(Reading& r, const LaunchField<T>& field, const Setting& setting) {
  if (setting.bare || field.form == FileForm::verbatim) {
    return setting.value;
  }
  if constexpr (std::is_same_v<T, std::vector<EnvVar>>) {
    if (setting.key == field.file_key) {
      const std::size_t marker = setting.value.rfind(kHiddenMarker);
      if (marker == std::string_view::npos) {
        return setting.value;
      }
      r.pending_hidden = true;
      return trim_unicode_whitespace(setting.value.substr(0, marker));
    }
  }
  return cut_trailing_comment(setting.value);
}

// The field a setting line's key names, given to `each`; false when it names none.
template <class Each>
bool with_field_of(const Setting& setting, Each each) {
  bool done = false;
  for_each_launch_field([&](const auto& field) {
    if (done || field.file_key.empty() ||
        (setting.key != field.file_key && (field.alias.empty() || setting.key != field.alias))) {
      return;
    }
    done = true;
    each(field);
  });
  return done;
}

void read_line(Reading& r, std::string_view line) {
  if (line.front() == '#') {
    if (line.find("@hidden") != std::string_view::npos) {
      r.pending_hidden = true;
    }
    return;
  }
  const Setting setting = split_setting(line);
  const bool known = with_field_of(
      setting, [&](const auto& field) { read(r, field, value_for(r, field, setting)); });
  if (!known && has_room(r, r.config.unknown_lines)) {
    r.config.unknown_lines.emplace_back(line);
  }
}

}  // namespace

bool sets_no_variable(std::string_view kept_line) {
  const Setting setting = split_setting(trim_unicode_whitespace(kept_line));
  bool env = false;
  for_each_launch_field([&](const auto& field) {
    if constexpr (std::is_same_v<decltype(field.member), std::vector<EnvVar> LaunchConfig::*>) {
      env = setting.key == field.file_key || setting.key == field.alias;
    }
  });
  return env && setting.value.find('=') == std::string_view::npos;
}

std::optional<EnvLineValue> env_line_value(std::string_view line) {
  const std::string_view trimmed = trim_unicode_whitespace(line);
  if (trimmed.empty() || trimmed.front() == '#') {
    return std::nullopt;
  }
  const Setting setting = split_setting(trimmed);
  std::optional<EnvLineValue> found;
  with_field_of(setting, [&](const auto& field) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>,
                                 LaunchField<std::vector<EnvVar>>>) {
      Reading scratch;
      if (const auto parts = split_env_value(value_for(scratch, field, setting))) {
        // Every view above lies within `line`.
        found = EnvLineValue{parts->first,
                             static_cast<std::size_t>(parts->second.data() - line.data())};
      }
    }
  });
  return found;
}

bool parse_flag(std::string_view value) {
  return value == "1" || value == "on" || value == "yes" || value == "true";
}

std::string normalize_gpu(std::string_view value) {
  if (value == "0" || value == "no" || value == "off" || value == "false") {
    return "off";
  }
  if (value == "1" || value == "true" || value == "auto") {
    return "auto";
  }
  return std::string(value);
}

namespace {

struct LanguageSpelling {
  std::string_view written;
  std::string_view id;
};

constexpr std::array<LanguageSpelling, 22> kLanguageSpellings{{
    {"c", "cpp"},
    {"cpp", "cpp"},
    {"c++", "cpp"},
    {"go", "go"},
    {"golang", "go"},
    {"py", "python"},
    {"python", "python"},
    {"js", "javascript"},
    {"ts", "javascript"},
    {"javascript", "javascript"},
    {"typescript", "javascript"},
    {"java", "java"},
    {"rust", "rust"},
    {"php", "php"},
    {"c#", "dotnet"},
    {"f#", "dotnet"},
    {"vb", "dotnet"},
    {".net", "dotnet"},
    {"dotnet", "dotnet"},
    {"csharp", "dotnet"},
    {"fsharp", "dotnet"},
    {"visualbasic", "dotnet"},
}};

// Every spelling gives one of kLanguages, and every id of kLanguages is read as itself.
constexpr bool spellings_match_languages() {
  for (const LanguageSpelling& spelling : kLanguageSpellings) {
    if (!is_one_of(kLanguages, spelling.id)) {
      return false;
    }
  }
  for (const std::string_view id : kLanguages) {
    bool spelled = false;
    for (const LanguageSpelling& spelling : kLanguageSpellings) {
      spelled = spelled || (spelling.written == id && spelling.id == id);
    }
    if (!spelled) {
      return false;
    }
  }
  return true;
}
static_assert(spellings_match_languages());

}  // namespace

std::optional<std::string_view> normalize_language(std::string_view piece) {
  for (const LanguageSpelling& spelling : kLanguageSpellings) {
    if (equals_ignoring_ascii_case(piece, spelling.written)) {
      return spelling.id;
    }
  }
  return std::nullopt;
}

LaunchConfig parse_launch_file(std::string_view text, bool* cut) {
  Reading r;
  // A carriage return before the line feed is white space and goes with the trimming.
  for_each_piece(text, '\n', [&](std::string_view line) {
    line = trim_unicode_whitespace(line);
    if (!line.empty()) {
      r.line = line;
      read_line(r, line);
    }
  });
  if (cut != nullptr) {
    *cut = r.cut;
  }
  return std::move(r.config);
}

}  // namespace pondrel
