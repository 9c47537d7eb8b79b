#!/usr/bin/env bash
# Start-up, memory and idle benchmark of the real window against a bare GTK + WebKitGTK window:
#   bench/startup/run.sh [PONDREL_UI] [RUNS] [OTHER_PONDREL_UI]
# Prints a table of ratios to the bare window (bench/startup/bare_window.cpp), each from
# alternating starts under Xvfb, every start a new process tree with a new HOME:
# - exec to the editor showing its launch ("editor-ready", the page's first window title, from
#   PONDREL_TRACE_STARTUP=1) against the bare window's exec to its first message: an empty
#   workspace, one with 200 launches, 1,000 remembered workspaces, docker answering after 1 s,
#   docker hanging with podman answering, docker hanging with no podman, and exec to the start-up
#   flows done (the local `default.conf` written);
# - PSS of the process tree (smaps_rollup of the app, WebKit's processes and any engine probe):
#   at editor ready, and once start-up is done (default.conf written, no probe left), and its
#   peak in between, with Debian's podman when it answers `podman info`;
# - CPU of the process tree (exited children included) over PONDREL_BENCH_IDLE_SECONDS (60)
#   once start-up is done and the window has the X focus, PONDREL_BENCH_IDLE_RUNS (3) times, with
#   an instant stub engine and with Debian's podman.
# The engines are bench/startup/stub_engine.sh linked as `docker` and `podman` first on a PATH
# that holds every program of /usr/bin and /usr/sbin but the real docker and podman (and nothing
# of /usr/local), so "no podman" means none at all. Engine sockets point at nothing, so the
# command line decides.
# RUNS (default 10) alternating rounds, each one start of every case and one of the bare window.
# PONDREL_BENCH_ONLY, a comma-separated list of startup, memory and idle, runs only those parts.
# OTHER_PONDREL_UI, another build (the one before a change, say), takes its turn in the same
# rounds and gets a column of its own.
# PONDREL_UI defaults to build/release/pondrel-ui, built first with the release preset.
# The page cache stays warm unless PONDREL_BENCH_DROP_CACHES=1 (root only) drops it before
# each start.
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
idle_seconds="${PONDREL_BENCH_IDLE_SECONDS:-60}"
idle_runs="${PONDREL_BENCH_IDLE_RUNS:-3}"
only="${PONDREL_BENCH_ONLY:-}"
# Whether a part of the table is to be measured.
part() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }

if [ -z "${PONDREL_BENCH_IN_XVFB:-}" ]; then
  export PONDREL_BENCH_IN_XVFB=1
  exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -noreset" "$0" "$app" "$runs" "$other"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bare="$work/bare_window"
# shellcheck disable=SC2046
c++ -std=c++17 -O2 -o "$bare" bench/startup/bare_window.cpp $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)

# The system's programs without any container engine, and one folder of engines per setting.
system_bin="$work/bin"
mkdir -p "$system_bin"
for program in /usr/bin/* /usr/sbin/*; do
  case "${program##*/}" in docker | podman) continue ;; esac
  ln -s "$program" "$system_bin/" 2>/dev/null || true
done
stub="$root/bench/startup/stub_engine.sh"
real_podman=""
if [ -x /usr/bin/podman ] && timeout 60 /usr/bin/podman info >/dev/null 2>&1; then
  real_podman=/usr/bin/podman
fi
# "DOCKER PODMAN": each `instant`, `late`, `hang`, `none` or `real`.
engines_dir() {
  local docker=$1 podman=$2 dir="$work/engines/$1-$2"
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    [ "$docker" = none ] || ln -s "$stub" "$dir/docker"
    case "$podman" in
      none) ;;
      real) ln -s "$real_podman" "$dir/podman" ;;
      *) ln -s "$stub" "$dir/podman" ;;
    esac
  fi
  echo "$dir"
}

# All processes below a pid, itself included.
tree_of() {
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    tree_of "$child"
  done
}

kill_tree() {
  local pids
  pids="$(tree_of "$1")"
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null || true
}

# PSS of a process tree in KiB.
tree_pss() {
  local pss=0 pid p
  for pid in $(tree_of "$1"); do
    p="$(awk '/^Pss:/ {p=$2} END {print p+0}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)"
    pss=$((pss + p))
  done
  echo "$pss"
}

# Clock ticks of CPU a process tree has used, its reaped children included.
tree_ticks() {
  local ticks=0 pid t
  for pid in $(tree_of "$1"); do
    # Fields 14 to 17 (utime stime cutime cstime), counted after the command's closing bracket.
    t="$(sed 's/.*) //' /proc/"$pid"/stat 2>/dev/null | awk '{print $12 + $13 + $14 + $15}' || echo 0)"
    ticks=$((ticks + ${t:-0}))
  done
  echo "$ticks"
}

