#!/usr/bin/env bash
# run.sh BUILD_DIR -- starts the show from the directory of its executable.
# With a display it runs in a window. Without one (or when the window cannot
# open) it runs headless, presses a key after one full run of the message and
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
# The ticker starts when the fade-in ends (256 palette entries, one every two
# frames: about 8.6 s) and runs MessageLength x 8 frames at 60000/1001 Hz;
# the key comes a quarter second after that, as the message starts again.
# MessageLength follows from the message section: 40 spaces of lead-in, the
# 765 bytes with each CR and the byte after it as five spaces, a final Ctrl-Z
# dropped, 5 spaces of tail. The section's place is in the executable's base
# mark: the tag, then the base and the packed flag (32-bit little-endian).
key_time() {
  local file=$1 size base="" packed mark
  size=$(stat -c %s "$file")
  for mark in $(grep -obUa 'VELMORA:BASE:v1' "$file" | cut -d: -f1); do
    read -r base packed < <(od -An -tu4 -j $((mark + 16)) -N 8 "$file")
    [ "$packed" = 1 ] && [ $((base + 6653)) -lt "$size" ] && break
    base=""
  done
  if [ -z "$base" ]; then
    echo 275   # the longest message there can be, 1959 bytes, runs 261 s
    return
  fi
  local -a bytes
  read -r -a bytes < <(od -An -tu1 -v -w765 -j $((base + 5888)) -N 765 "$file")
  local i=0 line_ends=0 last_kept=0
  while [ $i -lt 765 ]; do
    if [ $((bytes[i] ^ 255)) -eq 13 ]; then
      line_ends=$((line_ends + 1)); i=$((i + 2))
    else
      [ $i -eq 764 ] && last_kept=1
      i=$((i + 1))
    fi
  done
  local length=$((810 + 3 * line_ends))
  [ $last_kept -eq 1 ] && [ $((bytes[764] ^ 255)) -eq 26 ] && length=$((length - 1))
  local ms=$((8600 + length * 8 * 1001 / 60 + 250))
  printf '%d.%03d\n' $((ms / 1000)) $((ms % 1000))
}

if command -v ffmpeg >/dev/null 2>&1; then out=velmora.mp4; else out=velmora.gif; fi
keys="$(key_time velmora.EXE):Space"
echo "run.sh: no display: recording the show headless, a key at ${keys%%:*} s" >&2
rc=0
./velmora.EXE --display=headless --keys="$keys" --record="$out" || rc=$?
[ "$rc" -ne 0 ] && exit "$rc"
echo "The show is recorded in $(pwd)/$out"
