#!/usr/bin/env bash
# The notice that a run ended in the real window: pondrel-ui from the ci build under its own Xvfb
# and session bus, with a stub notification server on the bus, stub terminal and launcher
# (tests/smoke/run_notice_smoke.mjs).
set -euo pipefail
cd "$(dirname "$0")/../.."

# test.sh has configured build/ci already; a script run alone does it itself.
[ -f build/ci/CMakeCache.txt ] || cmake --preset ci >/dev/null
cmake --build --preset ci --target pondrel-ui pondrel_stub_notifications -j"$(nproc)"
dbus-run-session -- env NO_AT_BRIDGE=1 node tests/smoke/run_notice_smoke.mjs build/ci/pondrel-ui
