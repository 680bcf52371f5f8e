#!/usr/bin/env bash
# signals.sh BUILD_DIR SOURCE_DIR -- a signal that ends a recording leaves no hidden file
# and no ffmpeg behind: SIGTERM, SIGHUP, and a second SIGINT while the first one
# finishes the recording.
set -uo pipefail

build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/velmora.EXE" "$work/velmora.EXE"
cd "$work" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
hidden() { find . -name '.velmora-*' | sort; }

# An ffmpeg whose finish takes seconds (it waits in a bash builtin, so killing
# it leaves no process of its own behind): the second SIGINT lands inside it.
mkdir slow
cat >slow/ffmpeg <<'FFMPEG'
#!/bin/bash
cat >/dev/null
read -r -t 5 <>"$0.fifo"
exit 0
FFMPEG
chmod +x slow/ffmpeg
mkfifo slow/ffmpeg.fifo

# name|target|signals|PATH for ffmpeg
cases=("gif-term|show.gif|TERM|$PATH" "gif-hup|show.gif|HUP|$PATH" "frames-term|frames/|TERM|$PATH")
if command -v ffmpeg >/dev/null 2>&1; then
  cases+=("mp4-term|show.mp4|TERM|$PATH" "mp4-hup|show.mp4|HUP|$PATH" "mkv-int-int|show.mkv|INT INT|$work/slow:$PATH")
fi
for c in "${cases[@]}"; do
  IFS='|' read -r name target signals path <<<"$c"
  before=$failures
  rm -rf frames show.*
  PATH=$path ./velmora.EXE --display=headless --speed=real --keys=300:Space --record="$target" >out 2>err &
  pid=$!
  # Under way: two seconds of show, ffmpeg running for a video.
  sleep 2
  child=$(pgrep -P "$pid" | head -1)
  case $target in *.mp4|*.mkv) [ -n "$child" ] || fail "$name: no ffmpeg under way" ;; esac
  [ -n "$(hidden)" ] || [ "$target" = frames/ ] || fail "$name: no hidden file while recording"
  first=1
  for s in $signals; do
    [ $first -eq 1 ] || sleep 0.5   # the first SIGINT has started the finish
    first=0
    kill -s "$s" "$pid"
  done
  wait "$pid"
  rc=$?
  last=${signals##* }
  want=$((128 + $(kill -l "$last")))
  [ "$rc" -eq "$want" ] || fail "$name: exit status $rc (expected $want, by SIG$last): $(head -c 300 err)"
  left=$(hidden)
  [ -z "$left" ] || fail "$name: left $left"
  case $target in
  frames/) for png in frames/*.png; do
             [ "$(tail -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 49454e44ae426082 ] || fail "$name: $png is cut off"
           done ;;
  *) [ -e "$target" ] && fail "$name: an unfinished $target was kept" ;;
  esac
  [ -n "$child" ] && [ -e "/proc/$child" ] && fail "$name: ffmpeg ($child) outlived the show"
  [ "$failures" -eq "$before" ] && echo "ok: $name"
done

[ "$failures" -eq 0 ] || exit 1
echo "signals: ok"
