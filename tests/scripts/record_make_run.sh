#!/usr/bin/env bash
# record_make_run.sh BUILD_DIR SOURCE_DIR -- `make run` where no window can open and
# ffmpeg is missing: the show runs headless, a key ends the ticker after one
# run of the message, and the recording is a GIF beside the executable.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/velmora.EXE" "$build/velmora-pack" "$work/"
mkdir "$work/bin"
for tool in grep cut od; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done

fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; exit 1; }

# No display, and a PATH without ffmpeg. Where the build is not sanitized,
# also a display that cannot be reached: the window fails and run.sh falls
# back (SDL's failed X start-up leaks in libdbus, which LeakSanitizer reports).
displays=("")
grep -q '^VELMORA_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null || displays+=(":4242")
for display in "${displays[@]}"; do
  rm -f "$work/velmora.gif"
  rc=0
  env -i PATH="$work/bin" ${display:+DISPLAY=$display} HOME="$work" "$BASH" "$source/scripts/run.sh" "$work" \
    >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" -eq 0 ] || fail "run.sh exited with $rc (DISPLAY=$display)"
done
grep -qx "The show is recorded in $work/velmora.gif" "$work/out" || fail "it does not say where the recording is"
[ "$(head -c 6 "$work/velmora.gif")" = GIF89a ] || fail "velmora.gif is not a GIF"
[ ! -e "$work/velmora.mp4" ] || fail "an mp4 was made without ffmpeg"
key=$(grep -o 'a key at [0-9.]* s' "$work/err" | cut -d' ' -f4)
[ -n "$key" ] || fail "the key time is not reported"

# The show ended by the key: after it, the 64-step fade-out (about 3.2 s) and
# the flipped text screen (5 s). A key that came too late (or never) would
# leave the show running to the power-off at 600 s, with exit code 124.
if command -v ffprobe >/dev/null 2>&1; then
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/velmora.gif")
  awk -v d="$duration" -v k="$key" 'BEGIN { exit !(d > k + 7 && d < k + 10) }' ||
    fail "the GIF lasts $duration s with the key at $key s"
fi
# The key comes just after one full run of the message: then the ticker's
# band is empty (no glyph: ink is palette index 255, so no more 255 bytes in
# the band's display memory than the bare picture has) and, without the key,
# the message would enter the band again moments later. Only the lead-in at
# the ticker's start (before 9.5 s) looks the same.
band_ink() {   # count of index 255 in lines 419 to 458 of a dump's display memory
  od -An -tu1 -v -j 268160 -N 25600 "$1/vram.bin" | tr -s ' ' '\n' | grep -c '^255$' || true
}
awk -v k="$key" 'BEGIN { exit !(k > 9.5) }' || fail "key at $key s, before the message has run"
before=$(awk -v k="$key" 'BEGIN { printf "%.3f", k - 0.35 }')
after=$(awk -v k="$key" 'BEGIN { printf "%.3f", k + 0.6 }')
(cd "$work" && ./velmora.EXE --display=headless --until="$after" --dump=5:"$work/bare" \
  --dump="$before":"$work/before" --dump=end:"$work/after" >/dev/null 2>&1) || true
bare=$(band_ink "$work/bare")
[ "$(band_ink "$work/before")" -eq "$bare" ] || fail "text in the band at $before s: the key is not at the end of a run of the message"
[ "$(band_ink "$work/after")" -gt "$bare" ] || fail "no text entering the band at $after s: the key is not at the end of a run of the message"
echo "ok: key at $key s, GIF of ${duration:-?} s"
