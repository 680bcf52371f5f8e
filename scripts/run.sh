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

# The virtual time, in seconds, of a key a quarter second after the message
# has run once: velmora-pack --info starts the show on a virtual PC of its own
# and gives when the ticker starts, and how long one run of the message takes.
# For a picture the decoder stops at it gives only the fade-in: the start
# before it (the loaders and the decode) then gets half a second.
key_time() {
  local report start run
  report=$(./velmora-pack --info "$1" 2>/dev/null) || true
  if [[ ! $report =~ fade-in\ ([0-9]+)\.([0-9]{3})\ s.*message\ ([0-9]+)\.([0-9]{3})\ s ]]; then
    echo 275   # no velmora-pack beside the show: the longest message there can be, 1959 characters, runs 261 s
    return
  fi
  start=$((10#${BASH_REMATCH[1]} * 1000 + 10#${BASH_REMATCH[2]} + 500))
  run=$((10#${BASH_REMATCH[3]} * 1000 + 10#${BASH_REMATCH[4]}))
  if [[ $report =~ ticker\ +starts\ ([0-9]+)\.([0-9]{3})\ s ]]; then
    start=$((10#${BASH_REMATCH[1]} * 1000 + 10#${BASH_REMATCH[2]}))
  fi
  local ms=$((start + run + 250))
  printf '%d.%03d\n' $((ms / 1000)) $((ms % 1000))
}

if command -v ffmpeg >/dev/null 2>&1; then out=velmora.mp4; else out=velmora.gif; fi
keys="$(key_time velmora.EXE):Space"
echo "run.sh: no display: recording the show headless, a key at ${keys%%:*} s" >&2
rc=0
./velmora.EXE --display=headless --keys="$keys" --record="$out" || rc=$?
[ "$rc" -ne 0 ] && exit "$rc"
echo "The show is recorded in $(pwd)/$out"
