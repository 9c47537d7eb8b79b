#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace pondrel {

struct ProfileEntry {
  std::string name;
  std::string scope;  // "global", "user" or "project"
  bool operator==(const ProfileEntry&) const = default;
};

template <>
struct JsonRecord<ProfileEntry> {
  static constexpr std::string_view name = "ProfileEntry";
  static constexpr auto members = std::make_tuple(json_member("name", &ProfileEntry::name),
                                                  json_member("scope", &ProfileEntry::scope));
};

// The profiles offered to the page: the first kMaxOfferedProfiles entries, and how many more
// were found (a workspace can hold thousands of folders; the page draws a checkbox for each).
inline constexpr std::size_t kMaxOfferedProfiles = 500;

struct ProfileList {
  std::vector<ProfileEntry> profiles;
  std::uint32_t not_shown = 0;
  bool operator==(const ProfileList&) const = default;
};

template <>
struct JsonRecord<ProfileList> {
  static constexpr std::string_view name = "ProfileList";
  static constexpr auto members = std::make_tuple(json_member("profiles", &ProfileList::profiles),
                                                  json_member("notShown", &ProfileList::not_shown));
};

// Profile names declared by directories "<last component of config_path>.<name>[.<name>...]" in
// the folder that holds `config_path`: unique, in the order first seen in the listing.
std::vector<std::string> list_profiles(const std::filesystem::path& config_path);

// Global (launcher folder), user (`.pondrel` in home) and project (`.pondrel` in the workspace,
// when not empty) profiles, in that order; a name may appear once per scope.
std::vector<ProfileEntry> discover_profiles_from(
    const std::optional<std::filesystem::path>& launcher_dir,
    const std::optional<std::filesystem::path>& home, const std::string& workspace);

// The command: the entries of discover_profiles_from, capped.
std::expected<ProfileList, std::string> discover_profiles(const std::string& workspace);

}  // namespace pondrel
