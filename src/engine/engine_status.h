#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "json/json.h"

namespace pondrel {

struct EngineStatus {
  bool running = false;
  std::string engine;   // "docker" or "podman"; empty when none answered
  std::string version;  // as the engine printed it, trimmed
  std::string label;    // for the status bar: the engine and its version, or why none is usable
  bool operator==(const EngineStatus&) const = default;
};

template <>
struct JsonRecord<EngineStatus> {
  static constexpr std::string_view name = "EngineStatus";
  static constexpr auto members = std::make_tuple(
      json_member("running", &EngineStatus::running), json_member("engine", &EngineStatus::engine),
      json_member("version", &EngineStatus::version), json_member("label", &EngineStatus::label));
};

// A stuck daemon can keep `docker info` waiting for minutes while the page asks again every
// 30 seconds; a probe that takes longer than this counts as not answering.
inline constexpr std::chrono::milliseconds engine_probe_time_limit = std::chrono::seconds(10);

// A daemon that accepts on its socket but says nothing gets this long before its program is
// asked instead.
inline constexpr std::chrono::milliseconds engine_socket_time_limit = std::chrono::seconds(1);

// What an engine may write when asked: a version or a diagnosis is a few lines, and a program
// that floods its output must not fill our memory. A probe that writes more is stopped.
inline constexpr std::size_t engine_output_limit = std::size_t{64} * 1024;

// The daemons' sockets to ping before starting a program; none: go straight to the program.
struct EngineSockets {
  std::optional<std::filesystem::path> docker;
  std::optional<std::filesystem::path> podman;
};

// `full` asks each program for its `info`, which checks the engine's storage and runtime too;
// `quick` for its `version`, a tenth of the work, for the polls between full probes.
enum class ProbeDepth { quick, full };

// Which engine is asked first and reported when both answer: Docker unless the user chose
// Podman in Preferences.
enum class PreferredEngine { docker, podman };

// The preference's stored word ("podman"); anything else is Docker.
PreferredEngine preferred_engine(std::string_view engine);

// Asks Docker and Podman side by side, all within one `time_limit`: each one's socket first
// (a daemon's answer there is sure and costs no program), then its program. The other engine's
// program waits a moment for the preferred one's verdict, so that a working preferred engine
// never starts it; the preferred engine's answer wins. Programs still running at the end are
// killed with their group.
EngineStatus probe_engines(const EngineSockets& sockets, ProbeDepth depth,
                           std::chrono::milliseconds time_limit,
                           PreferredEngine preferred = PreferredEngine::docker);

// The status bar's words for a probe's answer: "docker 27.0.1"; else which engine is installed
// and not running, or that none is.
std::string engine_label(const EngineStatus& status, bool docker_installed, bool podman_installed);

// The command: a full probe unless `full` is false. Never fails: every failure means `running`
// false.
std::expected<EngineStatus, std::string> check_docker_status(std::optional<bool> full);

}  // namespace pondrel
