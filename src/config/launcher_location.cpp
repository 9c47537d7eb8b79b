/*
 * Locates the launcher script on disk and reads the version stored beside it. The search settles
 * on a folder first, and both commands start from that folder, so script and version come from the
 * same place. Nothing is cached: each call looks at the disk again.
 */
#include "config/launcher_location.h"

#include <vector>

#include "config/path_parent.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace pondrel {

std::optional<std::filesystem::path> launcher_script_in(const std::filesystem::path& dir) {
  // With both scripts present, "pondrel.sh" wins.
  for (const char* name : {"pondrel.sh", "pondrel.ps1"}) {
    if (platform::exists(dir / name)) {
      return dir / name;
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_launcher_dir_from(
    const std::optional<std::filesystem::path>& executable,
    const std::optional<std::filesystem::path>& home) {
  std::vector<std::filesystem::path> candidates;
  // For /opt/pondrel/bin/ui this tries /opt/pondrel/bin, then /opt/pondrel; an unknown path just
  // leaves these two out.
  if (executable) {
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
  for (const auto& candidate : candidates) {
    if (launcher_script_in(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_launcher_dir() {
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

std::expected<std::string, std::string> get_pondrel_script_path() {
  if (const auto dir = find_launcher_dir()) {
    // The script is looked up a second time, so one removed since the search ends in the error
    // below.
    if (const auto script = launcher_script_in(*dir)) {
      return platform::to_utf8_lossy(script->string());
    }
  }
  return std::unexpected("Could not find pondrel launcher script");
}

std::expected<std::string, std::string> get_pondrel_version() {
  // A missing folder or version file gives the value "unknown", not an error.
  return launcher_version_in(find_launcher_dir());
}

}  // namespace pondrel
