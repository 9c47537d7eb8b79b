/*
 * Finds out which container engine answers by running its `info` command and keeping the version
 * it prints. Docker is asked first and Podman only when Docker gives no answer, so one engine at
 * most is reported. Failures of any kind end as a default EngineStatus, not as an error.
 */
#include "config/engine_status.h"

#include <optional>
#include <vector>

#include "platform/process.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

// The trimmed version an engine printed when it exited with status 0 in time.
std::optional<std::string> ask_engine(const std::string& program,
                                      const std::vector<std::string>& args,
                                      std::chrono::milliseconds time_limit) {
  platform::RunOptions options;
  options.time_limit = time_limit;
  const auto result = platform::run_process(program, args, options);
  // Failing to start, running out of time and a non-zero exit are all treated alike: no answer.
  if (!result || result->timed_out || !result->succeeded()) {
    return std::nullopt;
  }
  return std::string(platform::trim_unicode_whitespace(platform::to_utf8_lossy(result->out)));
}

}  // namespace

void to_json(Json& out, const EngineStatus& status) {
  out = Json::object();
  out["running"] = status.running;
  out["engine"] = status.engine;
  out["version"] = status.version;
}

EngineStatus probe_engines(std::chrono::milliseconds time_limit) {
  // Each engine gets the whole limit, so two that hang can take about twice `time_limit`.
  if (auto version = ask_engine("docker", {"info", "--format", "{{.ServerVersion}}"}, time_limit)) {
    return EngineStatus{true, "docker", std::move(*version)};
  }
  if (auto version =
          ask_engine("podman", {"info", "--format", "{{.Version.Version}}"}, time_limit)) {
    return EngineStatus{true, "podman", std::move(*version)};
  }
  return EngineStatus{};
}

std::expected<EngineStatus, std::string> check_docker_status() {
  try {
    return probe_engines(engine_probe_time_limit);
  } catch (...) {
    // Whatever went wrong, no engine was seen answering.
    return EngineStatus{};
  }
}

}  // namespace pondrel
