// Profile discovery over a workspace that declares many: 2,000 `config.*` folders of 35 names
// each, every name different (the worst case for keeping names unique), found once per scope.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_scratch.h"
#include "launcher/profiles.h"

namespace {

namespace fs = std::filesystem;

// Four base-36 digits: 35 names and their dots fit a folder name's 255 bytes.
std::string short_name(int n) {
  constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name(4, '0');
  for (int i = 3; i >= 0; --i, n /= 36) {
    name[static_cast<std::size_t>(i)] = kDigits[static_cast<std::size_t>(n % 36)];
  }
  return name;
}

std::string make_workspace(int folders, int names) {
  const fs::path root = pondrel::bench::scratch().root / ("profiles-" + std::to_string(folders));
  for (int folder = 0; folder < folders; ++folder) {
    std::string name = "config";
    for (int i = 0; i < names; ++i) {
      name += '.';
      name += short_name(folder * names + i);
    }
    fs::create_directories(root / ".pondrel" / name);
  }
  return root.string();
}

void BM_DiscoverProfiles2000FoldersOf35Names(benchmark::State& state) {
  static const std::string workspace = make_workspace(2000, 35);
  std::size_t found = 0;
  for (auto _ : state) {
    const auto entries = pondrel::discover_profiles_from(std::nullopt, std::nullopt, workspace);
    found = entries.size();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["profiles"] = static_cast<double>(found);
}
BENCHMARK(BM_DiscoverProfiles2000FoldersOf35Names)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
