#!/usr/bin/env bash
# Start-up benchmark of the real window against a bare GTK + WebKitGTK window:
#   bench/startup/run.sh [PONDREL_UI] [RUNS] [OTHER_PONDREL_UI]
# For each program, RUNS (default 10) starts under Xvfb, each timed from exec to the page's first
# message reaching the process (its "pondrel-trace first-message" line, PONDREL_TRACE_STARTUP=1)
# and, for pondrel-ui, on to the editor showing a loaded launch ("editor-ready", the page's first
# window title), with the memory of the process tree (the app, WebKitWebProcess,
# WebKitNetworkProcess) read at the last of these moments: RSS and PSS summed from
# /proc/PID/smaps_rollup. Prints the medians, and the ratios to the bare window's first message
# (and its memory), with the aims beside them. OTHER_PONDREL_UI, another build (the one before a
# change, say), takes its turn in the same alternation and gets a row of its own.
# PONDREL_UI defaults to build/release/pondrel-ui, built first with the release preset.
# Every start is a new process tree with a new HOME; the system's page cache stays warm unless
# PONDREL_BENCH_DROP_CACHES=1 asks to drop it before each start (root only; it slows down
# everything else on the machine for a while).
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"

app="${1:-}"
runs="${2:-10}"
if [ -z "$app" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target pondrel-ui -j"$(nproc)" >/dev/null
  app="$root/build/release/pondrel-ui"
fi
app="$(realpath "$app")"
other="${3:-}"
[ -z "$other" ] || other="$(realpath "$other")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bare="$work/bare_window"
# shellcheck disable=SC2046
c++ -std=c++17 -O2 -o "$bare" bench/startup/bare_window.cpp $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)

if [ -z "${PONDREL_BENCH_IN_XVFB:-}" ]; then
  export PONDREL_BENCH_IN_XVFB=1
  exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" "$0" "$app" "$runs" "$other"
fi

# All processes below a pid, itself included.
tree_of() {
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    tree_of "$child"
  done
}

# "RSS_KIB PSS_KIB" of a process tree.
tree_memory() {
  local rss=0 pss=0 pid r p
  for pid in $(tree_of "$1"); do
    read -r r p < <(awk '/^Rss:/ {r=$2} /^Pss:/ {p=$2} END {print r+0, p+0}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo "0 0")
    rss=$((rss + r))
    pss=$((pss + p))
  done
  echo "$rss $pss"
}

page_cache="warm"
drop_caches() {
  [ "${PONDREL_BENCH_DROP_CACHES:-}" = 1 ] || return 0
  if sync && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    page_cache="dropped before each start"
  fi
}

# Milliseconds from the start to a trace event in the log, waiting up to 30 s; fails without it.
event_ms() {
  local event=$1 log=$2 start=$3 line=""
  for _ in $(seq 3000); do
    line="$(grep -m1 "^pondrel-trace $event " "$log" || true)"
    [ -n "$line" ] && break
    sleep 0.01
  done
  [ -n "$line" ] || return 1
  awk -v t="${line##* }" -v s="$start" 'BEGIN { printf "%.1f", (t - s * 1000000) / 1000 }'
}

# One start: "FIRST_MESSAGE_MS EDITOR_READY_MS RSS_KIB PSS_KIB" (editor ready "-" for the bare
# window).
measure() {
  local program=$1 log="$work/trace.log" home="$work/home" start pid first ready="-" mem
  rm -rf "$home" && mkdir -p "$home/workspace"
  : >"$log"
  drop_caches
  start=$EPOCHREALTIME
  HOME="$home" NO_AT_BRIDGE=1 PONDREL_TRACE_STARTUP=1 env -C "$home" "$program" "$home/workspace" \
    2>"$log" >/dev/null &
  pid=$!
  if ! first="$(event_ms first-message "$log" "$start")" ||
    { [ "$program" != "$bare" ] && ! ready="$(event_ms editor-ready "$log" "$start")"; }; then
    kill "$pid" 2>/dev/null || true
    echo "no start-up trace from $program:" >&2
    cat "$log" >&2
    exit 1
  fi
  mem="$(tree_memory "$pid")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$first $ready $mem"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/app.txt"
: >"$work/other.txt"
: >"$work/bare.txt"
measure "$app" >/dev/null # a first start of each, not counted
[ -z "$other" ] || measure "$other" >/dev/null
measure "$bare" >/dev/null
for i in $(seq "$runs"); do
  measure "$app" >>"$work/app.txt"
  line="run $i/$runs: pondrel-ui $(tail -1 "$work/app.txt")"
  if [ -n "$other" ]; then
    measure "$other" >>"$work/other.txt"
    line+=", other $(tail -1 "$work/other.txt")"
  fi
  measure "$bare" >>"$work/bare.txt"
  echo "$line, bare $(tail -1 "$work/bare.txt")  (first_ms ready_ms rss_kib pss_kib)" >&2
done

# "FIRST_MS READY_MS RSS_KIB PSS_KIB", the median of each column.
summary() {
  local file=$1 column
  for column in 1 2 3 4; do
    cut -d' ' -f"$column" "$file" | { [ "$column" = 2 ] && grep -v -- - || cat; } | median
  done | paste -sd' '
}
read -r bare_ms _ bare_rss bare_pss < <(summary "$work/bare.txt")

echo "start-up, median of $runs alternating starts under Xvfb (page cache: $page_cache)"
printf '%-12s %12s %12s %12s %12s %10s %10s %10s\n' "" "first msg ms" "editor ms" "RSS MiB" "PSS MiB" \
  "first x" "editor x" "PSS x"
row() {
  local name=$1 file=$2 ms ready rss pss
  read -r ms ready rss pss < <(summary "$file")
  awk -v n="$name" -v m="$ms" -v d="$ready" -v r="$rss" -v p="$pss" -v bm="$bare_ms" -v bp="$bare_pss" 'BEGIN {
    printf "%-12s %12.1f %12.1f %12.1f %12.1f %10.3f %10.3f %10.3f\n", n, m, d, r / 1024, p / 1024, m / bm, d / bm, p / bp
  }'
}
row pondrel-ui "$work/app.txt"
[ -z "$other" ] || row other "$work/other.txt"
awk -v m="$bare_ms" -v r="$bare_rss" -v p="$bare_pss" 'BEGIN {
  printf "%-12s %12.1f %12s %12.1f %12.1f %10.3f %10s %10.3f\n", "bare window", m, "-", r / 1024, p / 1024, 1, "-", 1
}'
echo "aims: editor ready at or below 1.00x the bare window's first message; PSS at or below 0.80x the bare window's"
