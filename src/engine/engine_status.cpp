/*
 * Finds out which container engine answers, within one shared deadline, and words the result for
 * the status bar. probe_engines runs one thread per engine; each asks the daemon's socket and,
 * where that fails, may go on to the engine's program. The threads leave their verdicts in a
 * shared Answers object, on which the caller sleeps until the outcome is settled. Returning then
 * stops and joins both threads, so whatever they are waiting in has to heed the stop token for the
 * call to end promptly. check_docker_status adds the user's preference and turns an exception from
 * the probe into "not running".
 */
#include "engine/engine_status.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "launcher/preferences.h"
#include "platform/local_http.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

using Clock = std::chrono::steady_clock;

// One engine's program with its arguments for each ProbeDepth; the output is taken whole as the
// version, so a format must print nothing else.
struct EngineProgram {
  const char* name;
  std::vector<std::string> full_args;
  std::vector<std::string> quick_args;
};

const EngineProgram docker_program = {"docker",
                                      {"info", "--format", "{{.ServerVersion}}"},
                                      {"version", "--format", "{{.Server.Version}}"}};
// Podman normally works without a daemon, so its quick form asks for the client's version where
// Docker's asks for the server's.
const EngineProgram podman_program = {"podman",
                                      {"info", "--format", "{{.Version.Version}}"},
                                      {"version", "--format", "{{.Client.Version}}"}};

// Zero once the deadline has passed, never negative. Rounded up, so 0.4 ms left counts as 1 ms and
// not as none.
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
  // The socket gets the smaller of the two limits: 1 s when 10 s are left, 300 ms when only 300 ms
  // are. A silent daemon thus leaves most of a long deadline to the program.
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
  // The type is checked first because get<std::string>() throws on anything but a string, and an
  // exception that leaves a thread's function ends the whole process.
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
  // A run that was cut short counts as no answer even if it printed something, since that may be
  // half a version.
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
  // Storing nullopt still fills the outer optional: the probe is then over without an answer,
  // which differs from one still running.
  void set(bool first, std::optional<std::string> version) {
    {
      const std::lock_guard lock(mutex_);
      (first ? first_ : second_) = std::move(version);
    }
    // Notified after the lock is released, so a woken waiter does not at once block on the mutex.
    changed_.notify_all();
  }
  // Waits until `done` holds for the answers so far, until `until` when given, or a stop.
  template <class Done>
  void wait(Done done, std::optional<Clock::time_point> until = std::nullopt,
            const std::stop_token& stop = {}) {
    std::unique_lock lock(mutex_);
    // Runs with the mutex held: `done` may read the two answers it is given but must not call this
    // object's methods, as the mutex is not recursive.
    const auto ready = [&] { return done(first_, second_); };
    if (until) {
      changed_.wait_until(lock, stop, *until, ready);
    } else {
      changed_.wait(lock, stop, ready);
    }
  }
  Answer first() {
    // The copy is made under the lock, so the caller can read it while a probe stores its verdict.
    const std::lock_guard lock(mutex_);
    return first_;
  }
  Answer second() {
    const std::lock_guard lock(mutex_);
    return second_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  Answer first_;
  Answer second_;
};

// True once the first probe is over, even without an answer, so a quick failure releases the
// waiters early.
bool first_decided(const Answers::Answer& first, const Answers::Answer& /*second*/) {
  return first.has_value();
}

}  // namespace

PreferredEngine preferred_engine(std::string_view engine) {
  return engine == "podman" ? PreferredEngine::podman : PreferredEngine::docker;
}

EngineStatus probe_engines(const EngineSockets& sockets, ProbeDepth depth,
                           std::chrono::milliseconds time_limit, PreferredEngine preferred) {
  // One deadline for the whole check. Both sockets are asked at once; the second engine's program
  // waits for the first one's verdict, or a moment (a working engine answers well within it), and
  // whichever answers first from then on wins, the first when both have.
  const bool podman_first = preferred == PreferredEngine::podman;
  const EngineProgram& first_program = podman_first ? podman_program : docker_program;
  const EngineProgram& second_program = podman_first ? docker_program : podman_program;
  const auto& first_socket = podman_first ? sockets.podman : sockets.docker;
  const auto& second_socket = podman_first ? sockets.docker : sockets.podman;
  const Clock::time_point deadline = Clock::now() + time_limit;
  // A limit of 10 s gives min(5 s, 500 ms), so 500 ms from now; a limit of 600 ms gives 300 ms,
  // which leaves the second program half of the time.
  const Clock::time_point second_from =
      Clock::now() + std::min<Clock::duration>(time_limit / 2, std::chrono::milliseconds(500));
  Answers answers;
  // Declared after `answers`: leaving the scope stops and joins them first.
  const std::jthread first([&](const std::stop_token& stop) {
    auto version = ask_socket(first_socket, deadline, stop);
    // Set on success and failure alike: the caller's last wait counts on a verdict from this
    // thread.
    answers.set(true,
                version ? std::move(version) : ask_program(first_program, depth, deadline, stop));
  });
  const std::jthread second([&](const std::stop_token& stop) {
    if (auto version = ask_socket(second_socket, deadline, stop)) {
      answers.set(false, std::move(version));
      return;
    }
    answers.wait(first_decided, second_from, stop);
    // Leaving without a verdict is right only when the first engine answered or a stop was asked
    // for; in any other case the caller's last wait would never end. If the moment passed with no
    // verdict, `f` is empty and the second program is started.
    if (auto f = answers.first(); stop.stop_requested() || (f && *f)) {
      return;
    }
    answers.set(false, ask_program(second_program, depth, deadline, stop));
  });
  // Gives the preferred engine its head start: if the other's socket answers after 5 ms, it still
  // does not win before second_from or the first verdict.
  answers.wait(first_decided, second_from);
  // Ends at the first version, or when both probes are over without one. It has no time limit of
  // its own; the deadline handed to the probes bounds it.
  answers.wait([](const auto& f, const auto& s) { return (f && *f) || (s && *s) || (f && s); });
  if (auto f = answers.first(); f && *f) {
    return EngineStatus{true, first_program.name, std::move(**f), {}};
  }
  if (auto s = answers.second(); s && *s) {
    return EngineStatus{true, second_program.name, std::move(**s), {}};
  }
  return EngineStatus{};
}

std::string engine_label(const EngineStatus& status, bool docker_installed, bool podman_installed) {
  if (status.running) {
    return status.engine + " " + status.version;
  }
  // With both installed and neither running, Docker is named, whatever the preference.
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
                           engine_probe_time_limit, preferred_engine(current_preferences().engine));
  } catch (...) {
    // Whatever went wrong, no engine was seen answering.
    status = EngineStatus{};
  }
  status.label = engine_label(status, platform::find_program(docker_program.name).has_value(),
                              platform::find_program(podman_program.name).has_value());
  return status;
}

}  // namespace pondrel
