// The remembered workspaces at 10 to 100,000 entries, each an existing folder of its own:
// load_workspaces with the file unchanged since the last call (read once before) and with it
// changed before every call, and check_launch of a small workspace while a launcher script is found
// (the check that reads the registry). Arg: the number of entries.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_scratch.h"
#include "launch/launch_checks.h"
#include "launch/launch_store.h"
#include "workspaces/workspace_registry.h"

namespace {

namespace fs = std::filesystem;

using pondrel::bench::scratch;

// The folders made so far, shared by every size.
const fs::path& folders_root() {
  static const fs::path root = scratch().root / "remembered";
  return root;
}

// The registry's text as last written.
std::string& registry_text() {
  static std::string text;
  return text;
}

// How many entries the file holds, settled; -1 when it has just changed.
std::int64_t written = -1;

// `entries` remembered folders, newest first, each existing.
void write_registry(std::int64_t entries) {
  if (entries == written) {
    return;
  }
  written = entries;
  static std::int64_t made = 0;
  for (; made < entries; ++made) {
    fs::create_directories(folders_root() / std::to_string(made / 1000) / std::to_string(made));
  }
  pondrel::WorkspacesFile file;
  for (std::int64_t n = 0; n < entries; ++n) {
    const std::string path =
        (folders_root() / std::to_string(n / 1000) / std::to_string(n)).string();
    file.workspaces.push_back({path, "", {}});
  }
  file.last_used.push_back('x');  // one letter, changed in place below
  registry_text() = pondrel::render_workspaces_file(file);
  fs::create_directories(scratch().root / ".pondrel");
  std::ofstream(pondrel::workspaces_file_path(), std::ios::trunc) << registry_text();
  // A file changed this very moment is read again each time, in case it changes again within
  // the file system's clock tick; the user's file has settled long before.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  (void)pondrel::load_workspaces();
}

// Another program's change: the last used workspace becomes another one.
void change_registry() {
  std::string& text = registry_text();
  // The text ends `"lastUsed": "x"` and the closing brace on its own line.
  char& last_used = text[text.size() - 4];
  last_used = last_used == 'x' ? 'y' : 'x';
  written = -1;
  std::ofstream(pondrel::workspaces_file_path(), std::ios::trunc) << text;
}

void load(benchmark::State& state, bool changed) {
  write_registry(state.range(0));
  std::size_t listed = 0;
  for (auto _ : state) {
    if (changed) {
      state.PauseTiming();
      change_registry();
      state.ResumeTiming();
    }
    const auto loaded = pondrel::load_workspaces();
    if (!loaded) {
      state.SkipWithError(loaded.error().c_str());
      return;
    }
    listed = loaded->workspaces.size();
  }
  state.counters["listed"] = static_cast<double>(listed);
}

void BM_LoadWorkspaces(benchmark::State& state) {
  load(state, false);
}
BENCHMARK(BM_LoadWorkspaces)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LoadWorkspacesChanged(benchmark::State& state) {
  load(state, true);
}
BENCHMARK(BM_LoadWorkspacesChanged)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// A workspace with one launch, and a launcher script outside every workspace, remembered as the
// user's choice so that the check looks for it in the remembered ones.
std::string checked_workspace() {
  static const std::string workspace = [] {
    const fs::path root = scratch().root / "checked";
    fs::create_directories(pondrel::launch_dir(root.string(), false));
    std::ofstream(pondrel::launch_file_path(root.string(), "dev", false))
        << "agent claude\nmemory 8g\nport 3000:3000\n";
    const fs::path launcher = scratch().root / "launcher" / "pondrel.sh";
    fs::create_directories(launcher.parent_path());
    std::ofstream(launcher) << "#!/bin/sh\n";
    fs::create_directories(scratch().root / ".pondrel");
    std::ofstream(scratch().root / ".pondrel" / "launcher-script") << launcher.string();
    return root.string();
  }();
  return workspace;
}

void BM_CheckLaunchRemembered(benchmark::State& state) {
  const std::string workspace = checked_workspace();
  write_registry(state.range(0));
  const pondrel::LaunchConfig config;
  for (auto _ : state) {
    const auto checked = pondrel::check_launch({workspace, "dev", false}, config);
    if (!checked) {
      state.SkipWithError(checked.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(checked);
  }
}
BENCHMARK(BM_CheckLaunchRemembered)
    ->Arg(0)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
