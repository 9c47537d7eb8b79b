#pragma once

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

// Profile names declared by directories "<last component of config_path>.<name>[.<name>...]" in
// the folder that holds `config_path`: unique, in the order first seen in the listing.
std::vector<std::string> list_profiles(const std::filesystem::path& config_path);

// Global (launcher folder), user (`.pondrel` in home) and project (`.pondrel` in the workspace,
// when not empty) profiles, in that order; a name may appear once per scope.
std::vector<ProfileEntry> discover_profiles_from(
    const std::optional<std::filesystem::path>& launcher_dir,
    const std::optional<std::filesystem::path>& home, const std::string& workspace);

// The command.
std::expected<std::vector<ProfileEntry>, std::string> discover_profiles(
    const std::string& workspace);

}  // namespace pondrel
