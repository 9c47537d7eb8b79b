#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pondrel {

// The folders searched for the launcher, in order: the executable's folder, that folder's
// parent and `.pondrel` in the home folder; either start may be unknown.
std::vector<std::filesystem::path> launcher_search_dirs(
    const std::optional<std::filesystem::path>& executable,
    const std::optional<std::filesystem::path>& home);

// The folder of the launcher script: the first of the search folders that has an entry
// "pondrel.sh" or "pondrel.ps1" (of any kind, links followed).
std::optional<std::filesystem::path> find_launcher_dir();

// The search alone, from a given executable path and home folder.
std::optional<std::filesystem::path> find_launcher_dir_from(
    const std::optional<std::filesystem::path>& executable,
    const std::optional<std::filesystem::path>& home);

// The launcher the user chose in Preferences, while it is an absolute path to a regular file
// (links followed). It comes before every search folder.
std::optional<std::filesystem::path> chosen_launcher(const std::string& launcher);

// The folder's "pondrel.sh", else its "pondrel.ps1", when present.
std::optional<std::filesystem::path> launcher_script_in(const std::filesystem::path& dir);

// The folder's trimmed "VERSION.txt", or "unknown" when there is no folder or the file cannot be
// read as UTF-8.
std::string launcher_version_in(const std::optional<std::filesystem::path>& dir);

// The commands. Not finding the launcher names the folders searched.
// The launcher script Run would start: the remembered choice while it exists, else the first
// found in the search folders.
std::optional<std::filesystem::path> find_launcher_script();

// How get_pondrel_script_path's error starts when no launcher is found: the page then offers
// to choose one.
inline constexpr std::string_view kLauncherNotFound = "Could not find pondrel launcher script";
std::expected<std::string, std::string> get_pondrel_script_path();
std::expected<std::string, std::string> get_pondrel_version();
// A launcher script the user may choose: an absolute path to an existing regular file.
std::expected<void, std::string> check_launcher_choice(const std::string& path);
// Remembers a launcher script the user chose in the preferences; answers its path.
std::expected<std::string, std::string> set_pondrel_script_path(const std::string& path);

// The folders searched, for the user to read: "/a, /b, /c".
std::string launcher_search_text();

// The agent's container mounts its workspace writable: a launcher kept in a workspace could be
// rewritten to start anything at the next Run. The warning naming the first of `workspaces` that
// holds `script`, or nullopt when none does.
std::optional<std::string> launcher_inside_workspace(const std::filesystem::path& script,
                                                     const std::vector<std::string>& workspaces);

}  // namespace pondrel
