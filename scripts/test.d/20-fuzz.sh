#!/usr/bin/env bash
# Fuzzes the launch file reader and command dispatch for a bounded time each, under
# AddressSanitizer and UndefinedBehaviorSanitizer. The reader uses libFuzzer when clang and its
# fuzzer runtime are there, in a build folder of its own that compiles the reader alone; else it
# takes the seeded random run from the release build (build/ci), which compiles the reader with
# the sanitizers too. Dispatch needs the whole backend under the sanitizers: it is built beside
# the unit tests in build/ci-debug, from the objects already there, and takes the seeded random
# run. PONDREL_FUZZ_SECONDS sets the time of each (default 25).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${PONDREL_FUZZ_SECONDS:-25}"
jobs="$(nproc)"
fuzz_dir=tests/fuzz

probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT

# Both fuzzers are built first, then run side by side: each is one process fuzzing for a fixed
# time, so two cores give each its own.
[ -f build/ci-debug/CMakeCache.txt ] || cmake --preset ci-debug >/dev/null
cmake --build --preset ci-debug --target dispatch_fuzz -j"$jobs"

# The reader's log is kept and its end shown, or all of it on failure (libFuzzer reports every
# new input).
reader_log="$probe/reader.log"
if command -v clang++ >/dev/null 2>&1 && command -v clang >/dev/null 2>&1 &&
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
  clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$probe/probe" >/dev/null 2>&1; then
  build=build/fuzz-clang
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DPONDREL_BUILD_SHELL=OFF -DPONDREL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target launch_file_reader_fuzz -j"$jobs"
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  work="$probe/corpus"
  mkdir -p "$work"
  "$build/tests/fuzz/launch_file_reader_fuzz" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=65536 -dict="$fuzz_dir/launch_file.dict" \
    -artifact_prefix="$build/" -print_final_stats=1 "$work" "$fuzz_dir/corpus" >"$reader_log" 2>&1 &
else
  echo "clang's libFuzzer runtime is missing: falling back to a seeded random run"
  [ -f build/ci/CMakeCache.txt ] || cmake --preset ci >/dev/null
  cmake --build --preset ci --target launch_file_reader_fuzz -j"$jobs"
  build/ci/tests/fuzz/launch_file_reader_fuzz --seconds "$seconds" \
    --seed "${PONDREL_FUZZ_SEED:-$RANDOM}" "$fuzz_dir/corpus" >"$reader_log" 2>&1 &
fi
reader=$!

# Command dispatch: any bytes as a command's arguments.
dispatch_status=0
build/ci-debug/tests/fuzz/dispatch_fuzz --seconds "$seconds" \
  --seed "${PONDREL_FUZZ_SEED:-$RANDOM}" "$fuzz_dir/dispatch_corpus" || dispatch_status=$?

echo "== the launch file reader"
if ! wait "$reader"; then
  cat "$reader_log"
  exit 1
fi
tail -n 15 "$reader_log"
exit "$dispatch_status"
