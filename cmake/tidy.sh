#!/bin/sh
# clang-tidy over every C++ source of the project that the build compiles (a file it does not
# compile has no flags to check it with; sources a unity build groups are read as their groups),
# JOBS at a time, the groups and then the largest files first so that no long one starts last
# while the others sit idle; any finding fails.
#   tidy.sh CLANG_TIDY BUILD_DIR SOURCE_DIR JOBS
set -eu
tidy=$1 build=$2 source=$3 jobs=$4

# Clang 16 announces older concepts than it implements, which hides <expected>; later ones
# refuse to have the macro undefined.
old_clang=
if "$tidy" --version | grep -q 'version 16\.'; then
  old_clang='--extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L'
fi

sources=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
  awk -v root="$source/" -v build="$build/" '
    index($0, build) == 1 { if ($0 ~ /\/Unity\/unity_[0-9]+_cxx\.cxx$/) print; next }
    index($0, root) == 1 && substr($0, length(root) + 1) ~ /^(src|tools|tests|bench)\//' |
  sort -u)

{
  printf '%s\n' "$sources" | grep '/Unity/' || true
  printf '%s\n' "$sources" | grep -v '/Unity/' | xargs wc -c |
    awk '$2 != "total" { print $1, $2 }' | sort -rn | cut -d' ' -f2-
} |
  # Clang 16 names C++23 "c++2b". The analyzer's shallow mode still follows calls into the functions it reaches,
  # to a smaller depth: the deep default cost 40 % of each source's time (launch_store.cpp:
  # 11 s of 28).
  # The static analyzer runs where code holds raw file descriptors, pointers and C libraries'
  # objects: src/platform, src/shell and pondrel-serve. Elsewhere standard containers and RAII
  # hold everything, it has found nothing, and it cost 40 % of clang-tidy's time on a source
  # (launch_checks.cpp: 23 s of CPU with it, 14 s without). The unit tests never had it.
  PONDREL_TIDY="$tidy" PONDREL_TIDY_BUILD="$build" PONDREL_TIDY_SOURCE="$source" \
    PONDREL_TIDY_16="$old_clang" \
    xargs -P "$jobs" -n 1 sh -c '
      analyzer=--checks=-clang-analyzer-*
      case "$1" in
        "$PONDREL_TIDY_SOURCE"/src/platform/* | "$PONDREL_TIDY_SOURCE"/src/shell/* | \
          "$PONDREL_TIDY_SOURCE"/tools/pondrel-serve/*) analyzer= ;;
      esac
      exec "$PONDREL_TIDY" -p "$PONDREL_TIDY_BUILD" --quiet --warnings-as-errors="*" \
        --extra-arg=-std=c++2b $PONDREL_TIDY_16 \
        --extra-arg=-Xclang --extra-arg=-analyzer-config --extra-arg=-Xclang \
        --extra-arg=mode=shallow $analyzer "$1"' tidy