# Whether the app has a child other than WebKit's processes (an engine probe, git, ...).
has_probe_child() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    case "$(cat /proc/"$child"/comm 2>/dev/null)" in
      WebKit* | bwrap | xdg-dbus-proxy) ;;
      *) return 0 ;;
    esac
  done
  return 1
}

page_cache="warm"
drop_caches() {
  [ "${PONDREL_BENCH_DROP_CACHES:-}" = 1 ] || return 0
  if sync && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    page_cache="dropped before each start"
  fi
}

# Milliseconds from START (EPOCHREALTIME) to microseconds since the epoch.
since_ms() { awk -v t="$2" -v s="$1" 'BEGIN { printf "%.1f", (t - s * 1000000) / 1000 }'; }

# Microseconds since the epoch of a trace event in the log, waiting up to 30 s; fails without it.
event_us() {
  local event=$1 log=$2 line=""
  for _ in $(seq 3000); do
    line="$(grep -m1 "^pondrel-trace $event " "$log" || true)"
    [ -n "$line" ] && break
    sleep 0.01
  done
  [ -n "$line" ] || return 1
  echo "${line##* }"
}

case_names=(empty launches200 workspaces1000 docker_late docker_hang_podman docker_hang_no_podman)
[ -z "$real_podman" ] || case_names+=(real_podman)
# "DOCKER PODMAN" of a case.
case_engines() {
  case "$1" in
    docker_late) echo "late instant" ;;
    docker_hang_podman) echo "hang instant" ;;
    docker_hang_no_podman) echo "hang none" ;;
    real_podman) echo "none real" ;;
    *) echo "instant instant" ;;
  esac
}

# What a case's home and workspace hold before the start.
prepare_case() {
  local name=$1 home=$2 i
  mkdir -p "$home/workspace"
  case "$name" in
    launches200)
      mkdir -p "$home/workspace/.pondrel/local/launches"
      for i in $(seq -w 200); do
        printf '# Pondrel launch configuration\nagent claude\nmemory 8g\nport 8%s\n' "$i" \
          >"$home/workspace/.pondrel/local/launches/launch-$i.conf"
      done
      ;;
    workspaces1000)
      mkdir -p "$home/.pondrel" "$home/projects"
      {
        echo '{"workspaces": ['
        for i in $(seq -w 1000); do
          mkdir "$home/projects/project-$i"
          printf '{"path": "%s", "displayName": "project-%s"},\n' "$home/projects/project-$i" "$i"
        done
        printf '{"path": "%s", "displayName": "workspace"}], "lastUsed": "%s"}\n' \
          "$home/workspace" "$home/workspace"
      } >"$home/.pondrel/workspaces.json"
      ;;
  esac
}

# Starts PROGRAM for CASE in a new home (bare: the bare window) in the background; sets
# `started` (EPOCHREALTIME), `pid`, `log` and `home`.
start_program() {
  local program=$1 name=$2 docker podman
  home="$work/home"
  log="$work/trace.log"
  rm -rf "$home"
  prepare_case "$name" "$home"
  : >"$log"
  read -r docker podman < <(case_engines "$name")
  drop_caches
  started=$EPOCHREALTIME
  HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config" \
    XDG_STATE_HOME="$home/.local/state" XDG_DATA_HOME="$home/.local/share" \
    DOCKER_HOST="unix://$home/no-docker.sock" CONTAINER_HOST="unix://$home/no-podman.sock" \
    PATH="$(engines_dir "$docker" "$podman"):$system_bin" \
    PONDREL_BENCH_DOCKER="$docker" PONDREL_BENCH_PODMAN="$podman" \
    NO_AT_BRIDGE=1 PONDREL_TRACE_STARTUP=1 env -C "$home" "$program" "$home/workspace" \
    2>"$log" >/dev/null &
  pid=$!
}

fail_start() {
  kill_tree "$pid"
  echo "no start-up trace from $1 ($2):" >&2
  cat "$log" >&2
  exit 1
}

# Waits up to 60 s for start-up done: the default launch written and no probe running. Sets
# `done_us`, or fails.
wait_done() {
  local default="$home/workspace/.pondrel/local/launches/default.conf"
  for _ in $(seq 3000); do
    if [ -f "$default" ] && ! has_probe_child "$pid"; then
      done_us="$(stat -c %.6Y "$default" | tr -d .)"
      return 0
    fi
    sleep 0.02
  done
  return 1
}

