#!/usr/bin/env bash
# hold_loop.sh BUILD_DIR SOURCE_DIR -- the Pause key, --loop and --end-keys from the command line:
# a held show gives the frames, dumps and exit code of one never held; a looping show plays the
# same rounds; in a window under Xvfb, keys outside --end-keys do not end the show, Esc does,
# Pause holds it (the title says so), and a looping show goes on until it is powered off.
set -uo pipefail

build=$(cd "$1" && pwd)
work=$(mktemp -d)
show_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$show_pid" ] && kill "$show_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp "$build/velmora.EXE" "$work/velmora.EXE"
cd "$work" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
calc() { awk "BEGIN { printf \"%.9f\", $1 }"; }
holds() { awk "BEGIN { exit !($1) }"; }

# Frames and state at moments of every part of the show: the decode (2 s), the fade-in (5),
# the ticker (12, 19.9), right after the key (20.1), the fade-out (24), the end.
captures() {
  local dir=$1 offset=${2:-0} t
  mkdir -p "$dir"
  for t in 2 5 12 19.9 20.1 24; do
    echo "--screenshot=$(calc "$offset + $t"):$dir/at$t.png" "--dump=$(calc "$offset + $t"):$dir/dump$t"
  done
}

# A run's files: every screenshot and dump file, and the exit code.
run_show() {
  local dir=$1
  shift
  ./velmora.EXE --display=headless "$@" $(captures "$dir") --screenshot=end:"$dir/end.png" \
    --dump=end:"$dir/dump-end" >"$dir.out" 2>"$dir.err"
  echo $? >"$dir/exit_code"
}

# --- the Pause key, headless ------------------------------------------------------------------
run_show plain --keys=20:Space
[ "$(cat plain/exit_code)" = 0 ] && [ -s plain/end.png ] && grep -q '"exit_code": 0' plain/dump-end/state.json \
  || fail "the show without a pause: exit $(cat plain/exit_code), $(head -c 300 plain.err)"

# Each row: a key list with Pauses and their resuming keys, which together do nothing.
held_cases=(
  "3:Pause,3.5:x,20:Space"        # held in the decode, resumed by a key that would end it
  "12:Pause,15:Space,20:Space"    # held in the ticker, resumed by a key that would end it
  "5:Pause,5:Pause,20:Space"      # Pause resumes too
  "20:Space,20:Pause,30:Esc"      # at the time of the ending key, resumed by Esc
  "19.9:Pause,19.95:Esc,24:Pause,24:Space,20:Space"   # two holds, on a screenshot's and a dump's times
)
for keys in "${held_cases[@]}"; do
  rm -rf held
  run_show held --keys="$keys"
  if diff -r plain held >/dev/null && cmp -s plain.err held.err; then
    pass "--keys=$keys: the frames, dumps and exit code of the show never held"
  else
    fail "--keys=$keys differs from the show never held: $(diff -rq plain held | head -3)"
  fi
done

# Headless, nothing could resume a last Pause: refused before the show starts.
./velmora.EXE --display=headless --keys=5:Pause,3:Space --screenshot=1:never.png >refused.out 2>refused.err
rc=$?
[ "$rc" = 64 ] && [ "$(wc -l <refused.err)" = 1 ] && grep -q "Pause at 5.000 s" refused.err && [ ! -e never.png ] \
  && pass "a Pause with no key after it is refused headless: one line, exit code 64" \
  || fail "an unresumed Pause: exit $rc, $(cat refused.err)"

# At real speed the hold lasts as long as the host waits: here the 2 s between the two keys.
mkdir -p real fast
start=$(date +%s.%N)
./velmora.EXE --display=headless --speed=real --keys=0.5:Pause,2.5:x --until=1.5 --dump=end:real 2>/dev/null
wall=$(calc "$(date +%s.%N) - $start")
./velmora.EXE --display=headless --until=1.5 --dump=end:fast 2>/dev/null
if diff -r fast real >/dev/null && holds "$wall >= 3.5 && $wall < 6"; then
  pass "at real speed a 2 s hold adds 2 s of wall time ($wall s for 1.5 s of show) and nothing else"
else
  fail "real speed hold: $wall s of wall time, dumps $(diff -rq fast real | head -2)"
fi

# --- --loop, headless ---------------------------------------------------------------------------
# Each round is the show, then a second of its last screen; the virtual time goes on through them.
round=$(sed -n 's/.*"time_ms": \([0-9.]*\).*/\1/p' plain/dump-end/state.json)
round_s=$(calc "$round / 1000 + 1")
./velmora.EXE --display=headless --loop --keys=20:Space --until="$(calc "2 * $round_s + 3")" \
  $(captures round1) $(captures round2 "$round_s") $(captures round3 "$(calc "2 * $round_s")") \
  --dump="$(calc "$round / 1000 + 0.5")":between --dump=end:loop-end >loop.out 2>loop.err
