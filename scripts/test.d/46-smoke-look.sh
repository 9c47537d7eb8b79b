#!/usr/bin/env bash
# The editor's look in the real window, light and dark: pondrel-ui from the ci build under its own
# Xvfb, driven through WebKitWebDriver (tests/smoke/look_smoke.mjs). Selects and text fields of a
# row must be equally tall; screenshots of every section open go to test-artifacts/look/.
set -euo pipefail
cd "$(dirname "$0")/../.."

# test.sh has configured build/ci already; a script run alone does it itself.
[ -f build/ci/CMakeCache.txt ] || cmake --preset ci >/dev/null
cmake --build --preset ci --target pondrel-ui -j"$(nproc)"
NO_AT_BRIDGE=1 node tests/smoke/look_smoke.mjs build/ci/pondrel-ui
