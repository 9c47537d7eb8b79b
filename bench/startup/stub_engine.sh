#!/bin/sh
# A container engine's command line for the start-up benchmark, linked as `docker` and `podman`
# on the PATH the benchmark builds. How it answers comes from PONDREL_BENCH_DOCKER or
# PONDREL_BENCH_PODMAN: `instant` (the default), `late` (after 1 s) or `hang` (never).
case "$(basename "$0")" in
  docker) mode="${PONDREL_BENCH_DOCKER:-instant}" ;;
  *) mode="${PONDREL_BENCH_PODMAN:-instant}" ;;
esac
case "$mode" in
  # exec: whoever gives up on it kills the process that holds the output pipe.
  hang) exec sleep 86400 ;;
  late) sleep 1 ;;
esac
case "${1:-}" in
  info | version) echo 27.0.0-bench ;;
esac
exit 0
