// The pre-flight check end to end on a real file system: a workspace of 200 ordinary launches,
// and a hostile one of thirty 1 MiB files of ports beside them; and reading one such file into
// a record. Memory is the process's peak resident size after the runs ("peak_rss_mib").
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_scratch.h"
#include "launch/launch_checks.h"
#include "launch/launch_file_reader.h"
#include "launch/launch_store.h"

namespace {

namespace fs = std::filesystem;

using pondrel::bench::scratch;

// "port 0,0,0,…" filling 1 MiB: every item is a port row.
const std::string& hostile_text() {
  static const std::string text = [] {
    std::string out = "port ";
    while (out.size() < std::size_t{1024} * 1024 - 2) {
      out += "0,";
    }
    return out;
  }();
  return text;
}

std::string make_workspace(const std::string& folder, bool hostile) {
  std::string root = (scratch().root / folder).string();
  for (const bool shared : {false, true}) {
    fs::create_directories(pondrel::launch_dir(root, shared));
  }
  for (int i = 0; i < 200; ++i) {
    std::ofstream(pondrel::launch_file_path(root, "launch-" + std::to_string(i), i % 2 == 1))
        << "agent claude\nmemory 8g\nport " << 3000 + i << "," << 13000 + i << ":80\n";
  }
  for (int i = 0; hostile && i < 30; ++i) {
    std::ofstream(pondrel::launch_file_path(root, "hostile-" + std::to_string(i), true))
        << hostile_text();
  }
  return root;
}

double peak_rss_mib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void run_check(benchmark::State& state, const std::string& workspace) {
  pondrel::LaunchConfig mine;
  mine.ports = {{"8080", "8080"}, {"3000", "3000"}};
  std::size_t findings = 0;
  for (auto _ : state) {
    const auto checked = pondrel::check_launch({workspace, "mine", false}, mine);
    if (!checked) {
      state.SkipWithError(checked.error().c_str());
      return;
    }
    findings = checked->size();
  }
  state.counters["findings"] = static_cast<double>(findings);
  state.counters["peak_rss_mib"] = peak_rss_mib();
}

void BM_CheckLaunch200Ordinary(benchmark::State& state) {
  static const std::string workspace = make_workspace("ordinary", false);
  run_check(state, workspace);
}
BENCHMARK(BM_CheckLaunch200Ordinary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheckLaunchHostile(benchmark::State& state) {
  static const std::string workspace = make_workspace("hostile", true);
  run_check(state, workspace);
}
BENCHMARK(BM_CheckLaunchHostile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseOneMebibyteOfPorts(benchmark::State& state) {
  std::size_t ports = 0;
  for (auto _ : state) {
    const pondrel::LaunchConfig config = pondrel::parse_launch_file(hostile_text());
    ports = config.ports.size();
    benchmark::DoNotOptimize(config);
  }
  state.counters["ports"] = static_cast<double>(ports);
  state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(BM_ParseOneMebibyteOfPorts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
