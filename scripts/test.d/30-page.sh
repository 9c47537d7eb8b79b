#!/usr/bin/env bash
# The page's checks: formatting (prettier), lint (eslint with the Svelte plugin), types and Svelte
# diagnostics (svelte-check, warnings fail too), and the browser end-to-end tests (Playwright
# driving Debian's Chromium, never a downloaded browser) against pondrel-serve from the ci build.
# Its unit and component tests (vitest) run once, in the next step, on the oldest Node.js the page
# supports.
set -euo pipefail
cd "$(dirname "$0")/../.."

jobs="$(nproc)"
# test.sh has configured build/ci already; a script run alone does it itself.
[ -f build/ci/CMakeCache.txt ] || cmake --preset ci >/dev/null
# Building pondrel-serve builds the page too, which installs the npm packages when needed.
cmake --build --preset ci --target pondrel-serve -j"$jobs"

cd ui
npx --no-install prettier --check .
npx --no-install eslint .
npx --no-install svelte-check --tsconfig ./tsconfig.json --fail-on-warnings
PONDREL_SERVE_BIN="$PWD/../build/ci/tools/pondrel-serve/pondrel-serve" \
  npx --no-install playwright test
