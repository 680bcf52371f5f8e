#!/usr/bin/env bash
# window_fullscreen.sh -- Alt+Enter and --fullscreen under Xvfb, bare and with a window manager
# (openbox): full screen shows the whole picture centred, and back the window shows it as before
#
# Called by CTest with BUILD_DIR SOURCE_DIR. Skips (exit 77) when Xvfb is not installed or
# velmora.EXE was built without the window.
set -euo pipefail

BUILD_DIR=$(cd "$1" && pwd)
EXE="$BUILD_DIR/velmora.EXE"

source "$(dirname "$0")/lib/xvfb.bash"
skip_without_window window_fullscreen "$EXE"
for tool in xdotool xwininfo xprop ffmpeg openbox; do
  command -v "$tool" >/dev/null 2>&1 || { echo "window_fullscreen: $tool is missing (scripts/install-deps.sh)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
show_pid=""
stop() {
  if [ -n "$1" ]; then kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; fi
}
cleanup() {
  stop "$show_pid"
  stop "$wm_pid"
  stop "$xvfb_pid"
  if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); keep_screen; }
pass() { echo "ok: $*"; }

cp "$EXE" "$work/velmora.EXE"
cd "$work"

# 1440 x 960: the window opens at 1x (2x and a title bar do not fit), and full screen is 2x
# exactly, sharp, with 80 columns of black on either side.
readonly SCREEN_W=1440 SCREEN_H=960

start_screen() {   # [wm]
  stop "$wm_pid"; wm_pid=""
  start_xvfb "${SCREEN_W}x${SCREEN_H}" "$work"
  if [ "${1:-}" = wm ]; then
    openbox --sm-disable >openbox.log 2>&1 &
    wm_pid=$!
    # openbox names its check window on the root once it manages the screen.
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
      sleep 0.1
    done
  fi
}

# The whole screen as screen-N.png, for a failure to be looked at (KEEP_WORK=1 keeps it).
keep_screen() {
  ffmpeg -nostdin -hide_banner -loglevel error -f x11grab -draw_mouse 0 -video_size "${SCREEN_W}x${SCREEN_H}" \
    -i "$DISPLAY" -frames:v 1 "screen-$failures.png" || true
}

# "X Y W H" of window $1 on the screen (under a window manager, inside its frame).
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}

# The MD5 of the screen's rectangle X Y W H as RGB, scaled down by an integer factor ($5).
grab() {
  local filter="null"
  if [ "${5:-1}" != 1 ]; then filter="scale=iw/$5:ih/$5:flags=neighbor"; fi
  ffmpeg -nostdin -hide_banner -loglevel error -f x11grab -draw_mouse 0 -video_size "$3x$4" \
    -i "$DISPLAY+$1,$2" -frames:v 1 -vf "$filter" -pix_fmt rgb24 -f rawvideo - | md5sum | cut -d' ' -f1
}

# grab of a picture that has stopped changing: the held frame replaces the last one shown.
steady_grab() {
  local last="" now
  for _ in $(seq 25); do
    now=$(grab "$@")
    [ "$now" = "$last" ] && break
    last=$now
    sleep 0.3
  done
  echo "$now"
}

# Whether the columns left and right of the centred 2x picture are black.
borders_black() {
  local side=$(((SCREEN_W - 2 * 640) / 2)) x
  for x in 0 $((SCREEN_W - side)); do
    ffmpeg -nostdin -hide_banner -loglevel error -f x11grab -draw_mouse 0 -video_size "${side}x${SCREEN_H}" \
      -i "$DISPLAY+$x,0" -frames:v 1 -pix_fmt gray -f rawvideo - | od -An -tu1 -v | tr -s ' \n' '\n\n' \
      | awk 'NF && $1 > 0 { lit = 1 } END { exit lit }' || return 1
  done
}

