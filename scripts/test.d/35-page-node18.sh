#!/usr/bin/env bash
# Builds the page and runs its unit and component tests (vitest; the only run of them) with the
# distribution's own Node.js (18 on Debian 12 and Ubuntu 24.04), whatever newer Node the machine
# has: those are the versions users build with. scripts/bootstrap.sh test has unpacked Debian's nodejs and libnode packages into
# build/distribution-node (and installed what they need); the node_modules already installed by
# the page step are reused. Nothing is installed here.
set -euo pipefail
cd "$(dirname "$0")/../.."

node_dir="$PWD/build/distribution-node"
if [ ! -f "$node_dir/version" ]; then
  echo "the distribution's Node.js is not unpacked: run scripts/bootstrap.sh test" >&2
  exit 1
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

libdir="$(dirname "$(find "$node_dir/root" -name 'libnode.so*' -print -quit)")"
export PATH="$node_dir/root/usr/bin:$PATH"
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
echo "node $(node --version) from the distribution's nodejs $(cat "$node_dir/version")"

# test.sh has configured build/ci already; a script run alone does it itself.
[ -f build/ci/CMakeCache.txt ] || cmake --preset ci >/dev/null
# The page step installs the npm packages; make sure they are there when run alone.
cmake --build --preset ci --target pondrel_page -j"$(nproc)"
cd ui
node node_modules/vite/bin/vite.js build --outDir "$scratch/dist" --logLevel warn
node node_modules/vitest/vitest.mjs run
