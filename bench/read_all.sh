#!/usr/bin/env bash
# read_all.sh -- the whole Bible read in one B command (ALL from 1:1,
# page length 0, door mode, screen output to /dev/null), with the
# transcript written to a file and without it. Prints the wall time of
# each run and the transcript's size; asserts nothing.
#
#   bench/read_all.sh            (uses build/keld and build/bible)
#   KELD_BUILD=build-x RUNS=9 bench/read_all.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELD_BUILD:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
keld=${KELD:-$build/keld}
bible=${KELD_BIBLE:-$build/bible}
runs=${RUNS:-5}
[ -x "$keld" ] || { echo "no program at $keld (build it first)" >&2; exit 1; }
[ -f "$bible/BOOK66.KJV" ] || { echo "no book files in $bible" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

keys=$'B\rALL\r1\r1\r\rQ\r'
now() { date +%s%N; }

# One run; prints its wall time in milliseconds.
run() {
  local t0 t1
  rm -f "$tmp/ALL.OUT"
  t0=$(now)
  printf '%s' "$keys" | (cd "$tmp" && BIBLE=$bible "$keld" /PAGE_LENGTH=0 \
    /NOCONSOLE "$@" /EXPERT >/dev/null)
  t1=$(now)
  echo $(( (t1 - t0) / 1000000 ))
}

report() {
  local label=$1; shift
  local times=() t
  for _ in $(seq "$runs"); do times+=("$(run "$@")"); done
  t=$(printf '%s\n' "${times[@]}" | sort -n)
  printf '%-34s min %5d ms  median %5d ms  max %5d ms  (%d runs)\n' "$label" \
    "$(echo "$t" | head -1)" "$(echo "$t" | sed -n "$(( (runs + 1) / 2 ))p")" \
    "$(echo "$t" | tail -1)" "$runs"
}

echo "keld: $keld"
echo "book files: $bible ($(cat "$bible"/BOOK*.KJV | wc -c) bytes)"
report "ALL 1:1, transcript on, no colour" /NOANSI /OUTPUT=ALL.OUT
out=$tmp/ALL.OUT
printf '  transcript: %d bytes, %d lines, %d verses\n' "$(wc -c <"$out")" \
  "$(wc -l <"$out")" "$(grep -c '^[0-9]*:[0-9]* ' "$out")"
report "ALL 1:1, transcript on, ANSI" /ANSI /OUTPUT=ALL.OUT
report "ALL 1:1, no transcript, no colour" /NOANSI /NOOUTPUT
