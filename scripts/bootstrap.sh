#!/usr/bin/env bash
# Installs what a task needs: the distribution's own packages, then the page's npm packages from
# its lockfile. Safe to run again: what is already there is left alone.
#   bootstrap.sh app    building and running pondrel-ui
#   bootstrap.sh test   that, plus every test tool
set -euo pipefail
cd "$(dirname "$0")/.."

what="${1:-app}"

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
      clang libclang-rt-dev clang-format clang-tidy-16
      xvfb xauth x11-utils xdotool imagemagick chromium webkit2gtk-driver
      dbus-daemon dpkg-dev fakeroot file lintian desktop-file-utils appstream
    )
    ;;
  *)
    echo "usage: $0 app|test" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's npm packages, by the build's own rule (npm ci when node_modules is missing or older
# than the lockfile).
cmake -DUI_DIR="$PWD/ui" -DNPM="$(command -v npm)" -P src/shell/ensure_node_modules.cmake
