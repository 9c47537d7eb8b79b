#!/usr/bin/env bash
# Installs what a task needs: the distribution's own packages, then the page's npm packages from
# its lockfile. Safe to run again: what is already there is left alone.
#   bootstrap.sh app    building and running pondrel-ui
#   bootstrap.sh test   that, plus every test tool
set -euo pipefail
cd "$(dirname "$0")/.."

what="${1:-app}"

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# apt's package lists, read once when a question needs them and a fresh machine has none.
lists_read=false
read_lists() {
  $lists_read && return
  "${sudo[@]}" apt-get update -qq
  lists_read=true
}
has_candidate() { apt-cache policy "$1" 2>/dev/null | grep -q 'Candidate: [0-9]'; }

packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libasio-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
)
# A Node.js already on the machine is kept (any version from 18.19 on); else the distribution's.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

case "$what" in
  app) ;;
  test)
    packages+=(
      git podman runc busybox-static libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libxtst-dev
      libatspi2.0-dev
      clang libclang-rt-dev clang-format
      xvfb xauth x11-utils xdotool xterm imagemagick chromium webkit2gtk-driver
      dbus-daemon dpkg-dev fakeroot file lintian desktop-file-utils appstream
    )
    ;;
  *)
    echo "usage: $0 app|test" >&2
    exit 2
    ;;
esac

# clang-tidy 16 to 19, as CMake accepts: one already there is kept, else the oldest the
# distribution has (Debian 12: 16; Ubuntu 24.04: 16 to 18). The oldest first, as CMake picks:
# each newer one adds findings of its own before the tree is clean for it.
tidy_package() {
  local version
  for version in 16 17 18 19; do
    if installed "clang-tidy-$version"; then
      echo "clang-tidy-$version"
      return
    fi
  done
  for version in 16 17 18 19; do
    if has_candidate "clang-tidy-$version"; then
      echo "clang-tidy-$version"
      return
    fi
  done
}

# The distribution's own Node.js (18 on Debian 12 and Ubuntu 24.04), which the page must build
# with whatever newer Node the machine has (scripts/test.d/35-page-node18.sh): its nodejs and
# libnode packages are unpacked into build/distribution-node, and what libnode needs from the
# system (shared libraries, on Debian the JavaScript modules in /usr/share/nodejs) is installed.
# Sets node_version and libnode.
distribution_node() {
  # The newest version not from another vendor's archive.
  node_version="$(apt-cache madison nodejs | awk -F'|' '$2 !~ /nodesource/ { gsub(/ /, "", $2); print $2; exit }')"
  [ -n "$node_version" ] || return 1
  libnode="$(apt-cache show "nodejs=$node_version" | sed -n 's/^Depends:.*\(libnode[0-9]*\).*/\1/p' | head -n 1)"
  [ -n "$libnode" ]
}

if [ "$what" = test ]; then
  node_version="" libnode=""
  tidy="$(tidy_package)"
  distribution_node || true
  if [ -z "$tidy" ] || [ -z "$libnode" ]; then
    read_lists
    tidy="$(tidy_package)"
    distribution_node || true
  fi
  if [ -z "$tidy" ] || [ -z "$libnode" ]; then
    echo "the distribution has no clang-tidy from 16 to 19, or no nodejs package" >&2
    exit 1
  fi
  packages+=("$tidy")
  for dep in $(apt-cache show "$libnode=$node_version" | sed -n 's/^Depends: //p' | head -n 1 |
    tr ',' '\n' | sed 's/|.*//; s/(.*//; s/ //g'); do
    packages+=("$dep")
  done
fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  read_lists
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$what" = test ]; then
  node_dir=build/distribution-node
  if [ "$(cat "$node_dir/version" 2>/dev/null)" != "$node_version" ]; then
    rm -rf "$node_dir"
    mkdir -p "$node_dir/debs"
    (cd "$node_dir/debs" && apt-get download -qq "nodejs=$node_version" "$libnode=$node_version")
    for deb in "$node_dir"/debs/*.deb; do
      dpkg-deb -x "$deb" "$node_dir/root"
    done
    rm -rf "$node_dir/debs"
    echo "$node_version" >"$node_dir/version"
  fi
fi

# The page's npm packages, by the build's own rule (npm ci when node_modules is missing or older
# than the lockfile).
cmake -DUI_DIR="$PWD/ui" -DNPM="$(command -v npm)" -P src/shell/ensure_node_modules.cmake
