// The launch store on a real file system: listing 10,000 launch files, and one save_launch
// end to end through the bridge's dispatch (argument decoding, rendering, atomic write).
// The "x_memchr" counter relates each to a memchr line count over the bytes it handles.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "launch/launch_config.h"
#include "launch/launch_file_writer.h"
#include "launch/launch_store.h"
#include "lib/app_state.h"
#include "lib/bridge.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLaunches = 10000;

// A scratch workspace removed at exit.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "pondrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      root = pattern;
    }
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

const Scratch& scratch() {
  static const Scratch s;
  return s;
}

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

std::size_t count_lines(const std::string& text) {
  std::size_t lines = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (const void* feed = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
    ++lines;
    at = static_cast<const char*>(feed) + 1;
  }
  return lines;
}

double memchr_seconds(const std::string& text) {
  double best = 1e9;
  for (int i = 0; i < 50; ++i) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(count_lines(text));
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

template <class Body>
void run_timed(benchmark::State& state, const std::string& bytes, Body body) {
  const double baseline = memchr_seconds(bytes);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    body();
  }
  const double per_iteration =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["x_memchr"] = per_iteration / baseline;
  state.counters["memchr_us"] = baseline * 1e6;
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

pondrel::LaunchConfig example_record() {
  pondrel::LaunchConfig c;
  c.agent = "claude";
  c.yolo = true;
  c.agent_args = "--model big";
  c.memory = "8g";
  c.bind = "0.0.0.0";
  c.ports = {{"8080", "8080"}, {"3000", "80"}};
  c.volumes = {{"/data", "/mnt/data", "rw"}};
  c.profiles = {"work"};
  c.git_auth = true;
  c.env = {{"REGION", "north", true}, {"DEBUG", "1", false}};
  c.langs = {"python", "go"};
  c.verbose = true;
  c.log_keep = 5;
  return c;
}

void BM_SaveLaunchThroughBridge(benchmark::State& state) {
  const pondrel::AppState app;
  pondrel::Bridge bridge(app, pondrel::command_table(), 1);
  const pondrel::LaunchConfig record = example_record();
  const pondrel::Json args = {{"workspace", (scratch().root / "saving").string()},
                              {"name", "bench"},
                              {"shared", false},
                              {"config", record}};
  bool ok = true;
  run_timed(state, pondrel::render_launch_file(record), [&] {
    bridge.dispatch("save_launch", args,
                    [&](pondrel::CommandResult result) { ok = ok && result.has_value(); });
  });
  if (!ok) {
    state.SkipWithError("save_launch failed");
  }
}
BENCHMARK(BM_SaveLaunchThroughBridge)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
