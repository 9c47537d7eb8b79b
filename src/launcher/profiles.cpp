/*
 * Finds the profiles a user can pick by reading folder names alone; the folders are never opened.
 * Each scope is scanned separately and appended in turn, so a name found in two scopes appears
 * twice, told apart by its scope.
 */
#include "launcher/profiles.h"

#include <algorithm>
#include <unordered_set>

#include "launcher/launcher_location.h"
#include "launcher/path_parent.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

void append_scope(std::vector<ProfileEntry>& out, const std::filesystem::path& base,
                  const char* scope) {
  // "config" itself need not exist: only its name and its parent folder are used.
  for (std::string& name : list_profiles(base / "config")) {
    out.push_back(ProfileEntry{std::move(name), scope});
  }
}

// A profile name ends up in the launch file's comma-separated `profiles` line: a comma would
// split it and a line break or other control character would start another setting.
bool fits_profiles_line(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, the bytes of non-ASCII letters are negative and would count as control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return c == ',' || byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

std::vector<std::string> list_profiles(const std::filesystem::path& config_path) {
  std::vector<std::string> names;
  const auto folder = parent_folder(config_path);
  if (!folder) {
    return names;
  }
  const std::string last = config_path.filename().string();
  const std::string prefix = (platform::is_valid_utf8(last) ? last : "config") + ".";

  const auto entries = platform::list_dir(folder->empty() ? std::filesystem::path(".") : *folder);
  if (!entries) {
    return names;
  }
  // Names are checked against a set: thousands of folders of many names each stay linear.
  std::unordered_set<std::string> seen;
  for (const std::string& raw : *entries) {
    const std::string name = platform::to_utf8_lossy(raw);
    // The disk is asked with the raw name, since the converted one may differ from it.
    if (!name.starts_with(prefix) || !platform::is_directory(*folder / raw)) {
      continue;
    }
    std::string_view rest = std::string_view(name).substr(prefix.size());
    while (!rest.empty()) {
      // With the prefix "config.", the folder "config.dev.gpu" leaves "dev.gpu": the first pass
      // takes "dev" and removes four characters, the second finds no dot, takes "gpu" and leaves
      // nothing.
      const std::size_t dot = std::min(rest.find('.'), rest.size());
      const std::string piece(rest.substr(0, dot));
      rest.remove_prefix(std::min(dot + 1, rest.size()));
      // The set is asked last, so it holds only accepted names.
      if (!piece.empty() && fits_profiles_line(piece) && seen.insert(piece).second) {
        names.push_back(piece);
      }
    }
  }
  return names;
}

std::vector<ProfileEntry> discover_profiles_from(
    const std::optional<std::filesystem::path>& launcher_dir,
    const std::optional<std::filesystem::path>& home, const std::string& workspace) {
  std::vector<ProfileEntry> entries;
  if (launcher_dir) {
    append_scope(entries, *launcher_dir, "global");
  }
  if (home) {
    append_scope(entries, *home / ".pondrel", "user");
  }
  if (!workspace.empty()) {
    append_scope(entries, std::filesystem::path(workspace) / ".pondrel", "project");
  }
  return entries;
}

std::expected<ProfileList, std::string> discover_profiles(const std::string& workspace) {
  ProfileList list{discover_profiles_from(find_launcher_dir(), platform::home_dir(), workspace)};
  // The cut falls on the end of the list, so project profiles are dropped first; 503 entries leave
  // 500 and a not_shown of 3.
  if (list.profiles.size() > kMaxOfferedProfiles) {
    list.not_shown = static_cast<std::uint32_t>(list.profiles.size() - kMaxOfferedProfiles);
    list.profiles.resize(kMaxOfferedProfiles);
  }
  return list;
}

}  // namespace pondrel
