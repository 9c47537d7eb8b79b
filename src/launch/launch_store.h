#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launch/launch_config.h"
#include "lib/json.h"

namespace pondrel {

// One element of the launch list.
struct LaunchListEntry {
  std::string name;
  bool shared = false;
  bool operator==(const LaunchListEntry&) const = default;
};

template <>
struct JsonRecord<LaunchListEntry> {
  static constexpr std::string_view name = "LaunchListEntry";
  static constexpr auto members = std::make_tuple(json_member("name", &LaunchListEntry::name),
                                                  json_member("shared", &LaunchListEntry::shared));
};

// `<workspace>/.pondrel/launches` (shared) or `<workspace>/.pondrel/local/launches` (local).
std::filesystem::path launch_dir(const std::string& workspace, bool shared);

// `<launch dir>/<name>.conf`. The name is appended as text, so it must already have passed
// check_launch_name_component to stay inside the folder.
std::filesystem::path launch_file_path(const std::string& workspace, std::string_view name,
                                       bool shared);

// The rules for names that are saved or renamed to, in order: not empty, at most 100 bytes,
// not "." or "..", none of the characters / \ : * ? " ' < > |.
std::expected<void, std::string> validate_launch_name(std::string_view name);

// "Invalid launch name" unless the name is exactly one path component: not empty, not "." or
// "..", and free of "/" and NUL. Every command that takes a name checks this first, so no name
// reaches outside the launch folder.
std::expected<void, std::string> check_launch_name_component(std::string_view name);

// The six launch commands. Each opens the workspace (which may be a link) once and resolves
// everything below it without following links: a launch folder or file that is one is refused.
// Launch files are read only when regular and at most 1 MiB.
std::expected<std::vector<LaunchListEntry>, std::string> list_launches(
    const std::string& workspace);
std::expected<LaunchConfig, std::string> load_launch(const std::string& workspace,
                                                     const std::string& name, bool shared);
// A launch as read, with the fingerprint of the file it came from.
struct LoadedLaunch {
  LaunchConfig config;
  std::string fingerprint;
};

template <>
struct JsonRecord<LoadedLaunch> {
  static constexpr std::string_view name = "LoadedLaunch";
  static constexpr auto members =
      std::make_tuple(json_member("config", &LoadedLaunch::config),
                      json_member("fingerprint", &LoadedLaunch::fingerprint));
};

// Tells one content of a launch file from another: SHA-256 in hex, so that what the user approved
// cannot be swapped for a crafted text of the same fingerprint. Callers use "" for no file.
std::string launch_fingerprint(std::string_view text);

// The largest launch file read or written.
inline constexpr std::size_t kMaxLaunchFileBytes = std::size_t{1024} * 1024;

// The launch file's text, or nullopt when there is none (a launch without a file is a fresh one).
// A file over `limit` bytes is refused.
std::expected<std::optional<std::string>, std::string> read_launch_text(
    const std::string& workspace, const std::string& name, bool shared,
    std::size_t limit = kMaxLaunchFileBytes);

// `load_launch` with the fingerprint of what it read.
std::expected<LoadedLaunch, std::string> read_launch(const std::string& workspace,
                                                     const std::string& name, bool shared);

// Without `expected_fingerprint` it writes whatever is there and answers null. With it, a file
// whose fingerprint differs (changed since the caller read or wrote it) is refused with
// kChangedOnDisk and left alone; otherwise the answer is the fingerprint of what was written.
inline constexpr std::string_view kChangedOnDisk = "Changed on disk";
std::expected<std::optional<std::string>, std::string> save_launch(
    const std::string& workspace, const std::string& name, bool shared, const LaunchConfig& config,
    const std::optional<std::string>& expected_fingerprint = std::nullopt);
std::expected<void, std::string> delete_launch(const std::string& workspace,
                                               const std::string& name, bool shared);
std::expected<void, std::string> rename_launch(const std::string& workspace,
                                               const std::string& old_name,
                                               const std::string& new_name, bool shared);
std::expected<void, std::string> move_launch(const std::string& workspace, const std::string& name,
                                             bool from_shared, bool to_shared);

}  // namespace pondrel
