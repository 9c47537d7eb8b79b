#!/usr/bin/env bash
# Renders the app icon's PNG sizes and the page's logo from the one drawing beside this script.
# Run after changing the drawing (needs rsvg-convert, Debian's librsvg2-bin); commit the results.
set -euo pipefail
cd "$(dirname "$0")"
id=org.pondrel.PondrelUI
for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$id.svg" -o "hicolor/${size}x${size}/apps/$id.png"
done
rsvg-convert -w 128 -h 128 "$id.svg" -o ../../ui/public/logo.png
