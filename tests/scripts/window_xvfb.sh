#!/usr/bin/env bash
# window_xvfb.sh -- the show in a window under Xvfb: a key ends it, the window shows the machine's
# frames pixel for pixel, its screenshots match the headless machine's, closing it powers off
#
# Called by CTest with BUILD_DIR SOURCE_DIR. Skips (exit 77) when Xvfb is not installed or
# velmora.EXE was built without the window.
set -euo pipefail

BUILD_DIR=$(cd "$1" && pwd)
EXE="$BUILD_DIR/velmora.EXE"

source "$(dirname "$0")/lib/xvfb.bash"
skip_without_window window_xvfb "$EXE"
for tool in xdotool ffmpeg cc; do
  command -v "$tool" >/dev/null 2>&1 || { echo "window_xvfb: $tool is missing (scripts/install-deps.sh)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
show_pid=""
cleanup() {
  [ -n "$show_pid" ] && kill "$show_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The window's id, position and size ("ID X Y W H") once it is mapped.
find_window() {
  local id geometry
  id=$(timeout 10 xdotool search --sync --onlyvisible --name '^velmora$' | head -1)
  geometry=$(xdotool getwindowgeometry "$id")
  local pos size
  pos=$(echo "$geometry" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
  size=$(echo "$geometry" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
  echo "$id $pos $size"
}

# What a window manager's close button sends: WM_DELETE_WINDOW.
cat >"$work/close_window.c" <<'EOF'
#include <X11/Xlib.h>
#include <stdlib.h>
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    Display* display = XOpenDisplay(NULL);
    if (!display) return 2;
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)strtoul(argv[1], NULL, 0);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
    return 0;
}
EOF
cc -o "$work/close_window" "$work/close_window.c" -lX11

cp "$EXE" "$work/velmora.EXE"
cd "$work"

calc() { awk "BEGIN { printf \"%.4f\", $1 }"; }
seconds_since() { calc "$(date +%s.%N) - $1"; }

# --- 1x: a screen with no room for 2x -----------------------------------------
start_xvfb 1024x768 "$work"

started=$(date +%s.%N)
./velmora.EXE --screenshot=10:window10.png 2>show.err &
show_pid=$!
read -r wid wx wy ww wh < <(find_window)
[ "$ww x $wh" = "640 x 480" ] && pass "the window opens at 1x (640 x 480) where 2x does not fit" \
  || fail "window size ${ww}x${wh} on a 1024 x 768 screen, expected 640x480"

# The ticker runs from about 10 s of virtual time on: take what the screen shows then.
while [ "$(calc "$(seconds_since "$started") < 10.5")" = "1.0000" ]; do sleep 0.1; done
captured_at=$(seconds_since "$started")
ffmpeg -nostdin -hide_banner -loglevel error -f x11grab -draw_mouse 0 -video_size 640x480 -i "$DISPLAY+$wx,$wy" \
  -frames:v 1 -pix_fmt rgb24 -f framemd5 window_capture.md5

xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --window "$wid" ctrl+F5
for _ in $(seq 50); do
  ls velmora-*.png >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool key --window "$wid" space

if wait "$show_pid"; then code=0; else code=$?; fi
show_pid=""
[ "$code" = 0 ] && pass "a key press in the window ends the show, exit code 0" \
  || { fail "exit code $code after a key in the window"; cat show.err; }

# Ctrl+F5: a PNG at the frame's own size, named on stderr.
shot=$(ls velmora-*.png 2>/dev/null | head -1 || true)
if [ -z "$shot" ]; then
  fail "Ctrl+F5 wrote no velmora-*.png"
else
  [[ "$shot" =~ ^velmora-[0-9]{8}-[0-9]{6}\.png$ ]] && pass "Ctrl+F5 screenshot named $shot" \
    || fail "screenshot name $shot"
  size=$(od -An -tu1 -j16 -N8 "$shot" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$size" = "640x480" ] && pass "the Ctrl+F5 screenshot is 640 x 480" || fail "Ctrl+F5 screenshot is $size"
  grep -qx "velmora.EXE: screenshot $shot" show.err && pass "stderr names the screenshot" \
    || { fail "no stderr line naming $shot"; cat show.err; }
fi

# The final echo is the headless machine's for the same show (its text screen is blank).
./velmora.EXE --display=headless --keys=14:Space 2>headless.err >/dev/null
grep -v "^velmora.EXE: screenshot " show.err >window_echo.err || true
cmp -s window_echo.err headless.err && pass "the text echo after the window closes is the headless one" \
  || { fail "text echo differs from the headless run"; diff window_echo.err headless.err || true; }

# --screenshot in the window (before any key) equals the headless one byte for byte.
./velmora.EXE --display=headless --screenshot=10:headless10.png --until=10.5 2>/dev/null || true
cmp -s window10.png headless10.png && pass "--screenshot=10 in the window equals the headless screenshot" \
  || fail "--screenshot=10 differs between the window and headless"

# Whether the capture in framemd5 file $2, taken $1 s after the start, is one of the
# machine's frames exactly: the frame shown at some moment near it, each retrace
# sampled twice over. The window draws only the rows that change: a row it missed
# leaves a picture that is no frame at all.
is_machine_frame() {
  local shots=() from i capture
  rm -f near*.png headless_frames.md5
  from=$(calc "$1 - 2.0")
  for i in $(seq 0 299); do
    shots+=("--screenshot=$(calc "$from + $i / 120"):near$(printf '%03d' "$i").png")
  done
  ./velmora.EXE --display=headless --until="$(calc "$1 + 1")" "${shots[@]}" 2>/dev/null || true
  ffmpeg -nostdin -hide_banner -loglevel error -i near%03d.png -pix_fmt rgb24 -f framemd5 headless_frames.md5
  capture=$(grep -v '^#' "$2" | awk -F, '{gsub(/ /,"",$6); print $6}')
  grep -v '^#' headless_frames.md5 | awk -F, '{gsub(/ /,"",$6); print $6}' | grep -qx "$capture"
}
is_machine_frame "$captured_at" window_capture.md5 && pass "the window at 1x shows a machine frame pixel for pixel" \
  || fail "the window's picture at ${captured_at}s matches no headless frame near that time"

# --- 2x, closing the window, fullscreen -----------------------------------------
start_xvfb 1600x1200 "$work"

./velmora.EXE --card=novbe 2>novbe.err && code=0 || code=$?
[ "$code" = 0 ] && grep -qx "NO VESA-BIOS available" novbe.err \
  && pass "the text screen is echoed when the window closes" \
  || { fail "novbe in a window: exit $code"; cat novbe.err; }

started=$(date +%s.%N)
./velmora.EXE --until=60 2>close.err &
show_pid=$!
read -r wid wx wy ww wh < <(find_window)
[ "$ww x $wh" = "1280 x 960" ] && pass "the window opens at 2x where the screen has room" \
  || fail "window size ${ww}x${wh} on a 1600 x 1200 screen, expected 1280x960"
# At 2x each pixel is a 2 x 2 block: one of each, taken back to 1x, is a machine frame.
while [ "$(calc "$(seconds_since "$started") < 10.5")" = "1.0000" ]; do sleep 0.1; done
captured_at=$(seconds_since "$started")
ffmpeg -nostdin -hide_banner -loglevel error -f x11grab -draw_mouse 0 -video_size 1280x960 -i "$DISPLAY+$wx,$wy" \
  -frames:v 1 -vf scale=640:480:flags=neighbor -pix_fmt rgb24 -f framemd5 window_capture_2x.md5
is_machine_frame "$captured_at" window_capture_2x.md5 && pass "the window at 2x shows a machine frame in 2 x 2 blocks" \
  || fail "the window's 2x picture at ${captured_at}s matches no headless frame near that time"
./close_window "$wid"
if wait "$show_pid"; then code=0; else code=$?; fi
show_pid=""
[ "$code" = 130 ] && [ "$(wc -l <close.err)" = 1 ] && grep -q "window was closed" close.err \
  && pass "closing the window powers off: one line, exit code 130" \
  || { fail "closing the window: exit $code"; cat close.err; }

# Ctrl+C at the terminal reaches the command line, not SDL: the interrupt's own line.
./velmora.EXE --until=60 2>interrupt.err &
show_pid=$!
find_window >/dev/null
kill -INT "$show_pid"
if wait "$show_pid"; then code=0; else code=$?; fi
show_pid=""
[ "$code" = 130 ] && [ "$(wc -l <interrupt.err)" = 1 ] && grep -q "interrupted" interrupt.err \
  && pass "Ctrl+C at the terminal powers off the windowed machine: one line, exit code 130" \
  || { fail "SIGINT to the windowed machine: exit $code"; cat interrupt.err; }

# --- no display -------------------------------------------------------------------
env -u DISPLAY -u WAYLAND_DISPLAY ./velmora.EXE --display=window 2>nodisplay.err && code=0 || code=$?
[ "$code" = 69 ] && [ "$(wc -l <nodisplay.err)" = 1 ] \
  && pass "--display=window without a display: one line, exit code 69" \
  || { fail "--display=window without a display: exit $code"; cat nodisplay.err; }
env -u DISPLAY -u WAYLAND_DISPLAY ./velmora.EXE H 2>nodisplay_h.err && code=0 || code=$?
[ "$code" = 0 ] && [ "$(wc -l <nodisplay_h.err)" = 1 ] && grep -q "DISPLAY nor WAYLAND_DISPLAY.*running headless.*--record=show.mp4" nodisplay_h.err \
  && pass "without a display the default is headless, with one line saying so" \
  || { fail "H without a display: exit $code"; cat nodisplay_h.err; }
# A display that refuses: the same line, with SDL's reason.
env -u WAYLAND_DISPLAY DISPLAY=:4242 ./velmora.EXE H 2>refused_h.err && code=0 || code=$?
[ "$code" = 0 ] && [ "$(wc -l <refused_h.err)" = 1 ] && grep -q "no display to open a window on (.*): running headless" refused_h.err \
  && pass "a display that refuses: headless, with one line saying why" \
  || { fail "H with a refusing display: exit $code"; cat refused_h.err; }
# Asked for headless: nothing to say.
env -u DISPLAY -u WAYLAND_DISPLAY ./velmora.EXE --display=headless H 2>headless_h.err && code=0 || code=$?
[ "$code" = 0 ] && [ ! -s headless_h.err ] && pass "--display=headless without a display: quietly" \
  || { fail "--display=headless H: exit $code"; cat headless_h.err; }

[ "$failures" = 0 ] || { echo "window_xvfb: $failures failure(s)"; exit 1; }
echo "window_xvfb: all passed"
