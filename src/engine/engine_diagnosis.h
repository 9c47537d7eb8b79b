#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "platform/engine_fixes_os.h"

namespace pondrel {

// What one engine's `info` call told: whether the program exists, whether it answered, and
// what it said on standard error when it did not.
struct EngineAnswer {
  bool installed = false;
  bool answered = false;
  std::string error;
  bool flooded = false;  // stopped for writing more than engine_output_limit
};

using EngineFixes = platform::EngineFixTexts;

inline constexpr std::array<std::string_view, 5> kEngineStates = {
    "running", "podman", "no-permission", "stopped", "not-installed"};

// A command that mends the engine, with what it is for ("For Docker, run:").
struct EngineFix {
  std::string title;
  std::string command;
  bool operator==(const EngineFix&) const = default;
};

template <>
struct JsonRecord<EngineFix> {
  static constexpr std::string_view name = "EngineFix";
  static constexpr auto members = std::make_tuple(json_member("title", &EngineFix::title),
                                                  json_member("command", &EngineFix::command));
};

// Why the engine is or is not usable, for people.
struct EngineDiagnosis {
  std::string state;             // one of kEngineStates
  std::string engine;            // "docker" or "podman"; empty when neither is installed
  std::string summary;           // one sentence
  std::vector<EngineFix> fixes;  // none when nothing is wrong or nothing known mends it
  bool operator==(const EngineDiagnosis&) const = default;
};

template <>
struct JsonRecord<EngineDiagnosis> {
  static constexpr std::string_view name = "EngineDiagnosis";
  static constexpr auto members =
      std::make_tuple(json_member("state", &EngineDiagnosis::state, kEngineStates),
                      json_member("engine", &EngineDiagnosis::engine),
                      json_member("summary", &EngineDiagnosis::summary),
                      json_member("fixes", &EngineDiagnosis::fixes));
};

// Docker is preferred when both answer, as the status check does. `socket_group` is the group
// that owns Docker's socket, when known.
EngineDiagnosis diagnose_engines(const EngineAnswer& docker, const EngineAnswer& podman,
                                 const std::optional<std::string>& socket_group,
                                 const EngineFixes& fixes);

// The command: asks both engines (each within the probe's time limit) and says what is wrong.
std::expected<EngineDiagnosis, std::string> diagnose_engine();

}  // namespace pondrel
