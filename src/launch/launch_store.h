#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "launch/launch_config.h"
#include "launch/launch_names.h"
#include "launch/launch_paths.h"
#include "launch/launch_problem.h"
#include "launch/launch_ref.h"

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

// The entries of a launch folder looked at; a launch beyond them is not listed.
inline constexpr std::size_t kMaxLaunchFolderEntries = 2000;

// The six launch commands. Each opens the workspace (which may be a link) once and resolves
// everything below it without following links: a launch folder or file that is one is refused.
// Launch files are read only when regular and at most 1 MiB.
std::expected<std::vector<LaunchListEntry>, std::string> list_launches(
    const std::string& workspace);
// The same beneath the workspace the caller has open.
std::vector<LaunchListEntry> list_launches_beneath(int workspace_fd);
std::expected<LaunchConfig, std::string> load_launch(const LaunchRef& ref);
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

// `load_launch` with the fingerprint of what it read.
std::expected<LoadedLaunch, std::string> read_launch(const LaunchRef& ref);
// The same, a failure told by what may help.
std::expected<LoadedLaunch, LaunchProblem> read_launch_checked(const LaunchRef& ref);

// Without `expected_fingerprint` it writes whatever is there and answers null. With it, a file
// whose fingerprint differs (changed since the caller read or wrote it) is refused with
// kChangedOnDisk (launch_paths.h) and left alone; otherwise the answer is the fingerprint of what
// was written.
std::expected<std::optional<std::string>, std::string> save_launch(
    const LaunchRef& ref, const LaunchConfig& config,
    const std::optional<std::string>& expected_fingerprint = std::nullopt);
// The same, a failure told by what may help (a file changed since: the text kChangedOnDisk).
std::expected<std::optional<std::string>, LaunchProblem> save_launch_checked(
    const LaunchRef& ref, const LaunchConfig& config,
    const std::optional<std::string>& expected_fingerprint = std::nullopt);
std::expected<void, std::string> delete_launch(const LaunchRef& ref);
// The launch keeps its scope.
std::expected<void, std::string> rename_launch(const LaunchRef& ref, const std::string& new_name);
// To the other scope; to its own, nothing happens.
std::expected<void, std::string> move_launch(const LaunchRef& ref, bool to_shared);

}  // namespace pondrel
