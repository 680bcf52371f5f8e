#!/usr/bin/env bash
# make_docs_media.sh -- the README's screenshots and animated preview, made by the headless machine
# usage: tools/make_docs_media.sh BUILD_DIR
#   writes docs/show.png and docs/preview.gif (the stored show), docs/fade-in.png
#   (the fade-in of a packed photograph, the quantiser's palette order beside
#   the darkest-first one) and docs/characters.png (the ticker band with a
#   text of characters that read well, and some that are meant to join);
#   docs/maker.png (the maker page, with puppeteer-core on NODE_PATH: the
#   Makefile's build/node/node_modules)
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

# A packed photograph (made in code) 3.5 s into its fade-in, in the two palette orders.
mkdir examples as-is lightness characters
"$build/make-example-pictures" examples >/dev/null
echo "A flower." >text.txt
for order in as-is lightness; do
  "$build/velmora-pack" --picture examples/flower.png --message text.txt --repeat --palette-order=$order \
    -o $order/velmora.EXE
  (cd $order && ./velmora.EXE --display=headless --until=4 --screenshot=3.5:"$work/$order.png" 2>/dev/null) ||
    [ $? -eq 124 ]   # powered off at --until, as meant
done
ffmpeg -loglevel error -y -i as-is.png -i lightness.png \
  -filter_complex "[0]scale=320:240:flags=area[a];[1]scale=320:240:flags=area[b];[a][b]hstack" "$docs/fade-in.png"

# The ticker band, when the text has filled it, at twice its size.
printf '%s\n' 'Grüße ♥ ☺ ♫ → ½ £ é ñ  ╔══╗ ─┼─ █▓▒░' >characters.txt
"$build/velmora-pack" --picture examples/flower.png --message characters.txt -o characters/velmora.EXE 2>/dev/null
(cd characters && ./velmora.EXE --display=headless --until=14 --screenshot=13.75:"$work/band.png" 2>/dev/null) ||
  [ $? -eq 124 ]
ffmpeg -loglevel error -y -i band.png -vf "crop=640:48:0:415,scale=1280:96:flags=neighbor" "$docs/characters.png"

# The maker page with the photograph and a message, its show playing.
node "$(dirname "$0")/make_maker_screenshot.js" "$build" examples/flower.png "$docs/maker.png"
ls -l "$docs/show.png" "$docs/preview.gif" "$docs/fade-in.png" "$docs/characters.png" "$docs/maker.png"
