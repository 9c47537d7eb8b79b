#!/usr/bin/env bash
# Builds the page and runs its unit tests with the distribution's own Node.js (18 on Debian 12
# and Ubuntu 24.04), whatever newer Node the machine has: those are the versions users build
# with. Debian's nodejs and libnode packages are unpacked into a scratch folder (nothing is
# installed but the libraries and built-in JavaScript modules they depend on); the
# node_modules already installed by the page step are reused.
set -euo pipefail
cd "$(dirname "$0")/../.."

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The distribution's own version of nodejs: the newest one not from another vendor's archive.
version="$(apt-cache madison nodejs | awk -F'|' '$2 !~ /nodesource/ { gsub(/ /, "", $2); print $2; exit }')"
if [ -z "$version" ]; then
  echo "the distribution has no nodejs package" >&2
  exit 1
fi
libnode="$(apt-cache show "nodejs=$version" | sed -n 's/^Depends:.*\(libnode[0-9]*\).*/\1/p' | head -n 1)"

# What libnode needs from the system: shared libraries, and on Debian the JavaScript modules
# it loads from /usr/share/nodejs.
needs=()
for dep in $(apt-cache show "$libnode=$version" | sed -n 's/^Depends: //p' | head -n 1 |
  tr ',' '\n' | sed 's/|.*//; s/(.*//; s/ //g'); do
  dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q "install ok installed" || needs+=("$dep")
done
if ((${#needs[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${needs[@]}"
fi

(cd "$scratch" && apt-get download -qq "nodejs=$version" "$libnode=$version")
for deb in "$scratch"/*.deb; do
  dpkg-deb -x "$deb" "$scratch/root"
done
libdir="$(dirname "$(find "$scratch/root" -name 'libnode.so*' -print -quit)")"
export PATH="$scratch/root/usr/bin:$PATH"
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
echo "node $(node --version) from the distribution's nodejs $version"

# test.sh has configured build/ci already; a script run alone does it itself.
[ -f build/ci/CMakeCache.txt ] || cmake --preset ci >/dev/null
# The page step installs the npm packages; make sure they are there when run alone.
cmake --build --preset ci --target pondrel_page -j"$(nproc)"
cd ui
node node_modules/vite/bin/vite.js build --outDir "$scratch/dist" --logLevel warn
node node_modules/vitest/vitest.mjs run
