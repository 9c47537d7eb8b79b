/*
 * Decides which launcher script Run starts and tells callers about it. A script chosen in the
 * preferences wins while it passes chosen_launcher; otherwise the candidate folders are tried in
 * order and the first one holding a script by either name is taken. One lookup answers the folder,
 * used for the version and the global profiles, the other the script itself. Nothing is cached:
 * each lookup reads the preferences again, so a newly saved choice counts from the next call.
 */
#include "launcher/launcher_location.h"

#include <algorithm>
#include <vector>

#include "launcher/path_parent.h"
#include "launcher/preferences.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "workspaces/workspace_folder.h"

namespace pondrel {

std::optional<std::filesystem::path> launcher_script_in(const std::filesystem::path& dir) {
  // The order settles a folder that holds both: pondrel.sh wins on every platform.
  for (const char* name : {"pondrel.sh", "pondrel.ps1"}) {
    if (platform::exists(dir / name)) {
      return dir / name;
    }
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> launcher_search_dirs(
    const std::optional<std::filesystem::path>& executable,
    const std::optional<std::filesystem::path>& home) {
  std::vector<std::filesystem::path> candidates;
  if (executable) {
    // For /opt/app/bin/tool this adds /opt/app/bin, then /opt/app. For /tool it adds / alone,
    // since a bare root has no parent folder.
    if (const auto folder = parent_folder(*executable)) {
      candidates.push_back(*folder);
      if (const auto above = parent_folder(*folder)) {
        candidates.push_back(*above);
      }
    }
  }
  if (home) {
    candidates.push_back(*home / ".pondrel");
  }
  return candidates;
}

std::optional<std::filesystem::path> chosen_launcher(const std::string& launcher) {
  const std::filesystem::path script(launcher);
  // A choice that fails here is not an error: both lookups then go on to the search folders.
  if (launcher.empty() || !script.is_absolute() || !platform::is_regular_file(script)) {
    return std::nullopt;
  }
  return script;
}

std::optional<std::filesystem::path> find_launcher_dir_from(
    const std::optional<std::filesystem::path>& executable,
    const std::optional<std::filesystem::path>& home) {
  for (const auto& candidate : launcher_search_dirs(executable, home)) {
    if (launcher_script_in(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_launcher_dir() {
  if (const auto chosen = chosen_launcher(current_preferences().launcher)) {
    // The folder is not searched for the usual names, so a chosen script may be called anything.
    return chosen->parent_path();
  }
  return find_launcher_dir_from(platform::executable_path(), platform::home_dir());
}

std::string launcher_version_in(const std::optional<std::filesystem::path>& dir) {
  if (!dir) {
    return "unknown";
  }
  const auto text = platform::read_text_file(*dir / "VERSION.txt");
  if (!text) {
    return "unknown";
  }
  return std::string(platform::trim_unicode_whitespace(*text));
}

std::optional<std::filesystem::path> find_launcher_script() {
  if (auto chosen = chosen_launcher(current_preferences().launcher)) {
    return chosen;
  }
  if (const auto dir = find_launcher_dir_from(platform::executable_path(), platform::home_dir())) {
    // The folder is looked at a second time here, so a script removed since the search gives
    // nullopt.
    return launcher_script_in(*dir);
  }
  return std::nullopt;
}

std::string launcher_search_text() {
  std::string searched;
  for (const auto& dir : launcher_search_dirs(platform::executable_path(), platform::home_dir())) {
    searched += (searched.empty() ? "" : ", ") + platform::to_utf8_lossy(dir.string());
  }
  return searched;
}

std::expected<std::string, std::string> get_pondrel_script_path() {
  if (const auto script = find_launcher_script()) {
    return platform::to_utf8_lossy(script->string());
  }
  return std::unexpected(std::string(kLauncherNotFound) + " (pondrel.sh or pondrel.ps1) in " +
                         launcher_search_text());
}

std::expected<void, std::string> check_launcher_choice(const std::string& path) {
  const std::filesystem::path script(path);
  // System calls read a path only up to its first NUL, so a text holding one could pass the file
  // check under a shorter name than the one stored.
  if (path.find('\0') != std::string::npos || !script.is_absolute() ||
      !platform::is_regular_file(script)) {
    return std::unexpected("Not a launcher script: " + platform::to_utf8_lossy(path));
  }
  return {};
}

std::expected<std::string, std::string> set_pondrel_script_path(const std::string& path) {
  if (auto valid = check_launcher_choice(path); !valid) {
    return std::unexpected(valid.error());
  }
  // The stored preferences are read first so that the terminal and engine settings survive the
  // save. A file that cannot be decoded ends the call here instead of being replaced by defaults.
  const PreferencePlaces places = preference_places();
  auto preferences = read_preferences(places);
  if (!preferences) {
    return std::unexpected(preferences.error());
  }
  preferences->launcher = path;
  if (auto written = write_preferences(places, *preferences); !written) {
    return std::unexpected(written.error());
  }
  return path;
}

std::expected<std::string, std::string> get_pondrel_version() {
  return launcher_version_in(find_launcher_dir());
}

std::optional<std::string> launcher_inside_workspace(const std::filesystem::path& script,
                                                     const std::vector<std::string>& workspaces) {
  // The folders holding the script, found once; each workspace then costs one call, however
  // many are remembered.
  const auto real = platform::real_path(script);
  // Links are resolved before the folders are compared, so a link kept elsewhere that points into
  // a workspace counts as inside it.
  if (!real) {
    return std::nullopt;
  }
  const auto dir = platform::open_dir(real->parent_path());
  if (!dir) {
    return std::nullopt;
  }
  const auto holders = platform::folder_chain(dir->get());
  if (!holders) {
    return std::nullopt;
  }
  std::optional<WorkspaceRule> rule;
  for (const std::string& folder : workspaces) {
    const auto stamp = platform::file_stamp(folder);
    // Folders are compared by identity, not by text: /w does not match a script under /work, while
    // another spelling of the same folder does.
    if (!stamp || std::ranges::find(*holders, stamp->identity) == holders->end()) {
      continue;
    }
    // A remembered folder that may not be a workspace (the home folder, say) is never opened
    // as one.
    if (!rule) {
      rule.emplace();
    }
    if (!rule->check(folder)) {
      // The search goes on after a refused folder, as a later one in the list may also hold the
      // script.
      continue;
    }
    return "The launcher " + platform::to_utf8_lossy(script.string()) +
           " lies inside the workspace " + folder +
           ": an agent working there could change what Run starts. Keep the launcher outside "
           "your workspaces.";
  }
  return std::nullopt;
}

}  // namespace pondrel
