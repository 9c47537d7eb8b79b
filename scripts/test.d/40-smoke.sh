#!/usr/bin/env bash
# The real window: pondrel-ui from the ci build (release, warnings as errors; the sanitizer
# builds are not used here, WebKit and AddressSanitizer do not mix) under Xvfb on a 1280x1024
# screen, driven through WebKitWebDriver (tests/smoke/window_smoke.mjs, with pondrel-window-probe
# for X and the accessibility tree), and the shell's GTK helpers, which need a display.
# Screenshots go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."

# test.sh has configured build/ci already; a script run alone does it itself.
[ -f build/ci/CMakeCache.txt ] || cmake --preset ci >/dev/null
cmake --build --preset ci --target pondrel-ui pondrel-window-probe pondrel_desktop_behaviour_tests \
  pondrel-invoke -j"$(nproc)"
mkdir -p test-artifacts
# A session bus of its own: one instance per session is part of what is tested. -noreset: X
# resets when its last client leaves, and refuses whoever connects meanwhile (a probe's exit
# then the app's start).
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -noreset" dbus-run-session -- \
  env NO_AT_BRIDGE=1 sh -c \
  'build/ci/tests/smoke/pondrel_desktop_behaviour_tests && node tests/smoke/window_smoke.mjs build/ci/pondrel-ui'
