#!/usr/bin/env bash
# window_report.sh -- the window's figures: frame pacing over 20 s of ticker, host CPU against a
# bare SDL loop presenting at the same rate, and the time from start to the first frame on screen
#
# Usage: tools/window_report.sh [BUILD_DIR]  (a Release build with velmora_bench; default build)
# Uses the display in DISPLAY, or starts Xvfb (1600 x 1200, so the window opens at 2x) without one.
set -euo pipefail

BUILD_DIR=$(cd "${1:-build}" && pwd)
bench="$BUILD_DIR/velmora_bench"
exe="$BUILD_DIR/velmora.EXE"
[ -x "$bench" ] && [ -x "$exe" ] || { echo "window_report: build velmora and velmora_bench in $BUILD_DIR first" >&2; exit 1; }

xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
if [ -z "${DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "window_report: no DISPLAY and no Xvfb" >&2; exit 1; }
  fifo=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$fifo" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$fifo")"
  rm -f "$fifo"
  echo "display: Xvfb $DISPLAY, 1600x1200x24"
else
  echo "display: $DISPLAY"
fi

# The show for 31 s of virtual time in a window (pacing and CPU over 11 s to 31 s, the
# ticker), then the bare loop for 20 s.
"$bench" --benchmark_filter=BM_WindowTicker --benchmark_counters_tabular=true

# Process start: from exec to exit of a run that only parses its options (dynamic loading
# of SDL and its libraries included), the part of the start the benchmark does not see.
times=()
for _ in $(seq 11); do
  start=$(date +%s%N)
  "$exe" --version >/dev/null
  times+=($(( ($(date +%s%N) - start) / 1000 )))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 6p)
echo "process start and exit (velmora.EXE --version, median of 11): $((median / 1000)).$(( (median % 1000) / 100 )) ms"