# Writes the highest PSS of the tree to a file each time it grows, every 0.1 s while it lives.
sample_peak() {
  local pid=$1 file=$2 peak=0 p
  while kill -0 "$pid" 2>/dev/null; do
    p="$(tree_pss "$pid")"
    if [ "$p" -gt "$peak" ]; then
      peak=$p
      echo "$peak" >"$file"
    fi
    sleep 0.1
  done
}

# One start of a case: "FIRST_MS READY_MS DONE_MS READY_PSS DONE_PSS PEAK_PSS", "-" where the
# case does not measure it. The peak is sampled from the start with Debian's podman only, whose
# probe is a sizeable process of its own.
measure() {
  local program=$1 name=$2 first ready="-" flows="-" ready_pss="-" done_pss="-" peak="-" us
  local sampler="" peak_file="$work/peak.txt" p
  start_program "$program" "$name"
  if [ "$name" = real_podman ] && [ "$program" != "$bare" ]; then
    echo 0 >"$peak_file"
    sample_peak "$pid" "$peak_file" &
    sampler=$!
  fi
  us="$(event_us first-message "$log")" || fail_start "$program" "$name"
  first="$(since_ms "$started" "$us")"
  if [ "$program" = "$bare" ]; then
    ready_pss="$(tree_pss "$pid")"
  else
    us="$(event_us editor-ready "$log")" || fail_start "$program" "$name"
    ready="$(since_ms "$started" "$us")"
    ready_pss="$(tree_pss "$pid")"
    case "$name" in
      empty | real_podman)
        wait_done || fail_start "$program" "$name"
        flows="$(since_ms "$started" "$done_us")"
        done_pss="$(tree_pss "$pid")"
        ;;
    esac
  fi
  if [ -n "$sampler" ]; then
    kill "$sampler" 2>/dev/null || true
    wait "$sampler" 2>/dev/null || true
    peak="$(cat "$peak_file")"
    for p in "$ready_pss" "$done_pss"; do
      [ "$p" -le "$peak" ] || peak=$p
    done
  fi
  kill_tree "$pid"
  echo "$first $ready $flows $ready_pss $done_pss $peak"
}

# Gives the program's window the X focus, as a user looking at it would.
focus_window() {
  command -v xdotool >/dev/null || return 0
  local window
  window="$(timeout 5 xdotool search --sync --onlyvisible --pid "$1" 2>/dev/null | head -1)" || return 0
  [ -z "$window" ] || xdotool windowfocus --sync "$window" 2>/dev/null || true
}

# One idle start: the CPU seconds the tree uses over idle_seconds once start-up is done.
measure_idle() {
  local program=$1 name=$2 before after
  start_program "$program" "$name"
  event_us first-message "$log" >/dev/null || fail_start "$program" "$name"
  if [ "$program" != "$bare" ]; then
    event_us editor-ready "$log" >/dev/null || fail_start "$program" "$name"
    wait_done || fail_start "$program" "$name"
  fi
  focus_window "$pid"
  sleep 1
  before="$(tree_ticks "$pid")"
  sleep "$idle_seconds"
  after="$(tree_ticks "$pid")"
  kill_tree "$pid"
  awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f\n", t / hz }'
}

programs=(app)
[ -z "$other" ] || programs+=(other)
program_path() { if [ "$1" = app ]; then echo "$app"; else echo "$other"; fi; }
results="$work/results"
mkdir -p "$results"

# One column of a results file: every start's value of it, "-" left out.
values() { cut -d' ' -f"$2" "$1" | grep -v -- '^-$' || true; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# "Q1 Q3" of the numbers on standard input.
quartiles() {
  sort -n | awk '{ v[NR] = $1 } function q(p,   i, f) { i = 1 + (NR - 1) * p; f = int(i); return v[f] + (i - f) * (v[f + 1 < NR ? f + 1 : NR] - v[f]) }
    END { if (NR == 0) print "- -"; else printf "%.2f %.2f\n", q(0.25), q(0.75) }'
}
# Per-round ratios of column C of FILE to column BC of the bare starts.
ratios() {
  paste -d' ' <(cut -d' ' -f"$2" "$1") <(cut -d' ' -f"$4" "$3") | awk '$1 != "-" && $2 != "-" && $2 > 0 { print $1 / $2 }'
}

table_rows="$work/rows.md"
: >"$table_rows"
# A row: WHAT, the case's results file and column, the bare column, the unit, the aim.
row() {
  local what=$1 name=$2 col=$3 bare_col=$4 unit=$5 aim=$6 cells="" program file value base q
  for program in "${programs[@]}"; do
    file="$results/$program-$name.txt"
    value="$(values "$file" "$col" | median)"
    base="$(values "$results/bare-$name.txt" "$bare_col" | median)"
    read -r q < <(ratios "$file" "$col" "$results/bare-$name.txt" "$bare_col" | quartiles)
    cells+="$(awk -v v="$value" -v b="$base" -v q="$q" -v u="$unit" 'BEGIN {
      split(q, r, " ")
      if (v == "-") { printf " - |"; exit }
      if (u == "MiB") printf " %.1f MiB vs %.1f: **%.2fx** (IQR %s–%s) |", v / 1024, b / 1024, v / b, r[1], r[2]
      else if (u == "s") printf " %.2f s vs %.2f: **%.2fx** (IQR %s–%s) |", v, b, v / b, r[1], r[2]
      else printf " %.0f %s vs %.0f: **%.2fx** (IQR %s–%s) |", v, u, b, v / b, r[1], r[2]
    }')"
  done
  echo "| $what |$cells $aim |" >>"$table_rows"
}