# Polls until the window's geometry is "X Y W H" ($2), for up to 5 s.
wait_geometry() {
  for _ in $(seq 50); do
    [ "$(geometry "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# Polls until grab $1..$5 gives $6, for up to 5 s (the window presents at its next frame).
wait_picture() {
  local want=$6
  for _ in $(seq 25); do
    [ "$(grab "$1" "$2" "$3" "$4" "$5")" = "$want" ] && return 0
    sleep 0.2
  done
  return 1
}

# The machine holds its frame from 10 s of virtual time on (the ticker has started), so every
# view of it can be compared with every other.
start_show() {   # [extra options]
  ./velmora.EXE --speed=fast --keys=10:Pause "$@" 2>show.err &
  show_pid=$!
  wid=$(timeout 10 xdotool search --sync --onlyvisible --name '^velmora' | head -1)
  timeout 30 xdotool search --sync --name '^velmora \(paused\)$' >/dev/null
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
}

end_show() {   # what
  xdotool key space   # resumes
  sleep 0.3
  xdotool key space   # ends the ticker
  local code=0
  wait "$show_pid" || code=$?
  show_pid=""
  [ "$code" = 0 ] && pass "$1: the show ends with exit code 0" || { fail "$1: exit code $code"; cat show.err; }
}

held=""   # the held frame at 1x, from the first window
full_screen="0 0 $SCREEN_W $SCREEN_H"
for manager in bare wm; do
  what="$manager"; [ "$manager" = wm ] && what="openbox"
  start_screen "$manager"

  start_show
  read -r x y w h < <(geometry "$wid")
  windowed="$x $y $w $h"
  [ "$w x $h" = "640 x 480" ] || fail "$what: the window opened at ${w}x${h}, expected 640x480"
  at_1x=$(steady_grab "$x" "$y" 640 480)
  if [ -z "$held" ]; then held=$at_1x; fi
  [ "$at_1x" = "$held" ] || fail "$what: the window at 1x shows another frame than the first window did"

  xdotool key alt+Return
  if wait_geometry "$wid" "$full_screen"; then
    pass "$what: Alt+Enter: the window covers the screen"
  else
    fail "$what: Alt+Enter: the window is at $(geometry "$wid"), expected $full_screen"
  fi
  side=$(((SCREEN_W - 2 * 640) / 2))
  if wait_picture "$side" 0 1280 960 2 "$held" && borders_black; then
    pass "$what: full screen shows the whole picture at 2x, centred between black borders"
  else
    fail "$what: full screen does not show the whole picture centred"
  fi

  xdotool key alt+Return
  if wait_geometry "$wid" "$windowed"; then
    pass "$what: Alt+Enter again: the window is back where it was, at its size"
  else
    fail "$what: Alt+Enter again: the window is at $(geometry "$wid"), expected $windowed"
  fi
  if wait_picture "$x" "$y" 640 480 1 "$held"; then
    pass "$what: back in the window, the picture is whole again"
  else
    fail "$what: back in the window, the picture differs from before full screen"
  fi
  end_show "$what, Alt+Enter twice"

  # --fullscreen: full screen from the first frame, and Alt+Enter leaves it for a window.
  start_show --fullscreen
  if wait_geometry "$wid" "$full_screen" && wait_picture "$side" 0 1280 960 2 "$held" && borders_black; then
    pass "$what: --fullscreen shows the whole picture centred"
  else
    fail "$what: --fullscreen: window at $(geometry "$wid"), picture not whole and centred"
  fi
  xdotool key alt+Return
  read -r x y w h < <(geometry "$wid")
  for _ in $(seq 50); do
    read -r x y w h < <(geometry "$wid")
    [ "$w x $h" = "640 x 480" ] && break
    sleep 0.1
  done
  if [ "$w x $h" = "640 x 480" ] && wait_picture "$x" "$y" 640 480 1 "$held"; then
    pass "$what: Alt+Enter after --fullscreen gives a 640 x 480 window with the whole picture"
  else
    fail "$what: Alt+Enter after --fullscreen: window ${w}x${h} at $x,$y"
  fi
  end_show "$what, --fullscreen"
done

[ "$failures" = 0 ] || { echo "window_fullscreen: $failures failure(s)"; exit 1; }
echo "window_fullscreen: all passed"
