#!/usr/bin/env bash
# Every benchmark, one after another, each printing its own figures:
#   bench/run_all.sh [BUILD_DIR]
# the Google Benchmark programs (bench/*_bench.cpp), the page's benchmarks against pondrel-serve
# (ui/bench/*.bench.ts with Playwright, and bench/page/*.mjs when there are any), then the
# window's start-up, memory and idle table (bench/startup/run.sh, its settings from the same
# environment variables). BUILD_DIR defaults to build/release, configured and built first (only
# the programs measured). Figures only: nothing here fails on a slow machine, and none of it is
# part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

build="${1:-}"
programs=(pondrel-ui pondrel-serve)
for source in bench/*_bench.cpp; do
  programs+=("$(basename "$source" .cpp)")
done
if [ -z "$build" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j"$(nproc)" --target "${programs[@]}" >/dev/null
  build="$root/build/release"
fi
build="$(realpath "$build")"
serve="$build/tools/pondrel-serve/pondrel-serve"

for source in bench/*_bench.cpp; do
  name="$(basename "$source" .cpp)"
  echo "== $name"
  "$build/bench/$name" --benchmark_counters_tabular=true
  echo
done

echo "== page (ui/bench)"
(cd ui && PONDREL_SERVE_BIN="$serve" npx --no-install playwright test -c bench --reporter=list)
shopt -s nullglob
for script in bench/page/*.mjs; do
  echo
  echo "== page ($script)"
  PONDREL_SERVE_BIN="$serve" node "$script"
done
shopt -u nullglob

echo
echo "== window start-up, memory and idle (bench/startup/run.sh)"
bench/startup/run.sh "$build/pondrel-ui" "${PONDREL_BENCH_RUNS:-10}"
