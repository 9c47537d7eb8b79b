// check_docker_status against stub engines: the bare spawn of a stub, the probe called directly,
// and the probe dispatched as the page sends it, with engines that answer, answer late or hang,
// and (where the backend has it) the quick probe that a daemon's socket answers.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <stdexcept>
#include <string>

#include "app/command_table.h"
#include "dispatch/app_state.h"
#include "dispatch/dispatcher.h"
#include "engine/engine_status.h"
#include "platform/process.h"
#include "support/stub_daemon.h"

namespace {

const std::string answers = "echo 27.1.1\n";
const std::string answers_late = "/bin/sleep 1\necho 27.1.1\n";
const std::string hangs = "exec /bin/sleep 60\n";

// A folder holding only the given stubs, put alone on PATH; the engines' sockets point into it,
// where nothing listens unless a stub daemon is started there.
class StubEngines {
 public:
  explicit StubEngines(const std::map<std::string, std::string>& programs) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pondrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    dir_ = pattern;
    for (const auto& [name, body] : programs) {
      std::ofstream(dir_ / name) << "#!/bin/sh\n" << body;
      std::filesystem::permissions(dir_ / name, std::filesystem::perms::owner_all);
    }
    ::setenv("PATH", dir_.c_str(), 1);
    ::setenv("DOCKER_HOST", ("unix://" + socket("docker").string()).c_str(), 1);
    ::setenv("CONTAINER_HOST", ("unix://" + socket("podman").string()).c_str(), 1);
  }
  StubEngines(const StubEngines&) = delete;
  StubEngines& operator=(const StubEngines&) = delete;
  ~StubEngines() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path socket(const std::string& engine) const {
    return dir_ / (engine + ".sock");
  }

 private:
  std::filesystem::path dir_;
};

void BM_BareSpawn(benchmark::State& state) {
  const StubEngines stubs({{"docker", answers}});
  pondrel::platform::RunOptions options;
  options.time_limit = pondrel::engine_probe_time_limit;
  for (auto _ : state) {
    auto result = pondrel::platform::run_process(
        "docker", {"info", "--format", "{{.ServerVersion}}"}, options);
    if (!result || !result->succeeded()) {
      state.SkipWithError("stub docker did not answer");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_BareSpawn)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ProbeDirect(benchmark::State& state) {
  const StubEngines stubs({{"docker", answers}});
  for (auto _ : state) {
    auto status = pondrel::check_docker_status(true);
    if (!status || !status->running) {
      state.SkipWithError("probe saw no engine");
      break;
    }
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_ProbeDirect)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The probe as the page asks it, answered by `engine` (any engine when empty).
void dispatched_probe(benchmark::State& state, const pondrel::Json& args,
                      const std::string& engine) {
  const pondrel::AppState app_state;
  pondrel::Dispatcher dispatcher(app_state, pondrel::command_table());
  for (auto _ : state) {
    std::promise<pondrel::CommandResult> answer;
    auto answered = answer.get_future();
    dispatcher.dispatch("check_docker_status", args, [&answer](pondrel::CommandResult result) {
      answer.set_value(std::move(result));
    });
    const auto result = answered.get();
    if (!result || !(*result)["running"].get<bool>() ||
        (!engine.empty() && (*result)["engine"].get<std::string>() != engine)) {
      state.SkipWithError(("the answer is not " + engine + "'s").c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
}

void BM_DispatchedProbe(benchmark::State& state, const std::string& docker,
                        const std::string& podman, const std::string& engine) {
  std::map<std::string, std::string> programs = {{"docker", docker}};
  if (!podman.empty()) {
    programs.emplace("podman", podman);
  }
  const StubEngines stubs(programs);
  dispatched_probe(state, pondrel::Json::object(), engine);
}
BENCHMARK_CAPTURE(BM_DispatchedProbe, docker_answers, answers, "", "docker")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Docker answering late may be preferred or not; what counts is how soon an answer comes.
BENCHMARK_CAPTURE(BM_DispatchedProbe, docker_late_podman_answers, answers_late, answers, "")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_DispatchedProbe, docker_hangs_podman_answers, hangs, answers, "podman")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The poll's probe: a daemon answering on its socket, so no program starts.
void BM_QuickProbeSocket(benchmark::State& state) {
  const StubEngines stubs({{"docker", hangs}});
  const pondrel::test::StubDaemon daemon(
      stubs.socket("docker"), pondrel::test::StubDaemon::reply(200, R"({"Version":"27.1.1"})"));
  dispatched_probe(state, pondrel::Json{{"full", false}}, "docker");
}
BENCHMARK(BM_QuickProbeSocket)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
