#!/usr/bin/env bash
# failed_runs.sh BUILD_DIR SOURCE_DIR -- runs that fail say so in one line, end with their
# documented exit code and leave no half-written file behind: recordings and screenshots
# that run out of room, refusals before the show starts, a drive without the show's file.
set -uo pipefail

build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cp "$build/velmora.EXE" "$work/velmora.EXE"
chmod 755 "$work"
cd "$work" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Only files a failed run must not leave: everything but the show and the test's own.
leftovers() { find . -mindepth 1 -maxdepth 1 ! -name velmora.EXE ! -name err ! -name out ! -name frames | sort; }
errors() { head -c 600 err; }

# Out of room: a file size limit (KiB) makes every write beyond it fail (EFBIG),
# as a full disk would; the signal it raises is ignored, so the write just fails.
limited() { (ulimit -f "$1"; trap '' XFSZ; shift; exec "$@"); }

# The limit applies to each file: a frame of the picture as a PNG is about 100 KB,
# the first (black) frames far less.
recordings=(show.gif:300 frames/:50)
command -v ffmpeg >/dev/null 2>&1 && recordings+=(show.mp4:300 show.mkv:300)
for recording in "${recordings[@]}"; do
  target=${recording%:*}
  rm -rf frames
  limited "${recording#*:}" ./velmora.EXE --display=headless --keys=20:Space --record="$target" >out 2>err
  rc=$?
  [ "$rc" -eq 74 ] || fail "$target out of room: exit code $rc (expected 74)"
  [ "$(grep -c 'velmora.EXE: recording failed' err)" -eq 1 ] || fail "$target out of room: $(errors)"
  grep -q 'libpng' err && fail "$target out of room: libpng's own lines: $(errors)"
  if [ "$target" = frames/ ]; then
    # The frames written before are whole; the one that failed is gone.
    [ -n "$(ls frames)" ] || fail "frames/ out of room: no frame written before the failure"
    for png in frames/*.png; do
      [ "$(tail -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 49454e44ae426082 ] ||   # IEND
        fail "frames/ out of room: $png is cut off"
    done
  fi
  left=$(leftovers)
  [ -z "$left" ] || fail "$target out of room left: $left"
  rm -f show.*
done

# An older recording of the name stays as it was when the new one fails.
echo older >show.gif
limited 300 ./velmora.EXE --display=headless --keys=20:Space --record=show.gif >out 2>err
echo older | cmp -s - show.gif || fail "a failed recording replaced the older show.gif"
rm -f show.gif

# The same limit with its signal, SIGXFSZ, as the shell leaves it: by default it
# would end the process and leave the hidden file; it must fail as a write does.
capped() { (ulimit -f "$1"; shift; exec "$@"); }
echo older >older
# target|limit in KiB|expected exit code|options
signalled=("show.gif|300|74|--keys=20:Space --record=show.gif" "frames/|50|74|--keys=20:Space --record=frames/"
           "big.png|50|73|--until=12 --screenshot=11:big.png")
command -v ffmpeg >/dev/null 2>&1 && signalled+=("show.mp4|300|74|--keys=20:Space --record=show.mp4")
for c in "${signalled[@]}"; do
  IFS='|' read -r target kib want args <<<"$c"
  rm -rf frames
  [ "$target" = frames/ ] || cp older "$target"
  # shellcheck disable=SC2086
  capped "$kib" ./velmora.EXE --display=headless $args >out 2>err
  rc=$?
  [ "$rc" -eq "$want" ] || fail "$target over the file size limit, SIGXFSZ: exit code $rc (expected $want): $(errors)"
  [ "$target" = frames/ ] || cmp -s older "$target" || fail "$target over the file size limit: the older file changed"
  left=$(find . -name '.velmora-*')
  [ -z "$left" ] || fail "$target over the file size limit, SIGXFSZ: left $left"
  rm -rf "$target"
done
rm -f older

# A screenshot that cannot be finished (the picture's PNG is about 100 KB): exit 73,
# one line with the reason, no partial PNG.
limited 50 ./velmora.EXE --display=headless --until=12 --screenshot=11:big.png >out 2>err
rc=$?
[ "$rc" -eq 73 ] || fail "a screenshot out of room: exit code $rc (expected 73)"
[ "$(grep -c 'cannot write big.png: File too large' err)" -eq 1 ] || fail "a screenshot out of room: $(errors)"
grep -q 'libpng' err && fail "a screenshot out of room: libpng's own lines: $(errors)"
[ -e big.png ] && fail "a failed screenshot left big.png"
rm -f big.png
# An older screenshot and dump of those names stay byte for byte.
head -c 20000 velmora.EXE >big.png
mkdir -p state && head -c 30000 velmora.EXE >state/vram.bin
cp big.png older.png && cp state/vram.bin older.bin
limited 50 ./velmora.EXE --display=headless --until=12 --screenshot=11:big.png --dump=11:state >out 2>err
rc=$?
[ "$rc" -eq 73 ] || fail "a screenshot over an older one, out of room: exit code $rc (expected 73)"
cmp -s older.png big.png || fail "a failed screenshot changed the older big.png"
cmp -s older.bin state/vram.bin || fail "a failed dump changed the older state/vram.bin"
left=$(find . -name '.velmora-*')
[ -z "$left" ] || fail "a failed screenshot or dump left: $left"
rm -rf big.png older.png older.bin state

# Refused before the show starts: one line, and no dump folder made for a run that never ran.
./velmora.EXE --display=headless --dump=end:state --record=show.avi >out 2>err
rc=$?
[ "$rc" -eq 69 ] || fail "unknown recording kind: exit code $rc (expected 69)"
[ "$(wc -l <err)" -eq 1 ] || fail "unknown recording kind: $(errors)"
left=$(leftovers)
[ -z "$left" ] || fail "a refused run left: $left"
# A target that cannot be created is found by creating its hidden file, before the show.
for target in /proc/show.gif /proc/frames/; do
  ./velmora.EXE --display=headless --until=1 --record=$target >out 2>err
  rc=$?
  [ "$rc" -eq 69 ] && [ "$(wc -l <err)" -eq 1 ] || fail "--record=$target: exit code $rc, $(errors)"
done

# A folder the user cannot write: refused at once, not after the whole show.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
  mkdir locked && chmod 555 locked
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    ./velmora.EXE --display=headless --until=1 --screenshot=end:locked/end.png >out 2>err
  rc=$?
  [ "$rc" -eq 73 ] || fail "screenshot in a locked folder: exit code $rc (expected 73)"
  [ "$(wc -l <err)" -eq 1 ] || fail "screenshot in a locked folder, not refused before the show: $(errors)"
  grep -q 'Permission denied' err || fail "screenshot in a locked folder: $(errors)"
  rmdir locked
fi

# A drive without the show's file: DOS's "file not found", and a line naming the exit code.
mkdir empty
./velmora.EXE --display=headless --drive=empty >out 2>err
rc=$?
[ "$rc" -eq 2 ] || fail "a drive without the file: exit code $rc (expected 2)"
grep -q '^Runtime error 2 at ' out || fail "a drive without the file: stdout $(cat out)"
[ "$(wc -l <err)" -eq 1 ] && grep -q '^velmora.EXE: exit code 2: the show: a DOS error' err ||
  fail "a drive without the file: stderr $(errors)"
rmdir empty

[ "$failures" -eq 0 ] || exit 1
echo "failed runs: ok"
