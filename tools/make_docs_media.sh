#!/usr/bin/env bash
# make_docs_media.sh -- the README's screenshot and animated preview, made by the headless machine
# usage: tools/make_docs_media.sh BUILD_DIR   (writes docs/show.png and docs/preview.gif)
set -euo pipefail
build=$(cd "$1" && pwd)
docs=$(cd "$(dirname "$0")/../docs" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/velmora.EXE" "$work/"
cd "$work"
./velmora.EXE --display=headless --keys=24:Space --screenshot=20:"$docs/show.png" --record="$work/show.mkv" --lossless
# Four seconds of the ticker over the lower part of the picture, at full size.
ffmpeg -loglevel error -y -ss 16 -t 4 -i show.mkv \
  -vf "fps=30,crop=640:200:0:280,split[a][b];[a]palettegen=max_colors=128[p];[b][p]paletteuse=dither=none" \
  "$docs/preview.gif"
ls -l "$docs/show.png" "$docs/preview.gif"
