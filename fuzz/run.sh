#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for
# the given number of seconds (default 30), all at once. New inputs go to a
# scratch corpus; an input that makes a target fail is kept in
# fuzz/regressions/<input>/, where the test suite replays it.
#   fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(options booklist bookfile expr help keys refs dropfile)

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DKELD_FUZZ=ON \
  -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KELD_CMAKE_ARGS:-} \
  > /dev/null
cmake --build build-fuzz -j"$(nproc)" \
  --target $(printf 'fuzz_%s ' "${targets[@]}") > /dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t" "fuzz/regressions/$t"
  ./build-fuzz/fuzz_"$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -artifact_prefix="fuzz/regressions/$t/" \
    "$scratch/$t" "fuzz/corpus/$t" > "$scratch/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
bad=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$scratch/$t.log" | tail -1)
    echo "fuzz_$t: ${runs:-no summary}, no finding"
  else
    failed=1
    bad=$((bad + 1))
    echo "fuzz_$t: FAILED, input kept in fuzz/regressions/$t/:"
    grep -E 'ERROR|SUMMARY|runtime error' "$scratch/$t.log" | head -5
  fi
done
echo "fuzz: $(( ${#targets[@]} - bad )) passed, $bad failed"
exit $failed
