#include "engine/engine_status.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

using Clock = std::chrono::steady_clock;

// The trimmed version an engine printed when it exited with status 0 in time.
std::optional<std::string> ask_engine(const std::string& program,
                                      const std::vector<std::string>& args,
                                      Clock::time_point deadline, std::stop_token stop) {
  platform::RunOptions options;
  options.time_limit =
      std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - Clock::now(), {}));
  options.output_limit = engine_output_limit;
  options.stop = std::move(stop);
  const auto result = platform::run_process(program, args, options);
  if (!result || result->timed_out || result->output_overflow || result->stopped ||
      !result->succeeded()) {
    return std::nullopt;
  }
  return std::string(platform::trim_unicode_whitespace(platform::to_utf8_lossy(result->out)));
}

// The answers of the probes as they come in; nullopt inside means "did not answer".
class Answers {
 public:
  void set(bool docker, std::optional<std::string> version) {
    {
      const std::lock_guard lock(mutex_);
      (docker ? docker_ : podman_) = std::move(version);
    }
    changed_.notify_all();
  }
  // Waits until `done` holds for the answers so far, or until `until` when given.
  template <class Done>
  void wait(Done done, std::optional<Clock::time_point> until = std::nullopt) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return done(docker_, podman_); };
    if (until) {
      changed_.wait_until(lock, *until, ready);
    } else {
      changed_.wait(lock, ready);
    }
  }
  using Answer = std::optional<std::optional<std::string>>;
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
  std::condition_variable changed_;
  Answer docker_;
  Answer podman_;
};

}  // namespace

EngineStatus probe_engines(std::chrono::milliseconds time_limit) {
  // One deadline for the whole check. Docker is asked first and alone for a moment, so that a
  // working Docker never starts Podman; when it fails, or has not answered by then, Podman is
  // asked too, and whichever answers first within the deadline wins, Docker when both have.
  const Clock::time_point deadline = Clock::now() + time_limit;
  const Clock::time_point podman_from =
      Clock::now() + std::min<Clock::duration>(time_limit / 5, std::chrono::seconds(2));
  Answers answers;
  const std::vector<std::string> docker_args = {"info", "--format", "{{.ServerVersion}}"};
  const std::vector<std::string> podman_args = {"info", "--format", "{{.Version.Version}}"};
  // Declared after `answers`: leaving the scope stops and joins them first.
  std::jthread docker([&](std::stop_token stop) {
    answers.set(true, ask_engine("docker", docker_args, deadline, std::move(stop)));
  });
  answers.wait([](const auto& d, const auto&) { return d.has_value(); }, podman_from);
  if (auto d = answers.docker(); d && *d) {
    return EngineStatus{true, "docker", std::move(**d)};
  }
  std::jthread podman([&](std::stop_token stop) {
    answers.set(false, ask_engine("podman", podman_args, deadline, std::move(stop)));
  });
  answers.wait([](const auto& d, const auto& p) { return (d && *d) || (p && *p) || (d && p); });
  if (auto d = answers.docker(); d && *d) {
    return EngineStatus{true, "docker", std::move(**d)};
  }
  if (auto p = answers.podman(); p && *p) {
    return EngineStatus{true, "podman", std::move(**p)};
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
