#include "engine/engine_status.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/local_http.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

using Clock = std::chrono::steady_clock;

struct EngineProgram {
  const char* name;
  std::vector<std::string> full_args;
  std::vector<std::string> quick_args;
};

const EngineProgram docker_program = {"docker",
                                      {"info", "--format", "{{.ServerVersion}}"},
                                      {"version", "--format", "{{.Server.Version}}"}};
const EngineProgram podman_program = {"podman",
                                      {"info", "--format", "{{.Version.Version}}"},
                                      {"version", "--format", "{{.Client.Version}}"}};

std::chrono::milliseconds time_left(Clock::time_point deadline) {
  return std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - Clock::now(), {}));
}

// The version a daemon reports on its socket: both engines answer `/version` with an object
// whose "Version" is the server's.
std::optional<std::string> ask_socket(const std::optional<std::filesystem::path>& socket,
                                      Clock::time_point deadline, const std::stop_token& stop) {
  if (!socket) {
    return std::nullopt;
  }
  const auto answer = platform::local_http_get(
      *socket, "/version",
      {std::min(time_left(deadline), engine_socket_time_limit), engine_output_limit, stop});
  if (!answer || answer->status != 200) {
    return std::nullopt;
  }
  const auto parsed = parse_json_strict(answer->body);
  if (!parsed || !parsed->value.is_object()) {
    return std::nullopt;
  }
  const auto version = parsed->value.find("Version");
  if (version == parsed->value.end() || !version->is_string()) {
    return std::nullopt;
  }
  std::string text(platform::trim_unicode_whitespace(version->get<std::string>()));
  return text.empty() ? std::nullopt : std::optional(std::move(text));
}

// The trimmed version an engine's program printed when it exited with status 0 in time.
std::optional<std::string> ask_program(const EngineProgram& program, ProbeDepth depth,
                                       Clock::time_point deadline, std::stop_token stop) {
  platform::RunOptions options;
  options.time_limit = time_left(deadline);
  options.output_limit = engine_output_limit;
  options.stop = std::move(stop);
  const auto result = platform::run_process(
      program.name, depth == ProbeDepth::full ? program.full_args : program.quick_args, options);
  if (!result || result->timed_out || result->output_overflow || result->stopped ||
      !result->succeeded()) {
    return std::nullopt;
  }
  return std::string(platform::trim_unicode_whitespace(platform::to_utf8_lossy(result->out)));
}

// The answers of the probes as they come in; nullopt inside means "did not answer".
class Answers {
 public:
  using Answer = std::optional<std::optional<std::string>>;
  void set(bool docker, std::optional<std::string> version) {
    {
      const std::lock_guard lock(mutex_);
      (docker ? docker_ : podman_) = std::move(version);
    }
    changed_.notify_all();
  }
  // Waits until `done` holds for the answers so far, until `until` when given, or a stop.
  template <class Done>
  void wait(Done done, std::optional<Clock::time_point> until = std::nullopt,
            const std::stop_token& stop = {}) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return done(docker_, podman_); };
    if (until) {
      changed_.wait_until(lock, stop, *until, ready);
    } else {
      changed_.wait(lock, stop, ready);
    }
  }
  Answer docker() {
    const std::lock_guard lock(mutex_);
    return docker_;
  }
  Answer podman() {
    const std::lock_guard lock(mutex_);
    return podman_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  Answer docker_;
  Answer podman_;
};

bool docker_decided(const Answers::Answer& docker, const Answers::Answer& /*podman*/) {
  return docker.has_value();
}

}  // namespace

EngineStatus probe_engines(const EngineSockets& sockets, ProbeDepth depth,
                           std::chrono::milliseconds time_limit) {
  // One deadline for the whole check. Both sockets are asked at once; Podman's program waits for
  // Docker's verdict, or a moment (a working Docker answers well within it), and whichever
  // answers first from then on wins, Docker when both have.
  const Clock::time_point deadline = Clock::now() + time_limit;
  const Clock::time_point podman_from =
      Clock::now() + std::min<Clock::duration>(time_limit / 2, std::chrono::milliseconds(500));
  Answers answers;
  // Declared after `answers`: leaving the scope stops and joins them first.
  const std::jthread docker([&](const std::stop_token& stop) {
    auto version = ask_socket(sockets.docker, deadline, stop);
    answers.set(true,
                version ? std::move(version) : ask_program(docker_program, depth, deadline, stop));
  });
  const std::jthread podman([&](const std::stop_token& stop) {
    if (auto version = ask_socket(sockets.podman, deadline, stop)) {
      answers.set(false, std::move(version));
      return;
    }
    answers.wait(docker_decided, podman_from, stop);
    if (auto d = answers.docker(); stop.stop_requested() || (d && *d)) {
      return;
    }
    answers.set(false, ask_program(podman_program, depth, deadline, stop));
  });
  answers.wait(docker_decided, podman_from);
  answers.wait([](const auto& d, const auto& p) { return (d && *d) || (p && *p) || (d && p); });
  if (auto d = answers.docker(); d && *d) {
    return EngineStatus{true, "docker", std::move(**d), {}};
  }
  if (auto p = answers.podman(); p && *p) {
    return EngineStatus{true, "podman", std::move(**p), {}};
  }
  return EngineStatus{};
}

std::string engine_label(const EngineStatus& status, bool docker_installed, bool podman_installed) {
  if (status.running) {
    return status.engine + " " + status.version;
  }
  if (docker_installed) {
    return "Docker not running";
  }
  return podman_installed ? "Podman not running" : "No container engine found";
}

std::expected<EngineStatus, std::string> check_docker_status(std::optional<bool> full) {
  EngineStatus status;
  try {
    status = probe_engines({platform::docker_socket_path(), platform::podman_socket_path()},
                           full.value_or(true) ? ProbeDepth::full : ProbeDepth::quick,
                           engine_probe_time_limit);
  } catch (...) {
    // Whatever went wrong, no engine was seen answering.
    status = EngineStatus{};
  }
  status.label = engine_label(status, platform::find_program(docker_program.name).has_value(),
                              platform::find_program(podman_program.name).has_value());
  return status;
}

}  // namespace pondrel
