#!/usr/bin/env bash
# The launch file handed to the desktop in the real window: pondrel-ui from the ci build under
# its own Xvfb and session bus, with a stub text editor, a stub file manager on the bus and the
# trash in a scratch folder (tests/smoke/launch_file_smoke.mjs).
set -euo pipefail
cd "$(dirname "$0")/../.."

# test.sh has configured build/ci already; a script run alone does it itself.
[ -f build/ci/CMakeCache.txt ] || cmake --preset ci >/dev/null
cmake --build --preset ci --target pondrel-ui pondrel_stub_file_manager -j"$(nproc)"
dbus-run-session -- env NO_AT_BRIDGE=1 node tests/smoke/launch_file_smoke.mjs build/ci/pondrel-ui
