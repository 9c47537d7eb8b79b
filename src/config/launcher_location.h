#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace pondrel {

// The folder of the launcher script: the first of the executable's folder, that folder's parent
// and `.pondrel` in the home folder that has an entry "pondrel.sh" or "pondrel.ps1" (of any
// kind, links followed).
std::optional<std::filesystem::path> find_launcher_dir();

// The same search from a given executable path and home folder; either may be unknown.
std::optional<std::filesystem::path> find_launcher_dir_from(
    const std::optional<std::filesystem::path>& executable,
    const std::optional<std::filesystem::path>& home);

// The folder's "pondrel.sh", else its "pondrel.ps1", when present.
std::optional<std::filesystem::path> launcher_script_in(const std::filesystem::path& dir);

// The folder's trimmed "VERSION.txt", or "unknown" when there is no folder or the file cannot be
// read as UTF-8.
std::string launcher_version_in(const std::optional<std::filesystem::path>& dir);

// The commands.
std::expected<std::string, std::string> get_pondrel_script_path();
std::expected<std::string, std::string> get_pondrel_version();

}  // namespace pondrel
