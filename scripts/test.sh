#!/usr/bin/env bash
# Builds everything and runs every test: release build with warnings as errors, clang-format and
# clang-tidy, the unit tests (once, under AddressSanitizer and UndefinedBehaviorSanitizer), then
# scripts/test.d/*.sh (fuzzing, the page's tests, the browser and real-window end-to-end tests,
# the package) on the same release build. Each step's time is printed as it ends, and all of
# them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bootstrap_began=$SECONDS
./scripts/bootstrap.sh test
echo "-- package installation: $((SECONDS - bootstrap_began)) s"

jobs="$(nproc)"
began=$SECONDS
step_name=""
step_began=$SECONDS
timings=()

end_step() {
  if [ -n "$step_name" ]; then
    timings+=("$(printf '%5d s  %s' "$((SECONDS - step_began))" "$step_name")")
    echo "-- $step_name: $((SECONDS - step_began)) s"
  fi
  step_name=""
}

step() {
  end_step
  step_name="$1"
  step_began=$SECONDS
  echo "== $1"
}

summary() {
  local status=$?
  end_step
  echo "== times (build and test, package installation excluded)"
  printf '%s\n' "${timings[@]}"
  printf '%5d s  total\n' "$((SECONDS - began))"
  return "$status"
}
trap summary EXIT

step "release build (warnings are errors)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j"$jobs"
step "release tests"
ctest --preset ci -j"$jobs"
step "clang-format"
cmake --build --preset ci --target format-check
step "clang-tidy"
cmake --build --preset ci --target tidy

# Only the unit tests (and pondrel-invoke, which they run) are built under the sanitizers, and the
# release tree leaves them out.
step "sanitizer build"
cmake --preset ci-debug >/dev/null
cmake --build --preset ci-debug -j"$jobs" --target pondrel_unit_tests
step "sanitizer unit tests"
ctest --preset ci-debug -j"$jobs" -L unit

for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  step "$extra"
  bash "$extra"
done
