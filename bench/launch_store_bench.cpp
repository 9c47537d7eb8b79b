// The launch store on a real file system: listing 10,000 launch files, and one save_launch
// end to end through the dispatcher's dispatch (argument decoding, rendering, atomic write).
// The "x_memchr" counter relates each to a memchr line count over the bytes it handles.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "app/command_table.h"
#include "bench_scratch.h"
#include "dispatch/app_state.h"
#include "dispatch/dispatcher.h"
#include "launch/launch_config.h"
#include "launch/launch_file_writer.h"
#include "launch/launch_store.h"
#include "launch/launch_test_support.h"
#include "memchr_baseline.h"

using pondrel::bench::run_timed;

namespace {

namespace fs = std::filesystem;

constexpr int kLaunches = 10000;

using pondrel::bench::scratch;

// A workspace with 10,000 launches, split between the local and the shared folder.
const std::string& listing_workspace() {
  static const std::string workspace = [] {
    const fs::path root = scratch().root / "listing";
    for (const bool shared : {false, true}) {
      fs::create_directories(pondrel::launch_dir(root.string(), shared));
    }
    const std::string body = pondrel::render_launch_file(pondrel::LaunchConfig{});
    for (int i = 0; i < kLaunches; ++i) {
      const bool shared = i % 2 == 1;
      std::ofstream(pondrel::launch_file_path(root.string(), "launch-" + std::to_string(i), shared))
          << body;
    }
    return root.string();
  }();
  return workspace;
}

void BM_ListLaunches10000(benchmark::State& state) {
  const std::string& workspace = listing_workspace();
  // The bytes a listing looks at: the file names, one per line.
  std::string names;
  const auto listing = pondrel::list_launches(workspace);
  for (const auto& entry : *listing) {
    names += entry.name + ".conf\n";
  }
  std::size_t listed = 0;
  run_timed(state, names, [&] {
    const auto entries = pondrel::list_launches(workspace);
    listed = entries->size();
    benchmark::DoNotOptimize(entries);
  });
  if (listed != kLaunches) {
    state.SkipWithError("wrong number of launches listed");
  }
  state.SetItemsProcessed(state.iterations() * kLaunches);
}
BENCHMARK(BM_ListLaunches10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveLaunchThroughTheDispatcher(benchmark::State& state) {
  const pondrel::AppState app;
  pondrel::Dispatcher dispatcher(app, pondrel::command_table(), 1);
  const pondrel::LaunchConfig record = pondrel::test::example_launch();
  const pondrel::Json args = {
      {"ref", pondrel::LaunchRef{(scratch().root / "saving").string(), "bench", false}},
      {"config", record}};
  bool ok = true;
  run_timed(state, pondrel::render_launch_file(record), [&] {
    // Saves answer from the file worker: each one is timed to its answer.
    std::promise<bool> saved;
    dispatcher.dispatch("save_launch", args, [&saved](pondrel::CommandResult result) {
      saved.set_value(result.has_value());
    });
    ok = saved.get_future().get() && ok;
  });
  if (!ok) {
    state.SkipWithError("save_launch failed");
  }
}
BENCHMARK(BM_SaveLaunchThroughTheDispatcher)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
