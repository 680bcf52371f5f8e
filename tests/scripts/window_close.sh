#!/usr/bin/env bash
# window_close.sh BUILD_DIR SOURCE_DIR -- the window closes cleanly although SDL's last wake-up
# event reaches the X server after the window is gone; any other X error still ends the program
#
# late_request.so (built beside velmora.EXE from late_request.c) makes the server take a request
# on SDL's second connection after the window's destruction, as it may when the two race.
# Skips (77) without the window, Xvfb or the library.
set -euo pipefail

BUILD_DIR=$(cd "$1" && pwd)
EXE="$BUILD_DIR/velmora.EXE"
LATE="$BUILD_DIR/late_request.so"

source "$(dirname "$0")/lib/xvfb.bash"
skip_without_window window_close "$EXE"
if [ ! -f "$LATE" ]; then
  echo "window_close: skipped: $LATE was not built (no X11 headers)"
  exit 77
fi

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

start_xvfb 1024x768 "$work"

# The library comes before the sanitizer's run time in an ASan build: allowed here.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

failures=0
# request  expected exit  what standard error must (+) or must not (-) hold
while read -r request expected pattern; do
  code=0
  LD_PRELOAD="$LATE" VELMORA_LATE_REQUEST=$request timeout 120 "$EXE" --display=window --speed=fast \
    --keys=10.5:Space 2>err.txt || code=$?
  case $pattern in
    -*) if grep -q -- "${pattern#-}" err.txt; then ok=0; else ok=1; fi ;;
    +*) if grep -q -- "${pattern#+}" err.txt; then ok=1; else ok=0; fi ;;
  esac
  if { [ "$expected" = 0 ] && [ "$code" = 0 ]; } || { [ "$expected" != 0 ] && [ "$code" != 0 ]; }; then :; else ok=0; fi
  if [ "$ok" = 1 ]; then
    echo "ok: a late $request request: exit $code"
  else
    echo "FAIL: a late $request request: exit $code (expected ${expected/1/not 0}), standard error:"
    cat err.txt
    failures=$((failures + 1))
  fi
done <<'ROWS'
send 0 -X Error
map  1 +X_MapWindow
ROWS

[ "$failures" = 0 ] || { echo "window_close: $failures failure(s)"; exit 1; }
echo "window_close: all passed"
