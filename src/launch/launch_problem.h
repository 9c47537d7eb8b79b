#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "platform/os_error.h"

namespace pondrel {

// Why a launch file is not taken or not written, in the user's words, naming the file, with the
// actions that may help; the page shows the text and offers those actions, nothing more.
struct LaunchProblem {
  std::string text;
  std::string path;                   // the file or folder the text names
  std::optional<std::uint32_t> line;  // 1-based: the line at fault, when there is one
  bool open_in_editor = false;        // a text editor can mend it or show it
  bool choose_folder = false;         // the way on is another workspace folder
  bool reload = false;                // read it again once mended
};

template <>
struct JsonRecord<LaunchProblem> {
  static constexpr std::string_view name = "LaunchProblem";
  static constexpr auto members = std::make_tuple(
      json_member("text", &LaunchProblem::text), json_member("path", &LaunchProblem::path),
      json_member("line", &LaunchProblem::line),
      json_member("openInEditor", &LaunchProblem::open_in_editor),
      json_member("chooseFolder", &LaunchProblem::choose_folder),
      json_member("reload", &LaunchProblem::reload));
};

// What may help with a problem, combined with |.
enum class Help : unsigned { none = 0, open_in_editor = 1, choose_folder = 2, reload = 4 };

constexpr Help operator|(Help a, Help b) {
  return static_cast<Help>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// The problem `text` about `path`, offering `help`.
LaunchProblem launch_problem(std::string text, std::string path, Help help);

// A failure with nothing better to offer than its text.
LaunchProblem plain_problem(std::string text);

// A launch file at `path` that could not be read: too large, or refused by the system.
LaunchProblem unreadable_launch_file(const std::string& path, const platform::OsError& error);

// A launch file whose bytes are not UTF-8, first at `line`.
LaunchProblem not_utf8_launch_file(const std::string& path, std::uint32_t line);

// A launch file saved in place whose check line is missing or wrong: cut short while written.
LaunchProblem cut_launch_file(const std::string& path);

// A launch file with a list longer than the reader takes.
LaunchProblem overlong_launch_file(const std::string& path, std::size_t max_items);

// A save refused by the system while writing into `folder` (the launch folder, or the workspace
// where it would be made); `on_disk` says whether a file is there for Run to use meanwhile.
LaunchProblem unsaved_launch(const std::string& folder, const std::string& file,
                             const platform::OsError& error, bool on_disk);

}  // namespace pondrel
