#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The containers of the local engines that mount a workspace, and stopping one of them. Each
// engine's own program is asked with the user's environment, so that it finds its daemon as it
// would in a terminal: DOCKER_HOST, CONTAINER_HOST, the current docker context.

namespace pondrel {

inline constexpr std::array<std::string_view, 2> kContainerEngines = {"docker", "podman"};

// One container as its engine describes it. `started` is seconds since the epoch (0 when the
// engine gave no time we read); `mounts` are the host folders and files it mounts.
struct EngineContainer {
  std::string engine;
  std::string id;
  std::string name;
  std::string image;
  std::string state;
  std::uint32_t started = 0;
  std::vector<std::string> mounts;
  bool operator==(const EngineContainer&) const = default;
};

// What the engines said: those that answered, and their containers that mount the folder.
struct WorkspaceContainers {
  std::vector<std::string> engines;
  std::vector<EngineContainer> containers;
};

// How long one engine may take to list its containers, and to stop one (its grace period and
// the kill included).
inline constexpr std::chrono::milliseconds container_list_time_limit = std::chrono::seconds(10);
inline constexpr std::chrono::seconds container_stop_grace{10};

// Whether `inner` is `folder` or lies inside it, comparing whole components of both paths made
// absolute and canonical where they exist (so `/a/bc` is not inside `/a/b`).
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& folder);

// A plain container id or name as the engines allow them: a letter or digit, then letters,
// digits, `_`, `.` and `-`; nothing an engine could read as an option.
bool is_container_ref(std::string_view ref);

// An engine's time (RFC 3339, fractions and offset allowed) as seconds since the epoch.
std::optional<std::uint32_t> parse_engine_time(std::string_view text);

// One line of `inspect` with the format this unit passes; nullopt for a line it cannot read.
std::optional<EngineContainer> parse_inspected_container(std::string_view engine,
                                                         std::string_view line);

// Asks every installed engine, at once, for its running containers; keeps those that mount
// `workspace` or a folder inside it. An engine that is not installed or does not answer in time
// is left out of both lists.
WorkspaceContainers list_workspace_containers(const std::filesystem::path& workspace);

// Stops one container of `engine` (docker or podman), after checking again that it mounts
// `workspace` or a folder inside it: the engine's stop with a grace period, then its kill when
// the container still runs.
std::expected<void, std::string> stop_workspace_container(const std::filesystem::path& workspace,
                                                          std::string_view engine,
                                                          std::string_view id);

}  // namespace pondrel