rc=$?
[ "$rc" = 124 ] && grep -q "powered off at" loop.err || fail "--loop --until: exit $rc, $(cat loop.err)"
# The state files differ in their time only.
for dir in round1 round2 round3; do
  for state in "$dir"/dump*/state.json; do sed -i '/"time_ms"/d' "$state"; done
done
diff -r round1 round2 >/dev/null && pass "--loop: the second round gives the first one's frames and state" \
  || fail "--loop: rounds 1 and 2 differ: $(diff -rq round1 round2 | head -3)"
# Round 3 is cut off by --until at its 3rd second: its first two moments as the others'.
cmp -s round1/at2.png round3/at2.png && cmp -s round1/dump2/vram.bin round3/dump2/vram.bin \
  && pass "--loop: the third round starts as the first" || fail "--loop: round 3 starts otherwise"
# (Its cursor blinks on: the screen is compared as the card holds it.)
for file in text.txt vram.bin dac.bin; do cmp -s between/$file plain/dump-end/$file || fail "--loop: between the rounds, $file is not the show's last"; done
grep -q '"exit_code": 0' between/state.json && pass "--loop: between the rounds, the show's last screen" \
  || fail "--loop: between the rounds: $(cat between/state.json)"
grep -q '"frames_shown": 1[0-9][0-9],' loop-end/state.json \
  || fail "--loop: the state at --until is not round 3's: $(cat loop-end/state.json)"

# --end-keys takes key names as --keys does.
./velmora.EXE --display=headless --end-keys=Esc,Nope H >bad.out 2>bad.err
rc=$?
[ "$rc" = 64 ] && grep -q 'unknown key "Nope"' bad.err || fail "--end-keys=Esc,Nope: exit $rc, $(cat bad.err)"

# --- in a window under Xvfb ----------------------------------------------------------------------
if ./velmora.EXE --version | grep -q "^window support: not built in"; then
  echo "hold_loop: window part skipped: velmora.EXE was built without window support (SDL2)"
elif ! command -v Xvfb >/dev/null 2>&1 || ! command -v xdotool >/dev/null 2>&1; then
  echo "hold_loop: window part skipped: Xvfb or xdotool is not installed (scripts/install-deps.sh)"
else
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display 2>xvfb.log &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s display ] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 display)"
  window() { timeout 10 xdotool search --sync --onlyvisible --name "$1" | head -1; }

  # Only Esc ends the show: x typed early would have ended it as soon as the ticker ran (10 s).
  start=$(date +%s.%N)
  ./velmora.EXE --end-keys=Esc --until=40 2>end_keys.err &
  show_pid=$!
  wid=$(window '^velmora$')
  sleep 1
  xdotool key --window "$wid" x space Return
  while holds "$(date +%s.%N) - $start < 12"; do sleep 0.2; done
  if kill -0 "$show_pid" 2>/dev/null; then
    pass "--end-keys=Esc: keys not in the list, typed into the window, do not end the show"
  else
    fail "--end-keys=Esc: the show ended after other keys: $(cat end_keys.err)"
  fi
  # Pause holds it, whatever --end-keys says; the key after it (not in the list) only resumes.
  xdotool key --window "$wid" Pause
  if [ -n "$(window '^velmora \(paused\)$')" ]; then pass "Pause: the window's title says paused"
  else fail "Pause: no window titled \"velmora (paused)\""; fi
  xdotool key --window "$wid" space
  [ -n "$(window '^velmora$')" ] && kill -0 "$show_pid" 2>/dev/null \
    && pass "a key resumes the held show without ending it" || fail "the resuming key: no plain title, or the show ended"
  xdotool key --window "$wid" Escape
  for _ in $(seq 100); do kill -0 "$show_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$show_pid" 2>/dev/null; then
    fail "--end-keys=Esc: Esc did not end the show"
  else
    wait "$show_pid"
    rc=$?
    [ "$rc" = 0 ] && pass "--end-keys=Esc: Esc ends the show, exit code 0" || fail "Esc: exit $rc, $(cat end_keys.err)"
  fi
  show_pid=""

  # A show that ends at once (H) plays again until the machine is powered off; Ctrl+C at the
  # terminal takes the way that closing the window takes (window_xvfb.sh closes one).
  ./velmora.EXE --loop H 2>loop_window.err &
  show_pid=$!
  window '^velmora$' >/dev/null
  sleep 3
  if kill -0 "$show_pid" 2>/dev/null; then
    kill -INT "$show_pid"
    wait "$show_pid"
    rc=$?
    [ "$rc" = 130 ] && [ "$(wc -l <loop_window.err)" = 1 ] \
      && pass "--loop in a window: the show plays again until it is powered off (exit 130)" \
      || fail "--loop in a window, interrupted: exit $rc, $(cat loop_window.err)"
  else
    fail "--loop in a window: the show ended by itself"
  fi
  show_pid=""
fi

[ "$failures" = 0 ] || { echo "hold_loop: $failures failure(s)"; exit 1; }
echo "hold_loop: all passed"
