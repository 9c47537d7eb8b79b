#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/json.h"
#include "launch/launch_ref.h"

// The launch file handed to the desktop: its path, the user's text editor, the file manager,
// the trash. Only a launch's own file is ever handed over, found the way every launch command
// finds it: a link on the way or at the file is refused.
namespace pondrel {

// The path of the launch's file, which must exist.
std::expected<std::string, std::string> launch_file_location(const LaunchRef& ref);

// Opens the launch file with the desktop's default application for text.
std::expected<void, std::string> open_launch_file(const LaunchRef& ref);

// Shows the launch file in the file manager (or opens its folder).
std::expected<void, std::string> show_launch_file(const LaunchRef& ref);

// The refusal of a trash where the file system has none: the page then asks before deleting
// for good.
inline constexpr std::string_view kNoTrash = "There is no trash for this folder";

// A launch moved to the trash: `undo` names it for restore_launch while this process runs.
struct TrashedLaunch {
  std::string undo;
};

template <>
struct JsonRecord<TrashedLaunch> {
  static constexpr std::string_view name = "TrashedLaunch";
  static constexpr auto members = std::make_tuple(json_member("undo", &TrashedLaunch::undo));
};

// Moves the launch file to the desktop's trash; its approval is set aside with it.
std::expected<TrashedLaunch, std::string> trash_launch(const LaunchRef& ref);

// Puts a trashed launch back as it was, approval included; refused when a file of its name has
// appeared meanwhile, which is never replaced.
std::expected<void, std::string> restore_launch(const std::string& undo);

}  // namespace pondrel
