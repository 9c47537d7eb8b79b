#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "json/json.h"

namespace pondrel {

struct EngineStatus {
  bool running = false;
  std::string engine;   // "docker" or "podman"; empty when none answered
  std::string version;  // as the engine printed it, trimmed
  bool operator==(const EngineStatus&) const = default;
};

template <>
struct JsonRecord<EngineStatus> {
  static constexpr std::string_view name = "EngineStatus";
  static constexpr auto members = std::make_tuple(json_member("running", &EngineStatus::running),
                                                  json_member("engine", &EngineStatus::engine),
                                                  json_member("version", &EngineStatus::version));
};

// A stuck daemon can keep `docker info` waiting for minutes while the page asks again every
// 30 seconds; a probe that takes longer than this counts as not answering.
inline constexpr std::chrono::milliseconds engine_probe_time_limit = std::chrono::seconds(10);

// What an engine may write when asked: a version or a diagnosis is a few lines, and a program
// that floods its output must not fill our memory. A probe that writes more is stopped.
inline constexpr std::size_t engine_output_limit = std::size_t{64} * 1024;

// Asks `docker` and, when Docker fails or is slow, `podman` too, all within one `time_limit`;
// Docker's answer is preferred. Programs still running at the end are killed with their group.
EngineStatus probe_engines(std::chrono::milliseconds time_limit);

// The command. Never fails: every failure means `running` false.
std::expected<EngineStatus, std::string> check_docker_status();

}  // namespace pondrel
