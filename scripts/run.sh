#!/usr/bin/env bash
# Builds pondrel-ui (release) and starts it; arguments go to the app: [WORKSPACE]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target pondrel-ui
exec ./build/release/pondrel-ui "$@"
