// The run history as the Runs dialog reads it: list_runs on a real file (probing the live marks,
// reading and merging), and merge_run_history alone, with 10 and 500 runs of a launch whose
// stored text is a typical launch file. Arg: the number of runs. And list_runs on a history of
// 16 MiB, the most that is read, printing the answer's size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_scratch.h"
#include "run/run_history.h"

namespace {

namespace fs = std::filesystem;

const std::string kWorkspace = "/home/u/project";

// `runs` started and ended runs of the workspace, oldest first, as the history keeps them; at
// least `bytes` of them when that is more.
std::string history_text(std::int64_t runs, std::size_t bytes = 0) {
  std::string launch_text;
  for (int line = 0; line < 40; ++line) {
    launch_text += "env SETTING_" + std::to_string(line) + "=value of a typical length\n";
  }
  std::string text;
  for (std::int64_t n = 0; n < runs || text.size() < bytes; ++n) {
    pondrel::RunRecord record =
        pondrel::new_run_record("run", kWorkspace, "/opt/pondrel/pondrel.sh --launch web");
    record.launch = "web";
    record.scope = "local";
    record.terminal = "xterm";
    pondrel::set_run_text(record, launch_text);
    text += pondrel::run_record_line(record);
    text += pondrel::run_end_line(
        pondrel::RunEnd{record.id, static_cast<std::uint32_t>(n % 2), record.time + 60, "exited"});
  }
  return text;
}

// The history file of `runs` runs (or `bytes`) in its own state folder, named by XDG_STATE_HOME.
void use_history_file(std::int64_t runs, std::size_t bytes = 0) {
  const fs::path state = pondrel::bench::scratch().root /
                         ("state-" + std::to_string(runs) + "-" + std::to_string(bytes));
  fs::create_directories(state / "pondrel");
  std::ofstream(state / "pondrel/runs.jsonl", std::ios::trunc) << history_text(runs, bytes);
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (state / "runtime").c_str(), 1);
}

void BM_ListRuns(benchmark::State& state) {
  use_history_file(state.range(0));
  for (auto _ : state) {
    auto runs = pondrel::list_runs(kWorkspace);
    benchmark::DoNotOptimize(runs);
  }
}
BENCHMARK(BM_ListRuns)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ListRuns16MiB(benchmark::State& state) {
  use_history_file(0, pondrel::kMaxHistoryRead);
  std::size_t answer_bytes = 0;
  for (auto _ : state) {
    // The page's first page.
    auto runs = pondrel::list_run_page(kWorkspace, 200);
    if (!runs) {
      state.SkipWithError(runs.error().c_str());
      return;
    }
    answer_bytes = pondrel::Json(*runs).dump().size();
  }
  state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
}
BENCHMARK(BM_ListRuns16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeRunHistory(benchmark::State& state) {
  const std::string text = history_text(state.range(0));
  for (auto _ : state) {
    auto runs = pondrel::merge_run_history(text, kWorkspace, pondrel::now_seconds());
    benchmark::DoNotOptimize(runs);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MergeRunHistory)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
