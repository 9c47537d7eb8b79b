#!/usr/bin/env bash
# The whole app end to end in the real window: pondrel-ui from the ci build opens a fresh
# workspace under its own Xvfb, driven through WebKitWebDriver, with stub docker, terminal and
# launcher programs (tests/smoke/editor_smoke.mjs). Screenshots go to test-artifacts/smoke/.
set -euo pipefail
cd "$(dirname "$0")/../.."

# test.sh has configured build/ci already; a script run alone does it itself.
[ -f build/ci/CMakeCache.txt ] || cmake --preset ci >/dev/null
cmake --build --preset ci --target pondrel-ui -j"$(nproc)"
NO_AT_BRIDGE=1 node tests/smoke/editor_smoke.mjs build/ci/pondrel-ui
