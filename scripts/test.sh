#!/usr/bin/env bash
# Builds everything and runs every test: release build with warnings as errors, clang-format and
# clang-tidy, the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the page's tests, and the
# browser and real-window end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh test

jobs="$(nproc)"

echo "== release build (warnings are errors)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j"$jobs"
ctest --preset ci -j"$jobs"
cmake --build --preset ci --target format-check
cmake --build --preset ci --target tidy

echo "== sanitizer build"
cmake --preset ci-debug >/dev/null
cmake --build --preset ci-debug -j"$jobs" --target pondrel_unit_tests pondrel-invoke
ctest --preset ci-debug -j"$jobs" -L unit

for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  bash "$extra"
done
