#!/usr/bin/env bash
# What the dates and the neighbours of a files directory cost a run: listupd (Release build)
# over 20,000 entries of 20,000 files, no terminal, median of RUNS runs of each case:
#   1. the files directory dated as any (2000-01-01);
#   2. the same directory dated in the future (2038-01-01: clock skew, a restored archive);
#   3. a neighbour making and removing a file in the files directory all the time;
#   4. a neighbour making and removing a file in the directory above it all the time.
# The cases differ only in what the directory's listing costs; each should be as fast as the
# first. With OTHER (another listupd), the same cases are run with it too, for a before and an
# after.
# Usage: bench/settling_bench.sh [RUNS] [OTHER]   (RUNS default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
runs="${1:-5}"
other="${2:-}"
build="$root/build-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLISTUPD_BENCH=ON >/dev/null
cmake --build "$build" -j4 --target listupd convert_gen timed >/dev/null
work="$(mktemp -d "${TMPDIR:-/tmp}/listupd-settle-XXXXXX")"
neighbour=""
stop_neighbour() {
  if [ -n "$neighbour" ]; then
    kill "$neighbour" 2>/dev/null || true
    wait "$neighbour" 2>/dev/null || true
    neighbour=""
  fi
}
trap 'stop_neighbour; rm -rf "$work"' EXIT
timed="$build/bench/timed"

echo "generating the files area in $work" >&2
"$build/bench/convert_gen" "$work/area" 20000 20000

# A neighbour that makes and removes a file in Dir, over and over, until stopped.
start_neighbour() {
  (while :; do : >"$1/.busy"; rm -f "$1/.busy"; done) &
  neighbour=$!
}

# run_case PROGRAM: the median wall time of RUNS runs, in seconds.
run_case() {
  : >"$work/times"
  for ((i = 0; i < runs; i++)); do
    "$timed" detached "$work/area" "$1" files.bbs new.bbs files >>"$work/times" || true
  done
  sort -g "$work/times" | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# row LABEL SETUP: one line of the table, for listupd and OTHER.
row() {
  local label="$1" setup="$2" mine theirs=""
  touch -d 2000-01-01 "$work/area/files"
  case "$setup" in
    future) touch -d 2038-01-01 "$work/area/files" ;;
    busy) start_neighbour "$work/area/files" ;;
    busy-parent) start_neighbour "$work/area" ;;
  esac
  mine="$(run_case "$build/listupd")"
  [ -z "$other" ] || theirs="$(run_case "$other")"
  stop_neighbour
  printf '%-44s %10s s %10s\n' "$label" "$mine" "${theirs:+$theirs s}"
}

printf '%-44s %12s %12s\n' "20,000 entries over 20,000 files" "listupd" "${other:+other}"
row "files directory dated 2000-01-01" normal
row "files directory dated 2038-01-01" future
row "a neighbour changing the files directory" busy
row "a neighbour changing the directory above" busy-parent