# ROUNDS alternating rounds of MEASURE over the CASES, into $results/<program>-<PREFIX><case>.txt:
# the bare window once a round, and each case's ratios are to the round's bare figure.
alternate() {
  local measure_with=$1 prefix=$2 rounds=$3 name program i
  shift 3
  for name in "$@"; do
    for program in "${programs[@]}"; do : >"$results/$program-$prefix$name.txt"; done
    : >"$results/bare-$prefix$name.txt"
  done
  for i in $(seq "$rounds"); do
    "$measure_with" "$bare" empty >"$work/bare.txt"
    for name in "$@"; do
      cat "$work/bare.txt" >>"$results/bare-$prefix$name.txt"
      for program in "${programs[@]}"; do
        "$measure_with" "$(program_path "$program")" "$name" >>"$results/$program-$prefix$name.txt"
      done
    done
    echo "${prefix}round $i/$rounds done" >&2
  done
}

if part startup || part memory; then
  # A first start of each, not counted.
  for name in "${case_names[@]}"; do
    for program in "${programs[@]}"; do measure "$(program_path "$program")" "$name" >/dev/null; done
  done
  measure "$bare" empty >/dev/null
  alternate measure "" "$runs" "${case_names[@]}"
  if part startup; then
    row "exec → editor ready, empty workspace, vs bare exec → first message" empty 2 1 ms "≤ 1.00x"
    row "same, 200 launches" launches200 2 1 ms "≤ 1.00x"
    row "same, 1,000 remembered workspaces" workspaces1000 2 1 ms "≤ 1.00x"
    row "same, start-up flows done (default.conf written)" empty 3 1 ms "≤ 1.00x"
    row "same, \`docker\` takes 1 s to answer" docker_late 2 1 ms "≤ 1.00x"
    row "same, \`docker\` hangs, podman answers" docker_hang_podman 2 1 ms "≤ 1.00x"
    row "same, \`docker\` hangs, no podman" docker_hang_no_podman 2 1 ms "≤ 1.00x"
    [ -z "$real_podman" ] || row "same, no docker, Debian's podman" real_podman 2 1 ms "—"
  fi
  if part memory; then
    row "PSS of the process tree vs bare, editor ready, stub engines" empty 4 4 MiB "≤ 0.65x"
    row "PSS, start-up done, stub engines" empty 5 4 MiB "≤ 0.65x"
    if [ -n "$real_podman" ]; then
      row "PSS, start-up done, Debian's podman" real_podman 5 4 MiB "≤ 0.65x"
      row "PSS, peak during start-up, Debian's podman (its probe counted)" real_podman 6 4 MiB "≤ 0.65x"
    fi
  fi
fi

if part idle; then
  idle_cases=(empty)
  [ -z "$real_podman" ] || idle_cases+=(real_podman)
  alternate measure_idle idle- "$idle_runs" "${idle_cases[@]}"
  [ -z "$real_podman" ] || row "idle CPU over ${idle_seconds} s, Debian's podman" idle-real_podman 1 1 s "≤ 2x"
  row "idle CPU over ${idle_seconds} s, instant stub engine" idle-empty 1 1 s "≤ 1.5x"
fi

header="| What |"
rule="|---|"
for program in "${programs[@]}"; do
  header+=" $([ "$program" = app ] && echo "pondrel-ui" || echo "other") vs bare |"
  rule+="---|"
done
echo
echo "Medians of $runs alternating starts under Xvfb (idle: $idle_runs), ratios to the bare window"
echo "in the same rounds, IQR of the per-round ratios; page cache $page_cache."
echo "pondrel-ui: $app"
[ -z "$other" ] || echo "other: $other"
echo
echo "$header Aim |"
echo "$rule---|"
cat "$table_rows"
