#!/usr/bin/env bash
# Fuzzes the launch file reader and command dispatch for a bounded time each, under
# AddressSanitizer and UndefinedBehaviorSanitizer, in build folders of their own. The reader uses
# libFuzzer when clang and its fuzzer runtime are there, else a seeded random run built with the
# default compiler; dispatch needs the whole backend, which only the default compiler builds, so
# it always takes the seeded random run. PONDREL_FUZZ_SECONDS sets the time of each (default 25).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${PONDREL_FUZZ_SECONDS:-25}"
build=build/fuzz
fuzz_dir=tests/fuzz

compilers=()
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
if command -v clang++ >/dev/null 2>&1 && command -v clang >/dev/null 2>&1 &&
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
  clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$probe/probe" >/dev/null 2>&1; then
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  build=build/fuzz-clang
else
  echo "clang's libFuzzer runtime is missing: falling back to a seeded random run"
  build=build/fuzz-gcc
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPONDREL_SANITIZE=ON \
  -DPONDREL_BUILD_SHELL=OFF -DPONDREL_BUILD_BENCH=OFF "${compilers[@]}" >/dev/null
cmake --build "$build" --target launch_file_reader_fuzz -j"$(nproc)"
fuzzer="$build/tests/fuzz/launch_file_reader_fuzz"

if ((${#compilers[@]})); then
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  work="$probe/corpus"
  mkdir -p "$work"
  # libFuzzer reports every new input; keep its log and show the end, or all of it on failure.
  log="$build/fuzz.log"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -dict="$fuzz_dir/launch_file.dict" -artifact_prefix="$build/" -print_final_stats=1 \
    "$work" "$fuzz_dir/corpus" >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
  tail -n 15 "$log"
else
  "$fuzzer" --seconds "$seconds" --seed "${PONDREL_FUZZ_SEED:-$RANDOM}" "$fuzz_dir/corpus"
fi

# Command dispatch: any bytes as a command's arguments.
gcc_build=build/fuzz-gcc
cmake -S . -B "$gcc_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPONDREL_SANITIZE=ON \
  -DPONDREL_BUILD_SHELL=OFF -DPONDREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$gcc_build" --target dispatch_fuzz -j"$(nproc)"
"$gcc_build/tests/fuzz/dispatch_fuzz" --seconds "$seconds" --seed "${PONDREL_FUZZ_SEED:-$RANDOM}" \
  "$fuzz_dir/dispatch_corpus"
