#!/bin/bash
# show_paths.sh BUILD_DIR SOURCE_DIR -- the built show on its real command line:
# the normal end, and the same picture through a 64 KB and a 128 KB window.
set -u
build=$1
exe=$build/velmora.EXE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/velmora.EXE"
cd "$work" || exit 1
fail() { echo "FAIL: $*"; exit 1; }

./velmora.EXE --display=headless --keys=30:Space --dump=end:end --screenshot=20:vbe.png 2>/dev/null
code=$?
[ "$code" -eq 0 ] || fail "normal end: exit code $code"
grep -q '"video_mode": "03h"' end/state.json || fail "normal end: not in text mode 3"
grep -q '"cursor_row": 0,' end/state.json || fail "normal end: cursor row"
grep -q '"cursor_column": 0,' end/state.json || fail "normal end: cursor column"
grep -q '"cursor_shape": "0607h"' end/state.json || fail "normal end: cursor shape"
grep -q '"rom_font_in_block0": true' end/state.json || fail "normal end: ROM font not in block 0"
[ -z "$(tr -d ' \n' < end/text.txt)" ] || fail "normal end: the saved screen is not blank"

./velmora.EXE --display=headless --card=vbe128 --keys=30:Space --screenshot=20:vbe128.png 2>/dev/null
code=$?
[ "$code" -eq 0 ] || fail "vbe128: exit code $code"
cmp -s vbe.png vbe128.png || fail "vbe128 shows another picture than vbe"

# Started from elsewhere it still plays: its own file is the running executable.
mkdir elsewhere && cd elsewhere || exit 1
../velmora.EXE --display=headless --keys=30:Space --screenshot=20:../elsewhere.png 2>/dev/null
code=$?
[ "$code" -eq 0 ] || fail "started elsewhere: exit code $code"
cmp -s ../vbe.png ../elsewhere.png || fail "started elsewhere shows another picture"
cd .. || exit 1

# A drive without the show's file: the loader's report, the screen left blank.
mkdir empty
out=$(./velmora.EXE --display=headless --drive=empty --dump=end:missing 2>/dev/null)
code=$?
[ "$code" -eq 2 ] || fail "a drive without the file: exit code $code"
case "$out" in "Runtime error 2 at "*) ;; *) fail "a drive without the file: report '$out'" ;; esac
grep -q '"screen_on": false' missing/state.json || fail "a drive without the file: screen not blank"
echo "show paths: ok"
