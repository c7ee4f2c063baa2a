#!/usr/bin/env bash
# The whole run against its floor: listupd (Release build) beside bench/floor.cpp, a program
# that does the least a run must do (read the list, one stat per entry by exact name, write the
# new list and write it again to standard error), and beside /bin/true for a run that does
# nothing. Runs alternate (listupd, other, listupd, other...) and the table shows medians:
#   1. 200,000 entries over 200,000 files, no terminal (a new session: the transcript goes to
#      standard error, which is /dev/null): time and peak memory;
#      1,000,000 entries over 1,000,000 files, likewise (BIG_RUNS runs), and its time per
#      entry against that of the 200,000-entry run (1.00 is linear);
#   2. 50,000 entries over 50,000 files, likewise;
#   3. listupd without arguments against /bin/true;
#   4. 1,000 entries over a directory of 200,000 files: time and peak memory;
#   5. the 50,000-entry run on an 80x25 pseudo-terminal (drained, the cursor query answered)
#      against the same run without a terminal, and the bytes sent to the terminal per byte of
#      the new list;
#   6. a nightly batch over 20 areas of 2,000 entries and files each: one listupd run with a
#      control file of the 20 jobs, and 20 listupd runs one after another, each against 20
#      runs of the floor one after another.
# Beside case 4, for what bounds it: the same 1,000 entries over 200,000 files whose names are
# as DOS writes them (upper case, every listed file there: each lookup is one stat, no listing),
# reading the names of the mixed-case directory at all (ls -f), against the same floor; and the
# mixed-case case against its fair floor, bench/listing_floor.cpp, which reads the directory
# once with getdents64, looks each name up in a hash table of the names folded to one case and
# stats a hit by its own spelling. A name that is not in its DOS spelling, or not there, can be
# told apart from one in another case only by reading the directory once.
# Usage: bench/run_bench.sh [RUNS]   (RUNS of each side per case, default 5; 21 for case 3;
#        BIG_RUNS=N in the environment for the 1,000,000-entry case, default 3, 0 skips it;
#        the areas are made under TMPDIR, default /tmp: a directory on the way that other
#        programs keep changing is read again by listupd as it changes, so a quiet one gives
#        the figures of the work itself)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
runs="${1:-5}"
big_runs="${BIG_RUNS:-3}"
build="$root/build-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLISTUPD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target listupd convert_gen floor listing_floor timed \
  >/dev/null
work="$(mktemp -d "${TMPDIR:-/tmp}/listupd-run-XXXXXX")"
trap 'rm -rf "$work"' EXIT
listupd="$build/listupd" floor="$build/bench/floor" timed="$build/bench/timed"
listing_floor="$build/bench/listing_floor"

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
if ((big_runs > 0)); then "$build/bench/convert_gen" "$work/a1m" 1000000 1000000; fi
# The batch: 20 areas, a control file of their jobs, and the same jobs as separate runs.
mkdir "$work/batch"
: >"$work/batch/jobs.ctl"
batch_listupd=() batch_floor=()
for i in $(seq -w 1 20); do
  "$build/bench/convert_gen" "$work/batch/b$i" 2000 2000
  echo "b$i/files.bbs b$i/new.bbs b$i/files" >>"$work/batch/jobs.ctl"
  batch_listupd+=("$listupd" "b$i/files.bbs" "b$i/new.bbs" "b$i/files" +)
  batch_floor+=("$floor" "b$i/files.bbs" "b$i/floor.bbs" "b$i/files" +)
done
unset 'batch_listupd[-1]' 'batch_floor[-1]'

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
if ((big_runs > 0)); then
  measure huge "$big_runs" detached "$work/a1m" "$listupd" files.bbs new.bbs files -- \
    detached "$work/a1m" "$floor" files.bbs floor.bbs files
  rm -rf "$work/a1m"  # 1,000,000 files: not kept for the rest of the run
fi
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
measure wide_fair "$runs" detached "$work/a1k" "$listupd" files.bbs new.bbs files -- \
  detached "$work/a1k" "$listing_floor" files.bbs floor.bbs files
measure pty "$runs" pty "$work/a50k" "$listupd" files.bbs new.bbs files -- \
  detached "$work/a50k" "$listupd" files.bbs new.bbs files
measure batch "$runs" detached "$work/batch" "$listupd" jobs.ctl -- \
  detached "$work/batch" "${batch_floor[@]}"
measure batch_runs "$runs" detached "$work/batch" "${batch_listupd[@]}" -- \
  detached "$work/batch" "${batch_floor[@]}"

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
if ((big_runs > 0)); then
  row "1. 1,000,000 entries, 1,000,000 files vs floor" huge 1 s
  row "1. the same, peak memory" huge 2 KB
  # seconds for 1,000,000 entries are microseconds per entry
  awk -v a="$(median "$work/huge.a" 1)" -v b="$(median "$work/big.a" 1)" \
    'BEGIN { printf "%-46s %12.4f %12.4f %-3s %9.2f\n", "1. listupd per entry: 1,000,000 vs 200,000",
             a, b * 5, "us", (b > 0 ? (a / 5) / b : 0) }'
fi
row "2. 50,000 entries, 50,000 files vs floor" mid 1 s
row "3. no arguments vs /bin/true" nothing 1 s
row "4. 1,000 entries, 200,000 files vs floor" wide 1 s
row "4. the same, peak memory" wide 2 KB
row "4b. the same, names in DOS spelling vs floor" wide_dos 1 s
row "4c. ls -f of those 200,000 names vs floor" wide_ls 1 s
row "4d. 1,000 entries, 200,000 files vs fair floor" wide_fair 1 s
row "5. 50,000 entries, 80x25 pty vs no terminal" pty 1 s
awk -v list="$(stat -c %s "$work/a50k/new.bbs")" '{ v[NR] = $3 } END {
  printf "%-46s %12.0f %12.0f %-3s %9.2f\n", "5. bytes to the pty vs bytes of the new list", v[1],
    list, "B", (list > 0 ? v[1] / list : 0) }' "$work/pty.a"
row "6. 20 areas of 2,000: control file vs 20 floors" batch 1 s
row "6. 20 areas of 2,000: 20 runs vs 20 floors" batch_runs 1 s
echo "(medians of $runs alternating runs each, $((runs < 21 ? 21 : runs)) for case 3," \
  "$big_runs for 1,000,000 entries; $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'))"
