/*
 * Turns a launch record into the text of a launch file, and separately finds the first value that
 * such text cannot carry. Both jobs walk the field table with for_each_launch_field, and the type
 * of the field's member picks the `write`, `find_fault` or `size_fault` overload, so a field of a
 * new type needs one of each. render_launch_file does not check values itself: launch_value_fault
 * has to be asked first, or a line break inside a value would start a new line in the file.
 */
#include "launch/launch_file_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "launch/launch_fields.h"
#include "launch/launch_file_reader.h"
#include "launch/launch_options.h"

namespace pondrel {

namespace {

// Writes one "key value" line with no quoting or escaping, so the value must already be free of
// line breaks.
void append_setting(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += ' ';
  out += value;
  out += '\n';
}

// Each `write` appends the lines of one field, or nothing while it holds its default.

void write(std::string& out, const LaunchConfig& c, const LaunchField<std::string>& field) {
  // Three cases, tried in order: agent with yolo, gpu, then plain text compared with its default.
  // The first two return early so that the last cannot add a second line for the same key.
  const std::string& value = c.*field.member;
  if (field.form == FileForm::agent && c.yolo) {
    // The flag travels as a suffix of the agent's name, so this line is written even when the
    // agent is the default one: "claude" with yolo gives "claude-yolo".
    append_setting(out, field.file_key, value + "-yolo");
    return;
  }
  if (field.form == FileForm::gpu) {
    // "off" and anything the launcher would not know are left out.
    if (value != kGpuOff && is_one_of(kGpuValues, value)) {
      append_setting(out, field.file_key, value);
    }
    return;
  }
  // The default is left out, so a missing line and a default value mean the same to the reader.
  if (value != default_launch_config().*field.member) {
    // An empty text whose default is not empty: a bare key would read back as "true".
    append_setting(out, field.file_key, value.empty() ? kEmptyTextValue : value);
  }
}

void write(std::string& out, const LaunchConfig& c, const LaunchField<bool>& field) {
  if (c.*field.member != default_launch_config().*field.member) {
    append_setting(out, field.file_key, c.*field.member ? "true" : "false");
  }
}

void write(std::string& out, const LaunchConfig& c, const LaunchField<std::uint32_t>& field) {
  if (c.*field.member != default_launch_config().*field.member) {
    // The largest 32-bit value, 4294967295, has 10 digits, so 16 bytes are enough and to_chars
    // cannot run out of room. It writes no terminating NUL, which is why the length is taken from
    // result.ptr.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, c.*field.member);
    append_setting(out, field.file_key,
                   std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
  }
}

void write(std::string& out, const LaunchConfig& c,
           const LaunchField<std::vector<std::string>>& field) {
  const std::vector<std::string>& items = c.*field.member;
  if (items.empty()) {
    return;
  }
  out += field.file_key;
  out += ' ';
  // Items are joined by bare commas, so "go" and "rust" become "go,rust". An item that itself
  // holds a comma is not marked in any way.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += ',';
    }
    out += items[i];
  }
  out += '\n';
}

// All ports on one line; a port without both numbers is left out.
void write(std::string& out, const LaunchConfig& c,
           const LaunchField<std::vector<PortMapping>>& field) {
  // Tells whether a port has been written yet. The key goes out with the first usable port rather
  // than up front, so a list of half-filled rows leaves no bare key behind. Ports 8080 to 80 and
  // 3000 to 3000 give "8080:80,3000".
  bool any = false;
  for (const PortMapping& port : c.*field.member) {
    if (port.host.empty() || port.container.empty()) {
      continue;
    }
    if (!any) {
      out += field.file_key;
      out += ' ';
    } else {
      out += ',';
    }
    any = true;
    out += port.host;
    if (port.host != port.container) {
      out += ':';
      out += port.container;
    }
  }
  if (any) {
    out += '\n';
  }
}

void write(std::string& out, const LaunchConfig& c,
           const LaunchField<std::vector<VolumeMapping>>& field) {
  for (const VolumeMapping& volume : c.*field.member) {
    // Each volume gets a line of its own, and one without a source or destination is left out. The
    // second colon is written even for an empty mode: "./data", "/data" and no mode give
    // "./data:/data:".
    if (!volume.source.empty() && !volume.dest.empty()) {
      append_setting(out, field.file_key, volume.source + ':' + volume.dest + ':' + volume.mode);
    }
  }
}

void write(std::string& out, const LaunchConfig& c, const LaunchField<std::vector<EnvVar>>& field) {
  for (const EnvVar& var : c.*field.member) {
    if (var.key.empty()) {
      continue;
    }
    // The marker is a line of its own directly before the variable it hides, so nothing may be
    // written between the two.
    if (var.hidden) {
      out += kHiddenMarker;
      out += '\n';
    }
    append_setting(out, field.file_key, var.key + '=' + var.value);
  }
}

// What a value may not hold, described for the user; null when it holds none of it.
const char* breaking_character(std::string_view value) {
  // The explicit length of 3 is needed: built from the literal alone, the view would end at the
  // NUL and the search would miss that character.
  const std::size_t at = value.find_first_of(std::string_view("\r\n\0", 3));
  if (at == std::string_view::npos) {
    return nullptr;
  }
  return value[at] == '\0' ? "a NUL character" : "a line break";
}

std::string fault(std::string_view where, const char* what) {
  std::string text(where);
  text += " holds ";
  text += what;
  text += ", which a launch file cannot hold";
  return text;
}

// Rows are counted from 1 for the user, so index 0 reads as "row 1".
std::string row(std::string_view label, std::size_t index) {
  return std::string(label) + ", row " + std::to_string(index + 1);
}

// Each `find_fault` looks at the values of one field.

std::optional<std::string> find_fault(const LaunchConfig& c, const LaunchField<std::string>& f) {
  if (const char* what = breaking_character(c.*f.member)) {
    return fault(f.label, what);
  }
  return std::nullopt;
}

std::optional<std::string> find_fault(const LaunchConfig& /*c*/, const LaunchField<bool>& /*f*/) {
  return std::nullopt;
}

std::optional<std::string> find_fault(const LaunchConfig& /*c*/,
                                      const LaunchField<std::uint32_t>& /*f*/) {
  return std::nullopt;
}

// The first row of a list field one of whose texts (`parts`) cannot be written.
template <class Row, class Parts>
std::optional<std::string> row_fault(std::string_view label, const std::vector<Row>& rows,
                                     Parts parts) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // `parts` hands back pointers into the row, which avoids copying the texts. It must therefore
    // take its row by reference, since a pointer into a by-value parameter would dangle.
    for (const std::string* part : parts(rows[i])) {
      if (const char* what = breaking_character(*part)) {
        return fault(row(label, i), what);
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_fault(const LaunchConfig& c,
                                      const LaunchField<std::vector<std::string>>& f) {
  return row_fault(f.label, c.*f.member, [](const std::string& item) { return std::array{&item}; });
}

std::optional<std::string> find_fault(const LaunchConfig& c,
                                      const LaunchField<std::vector<PortMapping>>& f) {
  return row_fault(f.label, c.*f.member, [](const PortMapping& port) {
    return std::array{&port.host, &port.container};
  });
}

std::optional<std::string> find_fault(const LaunchConfig& c,
                                      const LaunchField<std::vector<VolumeMapping>>& f) {
  return row_fault(f.label, c.*f.member, [](const VolumeMapping& volume) {
    return std::array{&volume.source, &volume.dest, &volume.mode};
  });
}

std::optional<std::string> find_fault(const LaunchConfig& c,
                                      const LaunchField<std::vector<EnvVar>>& f) {
  const std::vector<EnvVar>& vars = c.*f.member;
  for (std::size_t i = 0; i < vars.size(); ++i) {
    // The name is checked before the value, so the message about a value can quote the name
    // knowing that it holds no line break or NUL.
    if (const char* what = breaking_character(vars[i].key)) {
      return fault(row(f.label, i) + ": the name", what);
    }
    if (const char* what = breaking_character(vars[i].value)) {
      return fault(row(f.label, i) + ": the value of " + vars[i].key, what);
    }
  }
  return std::nullopt;
}

// A list longer than the reader keeps: written, it could not be read back whole.
template <class T>
std::optional<std::string> size_fault(const LaunchConfig& /*c*/, const LaunchField<T>& /*f*/) {
  return std::nullopt;
}

// Overload resolution prefers this template for vector fields because it is the more specialized
// one; other fields fall to the one above. A list of exactly kMaxListItems passes, and one item
// more is refused.
template <class T>
std::optional<std::string> size_fault(const LaunchConfig& c, const LaunchField<std::vector<T>>& f) {
  if ((c.*f.member).size() <= kMaxListItems) {
    return std::nullopt;
  }
  return std::string(f.label) + " has more than " + std::to_string(kMaxListItems) +
         " rows, more than a launch file holds";
}

}  // namespace

std::optional<std::string> launch_value_fault(const LaunchConfig& config) {
  std::optional<std::string> found;
  // The walk has no early exit, so `found` guards both checks and keeps the first fault in table
  // order. The size of a list is judged before its rows are looked at.
  for_each_launch_field([&](const auto& field) {
    if (!found) {
      found = size_fault(config, field);
    }
    if (!found) {
      found = find_fault(config, field);
    }
  });
  return found;
}

std::string render_launch_file(const LaunchConfig& c) {
  // One slot for each line position. Fields are visited in table order but land in the slot named
  // by file_line, which fixes their order in the file; fields that share a slot follow each other
  // in table order. The index is unchecked, so file_line must stay below kLaunchFileLines.
  std::array<std::string, kLaunchFileLines> lines;
  for_each_launch_field([&](const auto& field) {
    // A field without a file key has no line of its own and is passed over.
    if (!field.file_key.empty()) {
      write(lines[field.file_line], c, field);
    }
  });
  std::string out;
  out += kLaunchFileHeader1;
  out += '\n';
  out += kLaunchFileHeader2;
  out += '\n';
  for (const std::string& line : lines) {
    out += line;
  }
  for (const std::string& line : c.unknown_lines) {
    // Only what reads back as one setting line of its own: no line breaks, no comment.
    if (!line.empty() && line.front() != '#' && line.find_first_of("\r\n") == std::string::npos) {
      out += line;
      out += '\n';
    }
  }
  return out;
}

}  // namespace pondrel
