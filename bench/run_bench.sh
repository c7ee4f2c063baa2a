#!/usr/bin/env bash
# The whole run against its floor: listupd (Release build) beside bench/floor.cpp, a program
# that does the least a run must do (read the list, one stat per entry by exact name, write the
# new list and write it again to standard error), and beside /bin/true for a run that does
# nothing. Runs alternate (listupd, other, listupd, other...) and the table shows medians:
#   1. 200,000 entries over 200,000 files, no terminal (a new session: the transcript goes to
#      standard error, which is /dev/null): time and peak memory;
#   2. 50,000 entries over 50,000 files, likewise;
#   3. listupd without arguments against /bin/true;
#   4. 1,000 entries over a directory of 200,000 files: time and peak memory;
#   5. the 50,000-entry run on an 80x25 pseudo-terminal (drained, the cursor query answered)
#      against the same run without a terminal, and the bytes sent to the terminal per byte of
#      the new list.
# Beside case 4, for what bounds it: the same 1,000 entries over 200,000 files whose names are
# as DOS writes them (upper case, every listed file there: each lookup is one stat, no listing),
# and reading the names of the mixed-case directory at all (ls -f), against the same floor. A
# name that is not in its DOS spelling, or not there, can be told apart from one in another case
# only by reading the directory once.
# Usage: bench/run_bench.sh [RUNS]   (RUNS of each side per case, default 5; 21 for case 3)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
runs="${1:-5}"
build="$root/build-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLISTUPD_BENCH=ON >/dev/null
cmake --build "$build" -j8 --target listupd convert_gen floor timed >/dev/null
work="$(mktemp -d "${TMPDIR:-/tmp}/listupd-run-XXXXXX")"
trap 'rm -rf "$work"' EXIT
listupd="$build/listupd" floor="$build/bench/floor" timed="$build/bench/timed"

echo "generating the files areas in $work" >&2
"$build/bench/convert_gen" "$work/a200k" 200000 200000
"$build/bench/convert_gen" "$work/a50k" 50000 50000
# A list of 1,000 entries (its own area holds no files) against the 200,000 files of the first.
"$build/bench/convert_gen" "$work/a1k" 1000 0
rmdir "$work/a1k/files"
ln -s "$work/a200k/files" "$work/a1k/files"
"$build/bench/convert_gen" "$work/d200k" 200000 200000 dos
"$build/bench/convert_gen" "$work/d1k" 1000 0 dos
rmdir "$work/d1k/files"
ln -s "$work/d200k/files" "$work/d1k/files"

# median FILE COLUMN: the median of a column of numbers.
median() {
  sort -g -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# measure NAME COUNT MODE_A DIR_A CMD_A... -- MODE_B DIR_B CMD_B...: COUNT alternating runs of
# each side; leaves NAME.a and NAME.b with "seconds peak-KB" per run.
measure() {
  local name="$1" count="$2"
  shift 2
  local a=() b=()
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  : >"$work/$name.a"
  : >"$work/$name.b"
  for ((i = 0; i < count; i++)); do
    "$timed" "${a[@]}" >>"$work/$name.a" || true
    "$timed" "${b[@]}" >>"$work/$name.b" || true
  done
}

measure big "$runs" detached "$work/a200k" "$listupd" files.bbs new.bbs files -- \
  detached "$work/a200k" "$floor" files.bbs floor.bbs files
measure mid "$runs" detached "$work/a50k" "$listupd" files.bbs new.bbs files -- \
  detached "$work/a50k" "$floor" files.bbs floor.bbs files
measure nothing "$((runs < 21 ? 21 : runs))" detached "$work" "$listupd" -- \
  detached "$work" /bin/true
measure wide "$runs" detached "$work/a1k" "$listupd" files.bbs new.bbs files -- \
  detached "$work/a1k" "$floor" files.bbs floor.bbs files
measure wide_dos "$runs" detached "$work/d1k" "$listupd" files.bbs new.bbs files -- \
  detached "$work/d1k" "$floor" files.bbs floor.bbs files
measure wide_ls "$runs" detached "$work/a1k" /bin/ls -f files/ -- \
  detached "$work/a1k" "$floor" files.bbs floor.bbs files
measure pty "$runs" pty "$work/a50k" "$listupd" files.bbs new.bbs files -- \
  detached "$work/a50k" "$listupd" files.bbs new.bbs files

row() {  # row LABEL NAME COLUMN UNIT
  local a b
  a="$(median "$work/$2.a" "$3")"
  b="$(median "$work/$2.b" "$3")"
  awk -v l="$1" -v a="$a" -v b="$b" -v u="$4" \
    'BEGIN { f = (u == "KB") ? "%-46s %12.0f %12.0f %-3s %9.2f\n" : "%-46s %12.4f %12.4f %-3s %9.2f\n"
             printf f, l, a, b, u, (b > 0 ? a / b : 0) }'
}
printf '\n%-46s %12s %12s %-3s %9s\n' case listupd other unit ratio
row "1. 200,000 entries, 200,000 files vs floor" big 1 s
row "1. the same, peak memory" big 2 KB
row "2. 50,000 entries, 50,000 files vs floor" mid 1 s
row "3. no arguments vs /bin/true" nothing 1 s
row "4. 1,000 entries, 200,000 files vs floor" wide 1 s
row "4. the same, peak memory" wide 2 KB
row "4b. the same, names in DOS spelling vs floor" wide_dos 1 s
row "4c. ls -f of those 200,000 names vs floor" wide_ls 1 s
row "5. 50,000 entries, 80x25 pty vs no terminal" pty 1 s
awk -v list="$(stat -c %s "$work/a50k/new.bbs")" '{ v[NR] = $3 } END {
  printf "%-46s %12.0f %12.0f %-3s %9.2f\n", "5. bytes to the pty vs bytes of the new list", v[1],
    list, "B", (list > 0 ? v[1] / list : 0) }' "$work/pty.a"
echo "(medians of $runs alternating runs each, $((runs < 21 ? 21 : runs)) for case 3;" \
  "$(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'))"
