# xvfb.bash -- sourced by the window scripts: their skips, and an X server of their own
#
# Not a test itself (CTest runs tests/scripts/*.sh only).

# skip_without_window NAME EXE: exits 77 (skipped) when EXE was built
# without the window or Xvfb is not installed.
skip_without_window() {
  if "$2" --version | grep -q "^window support: not built in"; then
    echo "$1: skipped: velmora.EXE was built without window support (SDL2)"
    exit 77
  fi
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "$1: skipped: Xvfb is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
}

# start_xvfb WxH DIR: a 24-bit screen of that size, on a display number of
# its own (its log and number in DIR); sets xvfb_pid and DISPLAY. The one
# started before is stopped first.
start_xvfb() {
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -f "$2/display"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$2/display" 2>"$2/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$2/display" ] && break
    sleep 0.1
  done
  [ -s "$2/display" ] || { echo "Xvfb did not start:"; cat "$2/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -1 "$2/display")"
}
