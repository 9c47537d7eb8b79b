#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "launch/launch_config.h"
#include "launch/launch_ref.h"

namespace pondrel {

// "error": it will not run as meant; "warning": it may.
inline constexpr std::array<std::string_view, 2> kFindingLevels = {"error", "warning"};

// One thing a launch would get wrong, or should know, before its container starts.
struct LaunchFinding {
  std::string field;                 // the record's JSON key: "ports", "memory"...
  std::optional<std::size_t> index;  // the row, for list fields
  std::string level;                 // one of kFindingLevels
  std::string message;
  bool operator==(const LaunchFinding&) const = default;
};

template <>
struct JsonRecord<LaunchFinding> {
  static constexpr std::string_view name = "LaunchFinding";
  static constexpr auto members = std::make_tuple(
      json_member("field", &LaunchFinding::field), json_member("index", &LaunchFinding::index),
      json_member("level", &LaunchFinding::level, kFindingLevels),
      json_member("message", &LaunchFinding::message));
};

// What the checks ask of the machine and the workspace, so that the rules are pure.
struct LaunchSurroundings {
  std::string workspace;
  std::string home;
  std::optional<std::uint64_t> memory_bytes;
  unsigned processors = 1;
  std::function<bool(const std::string&)> is_directory;
  // What a path leads to once its links are followed; none when it does not exist.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> resolve;
  // Whether a listener holds the port on the address; none when it cannot be told.
  std::function<std::optional<bool>(const std::string&, std::uint16_t)> port_in_use;
  // The other launches of the workspace: "name (shared)" or "name (local)", and their ports.
  std::vector<std::pair<std::string, std::vector<PortMapping>>> other_launches;
  // Some other launches were left out (too many, too large, or no time left).
  bool others_cut_short = false;
  // Ports are no longer probed after this moment.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// The bounds of one check: it must answer while the user edits, whatever the workspace holds.
inline constexpr std::chrono::milliseconds kCheckTimeLimit{2000};
inline constexpr std::size_t kMaxOtherLaunches = 200;
inline constexpr std::size_t kMaxOtherLaunchBytes = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxPortsPerOtherLaunch = 256;
// Rows of the launch itself checked; a launch with more is told so.
inline constexpr std::size_t kMaxCheckedRows = 1000;

std::vector<LaunchFinding> check_launch_config(const LaunchConfig& config, bool shared,
                                               const LaunchSurroundings& surroundings);

// The command: the findings for the launch as the editor holds it, against this machine and the
// workspace's other launches, within the bounds above: what was left out is said in a finding.
std::expected<std::vector<LaunchFinding>, std::string> check_launch(const LaunchRef& ref,
                                                                    const LaunchConfig& config);

}  // namespace pondrel
