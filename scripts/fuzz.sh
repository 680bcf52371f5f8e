#!/usr/bin/env bash
# fuzz.sh -- builds the libFuzzer targets with clang and runs each for a while; a finding fails it
#
# Usage: scripts/fuzz.sh BUILD_DIR [SECONDS]   (SECONDS default 60; the targets run side by side)
# Each target starts from its seed corpus in tests/fuzz/corpus/<target> and
# keeps what it finds in BUILD_DIR/corpus/<target>; a crash, a failed check, a
# leak, a hang (-timeout) or too much memory leaves the input in
# BUILD_DIR/artifacts/<target>/ and the log in BUILD_DIR/logs/<target>.log.
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(mkdir -p "$1" && cd "$1" && pwd)"
seconds="${2:-60}"
targets=(picture loaders pack_readers pack_info)

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j"${FUZZ_JOBS:-6}" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build_dir/logs"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build_dir/corpus/$t" "$build_dir/artifacts/$t"
  "$build_dir/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$build_dir/artifacts/$t/" \
    "$build_dir/corpus/$t" "$source_dir/tests/fuzz/corpus/$t" >"$build_dir/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build_dir/logs/$t.log")
    last=$(grep -E '^#[0-9]+' "$build_dir/logs/$t.log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
    echo "fuzz $t: ${runs:-?} executions in ${seconds} s, ${last:-no coverage line}, no finding"
  else
    echo "fuzz $t: FINDING -- see $build_dir/logs/$t.log and $build_dir/artifacts/$t/" >&2
    grep -E 'ERROR|fuzz check failed|SUMMARY|Test unit written' "$build_dir/logs/$t.log" | head -5 >&2 || true
    failed=1
  fi
done
exit "$failed"
