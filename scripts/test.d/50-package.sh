#!/usr/bin/env bash
# The app as users install it: the desktop file and metainfo pass their validators, the .deb
# (build/ci's, as `cpack --preset deb` makes it) passes lintian with no error, and pondrel-ui
# unpacked from it into a scratch root starts under Xvfb and shows its window with the
# application id as WM_CLASS.
# `cmake --install` installs the same files. Screenshot: test-artifacts/package/.
set -euo pipefail
cd "$(dirname "$0")/../.."

app_id=org.pondrel.PondrelUI
desktop-file-validate "data/$app_id.desktop"
appstreamcli validate --no-net "data/$app_id.metainfo.xml"

# The package of the release build the other steps test (`cpack --preset deb` makes the same
# from the app preset's build, which has no tests or tools to build first).
[ -f build/ci/CMakeCache.txt ] || cmake --preset ci >/dev/null
cmake --build --preset ci --target pondrel-ui -j"$(nproc)"
out=build/ci/package
rm -rf "$out"
cpack --config build/ci/CPackConfig.cmake -B "$out" >/dev/null
deb="$(ls "$out"/pondrel-ui_*.deb)"
echo "built $deb"
dpkg-deb --field "$deb" Depends
lintian --fail-on error "$deb"

scratch="$(mktemp -d)"
app_pid=""
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The same files from cmake --install as in the package.
cmake --install build/ci --prefix "$scratch/installed/usr" >/dev/null
diff <(cd "$scratch/installed" && find . -type f | sort) \
  <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)

dpkg-deb -x "$deb" "$scratch/root"
share="$scratch/root/usr/share"
for file in "applications/$app_id.desktop" "metainfo/$app_id.metainfo.xml" \
  "icons/hicolor/scalable/apps/$app_id.svg" "icons/hicolor/512x512/apps/$app_id.png" \
  "icons/hicolor/16x16/apps/$app_id.png" man/man1/pondrel-ui.1.gz; do
  [ -f "$share/$file" ] || { echo "missing from the package: $file" >&2; exit 1; }
done
desktop-file-validate "$share/applications/$app_id.desktop"

mkdir -p "$scratch/home" "$scratch/workspace" test-artifacts/package
export HOME="$scratch/home" XDG_DATA_DIRS="$share:/usr/share" NO_AT_BRIDGE=1
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -noreset" bash -c '
  set -euo pipefail
  "$1/usr/bin/pondrel-ui" "$2" &
  app_pid=$!
  trap "kill $app_pid 2>/dev/null || true" EXIT
  window="$(timeout 30 xdotool search --sync --onlyvisible --class "$3" | head -n 1)"
  xprop -id "$window" WM_CLASS
  # The page has loaded once it has set the title to the launch it opened.
  for _ in $(seq 300); do
    title="$(xdotool getwindowname "$window")"
    [ "$title" != "Pondrel" ] && break
    sleep 0.1
  done
  echo "window title: $title"
  case "$title" in
    *": default - Pondrel") ;;
    *) echo "the page did not open the workspace" >&2; exit 1 ;;
  esac
  xprop -id "$window" WM_CLASS | grep -q "\"$3\", \"$3\""
  # Only an artefact to look at: the page sets the title once the editor is shown.
  import -window root -crop 720x760+0+0 test-artifacts/package/installed-window.png
' _ "$scratch/root" "$scratch/workspace" "$app_id"
echo "the packaged pondrel-ui showed its window"
