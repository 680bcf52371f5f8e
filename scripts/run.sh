#!/usr/bin/env bash
# run.sh BUILD_DIR -- starts the show from the directory of its executable.
# With a display it runs in a window. Without one (or when the window cannot
# open) it runs headless, presses a key after one full run of the message (the
# times from velmora-pack --info, beside the executable) and
# records the show as velmora.mp4 beside the executable (velmora.gif when
# ffmpeg is missing).
set -euo pipefail
cd "$1"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  rc=0
  ./velmora.EXE --display=window || rc=$?
  [ "$rc" -ne 69 ] && exit "$rc"   # 69: no window could be opened
  echo "run.sh: recording the show headless instead" >&2
fi

# The virtual time, in seconds, of a key just after the message has run once.
# velmora-pack --info gives the fade-in's length and one run of the message,
# computed by the show's own code; to them come the start before the fade-in
# (the loaders and the picture's decode, 0.05 to 0.35 s) and a quarter second.
key_time() {
  local line fade run
  line=$(./velmora-pack --info "$1" 2>/dev/null | grep '^run time ') || true
  if [[ ! $line =~ fade-in\ ([0-9]+)\.([0-9]{3})\ s.*message\ ([0-9]+)\.([0-9]{3})\ s ]]; then
    echo 275   # no velmora-pack beside the show: the longest message there can be, 1959 characters, runs 261 s
    return
  fi
  fade=$((10#${BASH_REMATCH[1]} * 1000 + 10#${BASH_REMATCH[2]}))
  run=$((10#${BASH_REMATCH[3]} * 1000 + 10#${BASH_REMATCH[4]}))
  local ms=$((fade + run + 500))
  printf '%d.%03d\n' $((ms / 1000)) $((ms % 1000))
}

if command -v ffmpeg >/dev/null 2>&1; then out=velmora.mp4; else out=velmora.gif; fi
keys="$(key_time velmora.EXE):Space"
echo "run.sh: no display: recording the show headless, a key at ${keys%%:*} s" >&2
rc=0
./velmora.EXE --display=headless --keys="$keys" --record="$out" || rc=$?
[ "$rc" -ne 0 ] && exit "$rc"
echo "The show is recorded in $(pwd)/$out"
