#!/usr/bin/env bash
# Conversion speed: converts generated lists of N = 50,000 and N = 200,000 entries against a
# files area of N files with a Release build, the console going nowhere (no terminal; standard
# output and the screen's transcript to /dev/null), and prints entries per second and the peak
# memory of each run side by side. A last run converts the longest list against an area of the
# first size, to tell the memory of the list from that of the directory cache.
# Usage: bench/convert_bench.sh [N...]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLISTUPD_BENCH=ON >/dev/null
cmake --build "$build" -j8 --target listupd convert_gen >/dev/null
work="$(mktemp -d "${TMPDIR:-/tmp}/listupd-convert-XXXXXX")"
trap 'rm -rf "$work"' EXIT
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(50000 200000)

runs=()
for n in "${sizes[@]}"; do runs+=("$n:$n"); done
[ ${#sizes[@]} -lt 2 ] || runs+=("${sizes[-1]}:${sizes[0]}")

printf '%10s %10s %12s %10s %14s %12s\n' entries files "list bytes" seconds entries/s \
  "peak RSS KB"
for run in "${runs[@]}"; do
  n="${run%%:*}"
  files="${run##*:}"
  area="$work/n$n"
  "$build/bench/convert_gen" "$area" "$n" "$files"
  cd "$area"
  start=$(date +%s.%N)
  # A new session has no controlling terminal, as under cron.
  setsid /usr/bin/time -f '%M' -o "$area/rss" "$build/listupd" files.bbs new.bbs files \
    </dev/null >/dev/null 2>&1
  end=$(date +%s.%N)
  cd "$root"
  awk -v n="$n" -v files="$files" -v bytes="$(stat -c %s "$area/files.bbs")" \
    -v start="$start" -v end="$end" -v rss="$(tail -1 "$area/rss")" \
    'BEGIN { s = end - start
             printf "%10d %10d %12d %10.2f %14.0f %12d\n", n, files, bytes, s, n / s, rss }'
  rm -rf "$area"
done
