#pragma once

// The yardstick of the launch benchmarks: a plain memchr line count over the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

namespace pondrel::bench {

inline std::size_t count_lines(const std::string& text) {
  std::size_t lines = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (const void* feed = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
    ++lines;
    at = static_cast<const char*>(feed) + 1;
  }
  return lines;
}

// Seconds of one memchr line count over `text`, best of several.
inline double memchr_seconds(const std::string& text) {
  double best = 1e9;
  for (int i = 0; i < 50; ++i) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(count_lines(text));
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Runs `body` as the benchmark and reports its time as a multiple of the memchr count over
// `bytes` ("x_memchr"), measured in the same run.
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
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["x_memchr"] = per_iteration / baseline;
  state.counters["memchr_us"] = baseline * 1e6;
}

}  // namespace pondrel::bench
