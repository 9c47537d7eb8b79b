// check_docker_status against a stub `docker`: the bare spawn of the stub, the probe called
// directly, and the probe dispatched through the dispatcher, in one run so the figures compare.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>

#include "app/command_table.h"
#include "dispatch/app_state.h"
#include "dispatch/dispatcher.h"
#include "engine/engine_status.h"
#include "platform/process.h"

namespace {

// A folder holding only the stub, put alone on PATH for the whole run.
class StubDocker {
 public:
  StubDocker() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pondrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    dir_ = pattern;
    const auto docker = dir_ / "docker";
    std::ofstream(docker) << "#!/bin/sh\necho 27.1.1\n";
    std::filesystem::permissions(docker, std::filesystem::perms::owner_all);
    ::setenv("PATH", dir_.c_str(), 1);
  }
  StubDocker(const StubDocker&) = delete;
  StubDocker& operator=(const StubDocker&) = delete;
  ~StubDocker() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path dir_;
};

const StubDocker& stub() {
  static const StubDocker instance;
  return instance;
}

void BM_BareSpawn(benchmark::State& state) {
  stub();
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

void BM_BareSpawnWithoutLimit(benchmark::State& state) {
  stub();
  for (auto _ : state) {
    auto result =
        pondrel::platform::run_process("docker", {"info", "--format", "{{.ServerVersion}}"});
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_BareSpawnWithoutLimit)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ProbeDirect(benchmark::State& state) {
  stub();
  for (auto _ : state) {
    auto status = pondrel::check_docker_status();
    if (!status || !status->running) {
      state.SkipWithError("probe saw no engine");
      break;
    }
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_ProbeDirect)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DispatchedProbe(benchmark::State& state) {
  stub();
  const pondrel::AppState app_state;
  pondrel::Dispatcher dispatcher(app_state, pondrel::command_table());
  const pondrel::Json args = pondrel::Json::object();
  for (auto _ : state) {
    std::promise<pondrel::CommandResult> answer;
    auto answered = answer.get_future();
    dispatcher.dispatch("check_docker_status", args, [&answer](pondrel::CommandResult result) {
      answer.set_value(std::move(result));
    });
    const auto result = answered.get();
    if (!result || !(*result)["running"].get<bool>()) {
      state.SkipWithError("dispatcher answer shows no engine");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_DispatchedProbe)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
