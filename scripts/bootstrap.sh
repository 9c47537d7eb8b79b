#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages only. Safe to run again:
# packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  nlohmann-json3-dev libasio-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev zlib1g-dev libx11-dev libxtst-dev
  clang libclang-rt-dev clang-format clang-tidy-16
  xvfb xauth x11-utils xdotool imagemagick chromium webkit2gtk-driver
)
# The machine's own Node.js is kept; Debian's is the fallback.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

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
