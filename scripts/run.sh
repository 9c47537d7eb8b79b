#!/usr/bin/env bash
# Builds pondrel-ui (release) and starts it; arguments go to the app: [WORKSPACE]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh app
cmake --preset app >/dev/null
cmake --build --preset app -j"$(nproc)"
exec ./build/app/pondrel-ui "$@"
