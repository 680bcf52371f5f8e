#!/bin/bash
# install.sh BUILD_DIR SOURCE_DIR -- the installation under a DESTDIR: every
# file in its place, the manual pages listing what --help lists, the menu
# entry, the completion, the installed packer, uninstall leaving nothing, and
# the Debian package (where dpkg-deb and lintian are present).
# VELMORA_PACK_QUANTISES=0 (set by CMake): velmora-pack was built without
# libimagequant, so the installed packer is only checked to refuse a picture.
set -u
build=$1
source=$2
quantises=${VELMORA_PACK_QUANTISES:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
prefix=/usr/local

# What an installation holds, below its prefix.
expected_files() {
    cat <<'FILES'
bin/velmora
bin/velmora-pack
share/applications/velmora.desktop
share/bash-completion/completions/velmora
share/bash-completion/completions/velmora-pack
share/doc/velmora/changelog.gz
share/doc/velmora/copyright
share/icons/hicolor/256x256/apps/velmora.png
share/icons/hicolor/48x48/apps/velmora.png
share/man/man1/velmora-pack.1.gz
share/man/man1/velmora.1.gz
share/velmora/colours.txt
share/velmora/font.txt
FILES
    [ -f "$build/velmora-player.html" ] && echo share/velmora/velmora-player.html
    [ -f "$build/velmora-maker.html" ] && echo share/velmora/velmora-maker.html
    [ -f "$build/dos/VELMORA.EXE" ] && echo share/velmora/VELMORA.EXE
}

install_into() {   # install_into ROOT
    DESTDIR=$1 cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
        fail "install: $(cat "$work/install.log")"
}

uninstall_from() {   # uninstall_from ROOT
    DESTDIR=$1 cmake -DBUILD_DIR="$build" -DPREFIX="$prefix" -P "$source/dist/uninstall.cmake" >"$work/uninstall.log" 2>&1 ||
        fail "uninstall: $(cat "$work/uninstall.log")"
}

root=$work/root
mkdir "$root"
install_into "$root"
diff <(expected_files | sort) <(cd "$root$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/diff" ||
    fail "installed files differ from the expected ones:
$(cat "$work/diff")"
bin=$root$prefix/bin
[ -x "$bin/velmora" ] && [ -x "$bin/velmora-pack" ] || fail "the commands are not executable"
"$bin/velmora-pack" --info "$bin/velmora" >/dev/null || fail "the installed velmora is not a show"
# It calls itself by its installed name.
"$bin/velmora" --version | head -1 | grep -q "^velmora [0-9]" || fail "velmora --version: $("$bin/velmora" --version)"
"$bin/velmora" -h | head -1 | grep -qx "usage: velmora \[MACHINE OPTIONS\] \[--\] \[SHOW ARGUMENTS\]" ||
    fail "velmora -h: $("$bin/velmora" -h | head -1)"
# The installed maker page hands out the installed show's code (stripped), not the build's.
maker=$root$prefix/share/velmora/velmora-maker.html
if [ -f "$maker" ]; then
    python3 - "$maker" "$work/maker-code" <<'PY' || fail "the installed maker page has no code for Linux or no WebAssembly of its own in it"
import base64, re, sys, zlib
page = open(sys.argv[1]).read()
def slot(name):
    return zlib.decompress(base64.b64decode(re.search(r'id="' + name + '">([^<]+)<', page).group(1)))
open(sys.argv[2], "wb").write(slot("velmora-linux-code"))
assert slot("velmora-maker-wasm").startswith(b"\0asm")
PY
    installed_base=$("$bin/velmora-pack" --info "$bin/velmora" | sed -n 's/^base *\([0-9]*\).*/\1/p')
    cmp -s "$work/maker-code" <(head -c "$installed_base" "$bin/velmora") ||
        fail "the installed maker page does not hold the installed show's code"
fi

# --- manual pages: they render, and list every option, key and exit code of --help ---
help_options() {   # the options at the start of --help's lines: "  --name=VALUE", "  -o, --output FILE"
    sed -n 's/^  \(-[-a-z0-9]*\)\(, \(--[-a-z0-9]*\)\)\{0,1\}.*/\1 \3/p' | tr ' ' '\n' | sed 's/=.*//' | sed '/^$/d'
}
help_exit_codes() {   # the codes of the lines after "exit codes:"
    sed -n '/^exit codes:/,$p' | sed -n 's/^  \([0-9][-0-9]*\) .*/\1/p'
}
section() {   # section NAME < rendered page: the lines of that section
    awk -v name="$1" '$0 == name { inside = 1; next } /^[A-Z]/ { inside = 0 } inside'
}
for command in velmora velmora-pack; do
    page=$root$prefix/share/man/man1/$command.1.gz
    "$bin/$command" --help >"$work/help" || fail "$command --help"
    LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -l "$page" >"$work/page" 2>"$work/man.err" ||
        fail "man -l $command.1: $(cat "$work/man.err")"
    [ -s "$work/man.err" ] && fail "man -l $command.1 warns: $(cat "$work/man.err")"
    grep -q "^NAME" "$work/page" || fail "$command.1 renders without a NAME section"
    section OPTIONS <"$work/page" >"$work/options"
    section "EXIT STATUS" <"$work/page" >"$work/exits"
    [ -s "$work/options" ] && [ -s "$work/exits" ] || fail "$command.1 lacks OPTIONS or EXIT STATUS"
    help_options <"$work/help" >"$work/help_options"
    [ -s "$work/help_options" ] || fail "no options found in $command --help"
    while read -r option; do
        grep -qE -- "(^|[ ,])$option([ =,]|$)" "$work/options" || fail "$command.1 does not describe $option"
    done <"$work/help_options"
    # And describes no option that --help has dropped.
    grep -oE -- "^ +(-[a-z]|--[-a-z0-9]+)(, --[-a-z0-9]+)?" "$work/options" | tr -d ' ' | tr ',' '\n' | sort -u |
        while read -r option; do
            grep -qx -- "$option" "$work/help_options" || { echo "$option"; }
        done >"$work/stale"
    [ -s "$work/stale" ] && fail "$command.1 describes options that --help does not list: $(cat "$work/stale")"
    while read -r code; do
        grep -qE "^ +$code( |$)" "$work/exits" || fail "$command.1 does not give exit code $code"
    done < <(help_exit_codes <"$work/help")
done
# The key names: each name of --help's KEY lines (a range A-Z as "A to Z").
"$bin/velmora" --help | sed -n '/^KEY:/,/^$/p' | sed 's/^KEY://' | tr ' ' '\n' | sed '/^$/d' >"$work/keys"
[ -s "$work/keys" ] || fail "no key names in velmora --help"
LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root$prefix/share/man/man1/velmora.1.gz" | section KEYS >"$work/page_keys"
while read -r key; do
    case $key in
    ?*-?*) grep -qF -- "${key%-*} to ${key#*-}" "$work/page_keys" || fail "velmora.1 does not name the keys $key" ;;
    *) grep -qE -- "(^| )$(printf '%s' "$key" | sed 's/[+]/[+]/g')[,. ]" "$work/page_keys" || fail "velmora.1 does not name the key $key" ;;
    esac
done <"$work/keys"

# --- the menu entry and its icons ---
desktop=$root$prefix/share/applications/velmora.desktop
desktop-file-validate "$desktop" >"$work/validate" 2>&1 || fail "desktop-file-validate: $(cat "$work/validate")"
[ -s "$work/validate" ] && fail "desktop-file-validate: $(cat "$work/validate")"
grep -qx "Name=velmora" "$desktop" || fail "the menu item is not named velmora"
exec_command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$bin/$exec_command" ] || fail "the menu entry runs '$exec_command', which is not installed"
grep -q "^Exec=.*--display=window" "$desktop" || fail "the menu entry does not ask for a window"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 48 256; do
    png=$root$prefix/share/icons/hicolor/${size}x$size/apps/$icon.png
    [ -f "$png" ] || fail "no $size x $size icon named $icon"
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
    [ "$w x $h" = "$size x $size" ] || fail "the ${size}x$size icon is $w x $h"
done

# --- completion, through the installed commands ---
completion=$root$prefix/share/bash-completion/completions/velmora
cmp -s "$completion" "$root$prefix/share/bash-completion/completions/velmora-pack" ||
    fail "velmora-pack's completion file is not velmora's"
mkdir "$work/files" && touch "$work/files/harbour.jpg" "$work/files/harbour.txt"
cards=$("$bin/velmora" --card=list | awk '{ print $1 }' | tr '\n' ' ')
[ -n "$cards" ] || fail "no card profiles"
cat >"$work/complete.sh" <<'COMPLETE'
# complete.sh COMPLETION LINE: what Tab at the end of LINE offers, as bash would ask for it
source "$1"
COMP_LINE=$2
COMP_POINT=${#2}
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
command=${2%% *}
if [ "$command" = velmora ]; then _velmora "$command"; else _velmora_pack "$command"; fi
printf '%s ' "${COMPREPLY[@]}"
COMPLETE
while IFS='|' read -r line expected; do
    got=$(PATH=$bin:$PATH bash "$work/complete.sh" "$completion" "$line" 2>&1)
    [ "$got" = "$expected" ] || fail "completing '$line': '$got', expected '$expected'"
done <<CASES
velmora --ca|--card= 
velmora --card=|${cards}list 
velmora --card=vbe-window|vbe-window-b vbe-window-b-readonly 
velmora --keys=5:F1|F1 F10 F11 F12 
velmora --keys=2:Space,10:Ctrl|Ctrl+C Ctrl+Break 
velmora --keys=5:q|q 
velmora --end-keys=Esc,Ctrl|Esc,Ctrl+C Esc,Ctrl+Break 
velmora --end-keys=Pa|Pause 
velmora --loo|--loop 
velmora --display=h|headless 
velmora --screenshot=end:$work/files/harbour.j|$work/files/harbour.jpg 
velmora-pack --pic|--picture 
velmora-pack --picture $work/files/harbour.j|$work/files/harbour.jpg 
velmora-pack --picture x.png -o $work/fil|$work/files/ 
velmora-pack --dither --re|--repeat 
velmora-pack --ba|--band= 
velmora-pack --scale=s|sharp smooth 
CASES

# --- the installed packer: the installed typeface, colours and code by default ---
home=$work/home
mkdir "$home"
printf '\x47\x49\x46\x38\x39\x61\x04\x00\x03\x00\x80\x00\x00\xc8\x28\x78\x00\x00\x00\x2c\x00\x00\x00\x00\x04\x00\x03\x00\x00\x02\x0a\x04\x41\x10\x04\x41\x10\x04\x41\x10\x2c\x00\x3b' >"$work/rose.gif"   # 4 x 3, rgb(200, 40, 120)
printf 'Happy birthday, Anna!\n' >"$work/greeting.txt"
if [ "$quantises" = 0 ]; then
    (cd / && HOME=$home "$bin/velmora-pack" --picture "$work/rose.gif" --message "$work/greeting.txt" -o "$home/anna.EXE") \
        >"$work/pack.log" 2>&1
    status=$?
    [ "$status" = 2 ] && grep -q "built without libimagequant" "$work/pack.log" && [ ! -e "$home/anna.EXE" ] ||
        fail "installed velmora-pack without libimagequant: exit code $status: $(cat "$work/pack.log")"
    echo "installed packer: anna.EXE skipped (velmora-pack was built without libimagequant)"
else
    (cd / && HOME=$home "$bin/velmora-pack" --picture "$work/rose.gif" --message "$work/greeting.txt" -o "$home/anna.EXE") \
        >"$work/pack.log" 2>&1 || fail "installed velmora-pack: $(cat "$work/pack.log")"
    base=$("$bin/velmora-pack" --info "$home/anna.EXE" | sed -n 's/^base *\([0-9]*\).*/\1/p')
    [ -n "$base" ] || fail "anna.EXE is not a show"
    cmp -s -n "$base" "$home/anna.EXE" "$bin/velmora" || fail "anna.EXE does not hold the installed show's code"
    "$bin/velmora-pack" --info "$home/anna.EXE" | grep -q "Happy birthday, Anna!" || fail "anna.EXE lacks its text"
    if [ -f "$root$prefix/share/velmora/velmora-player.html" ]; then   # the page player, found where it is installed
        "$bin/velmora-pack" --picture "$work/rose.gif" --message "$work/greeting.txt" --html "$home/anna.html" \
            >"$work/page.log" 2>&1 || fail "installed velmora-pack --html: $(cat "$work/page.log")"
        [ "$(wc -c <"$home/anna.html")" -gt "$(wc -c <"$root$prefix/share/velmora/velmora-player.html")" ] ||
            fail "anna.html does not hold the player with a show in it"
    fi
    if [ -f "$root$prefix/share/velmora/VELMORA.EXE" ]; then   # the DOS program, found where it is installed
        dos=$root$prefix/share/velmora/VELMORA.EXE
        (cd / && HOME=$home "$bin/velmora-pack" --dos --picture "$work/rose.gif" --message "$work/greeting.txt" \
            -o "$home/ANNA.EXE") >"$work/dos.log" 2>&1 || fail "installed velmora-pack --dos: $(cat "$work/dos.log")"
        ! grep -q "DOS cannot start" "$work/dos.log" || fail "installed velmora-pack --dos noted: $(cat "$work/dos.log")"
        "$bin/velmora-pack" --info "$home/ANNA.EXE" >"$work/dos.info" || fail "ANNA.EXE is not a show: $(cat "$work/dos.info")"
        grep -q "^program     DOS" "$work/dos.info" || fail "ANNA.EXE is not a DOS show: $(cat "$work/dos.info")"
        base=$(sed -n 's/^base *\([0-9]*\).*/\1/p' "$work/dos.info")
        cmp -s -n "$base" "$home/ANNA.EXE" "$dos" || fail "ANNA.EXE does not hold the installed DOS program's code"
    fi
    # anna.EXE plays from the home folder.
    (cd / && HOME=$home "$home/anna.EXE" --display=headless --keys=12:Space --dump=11:"$work/anna" --dump=end:"$work/anna_end") \
        >"$work/anna.log" 2>&1 || fail "anna.EXE from the home folder: exit code $?: $(cat "$work/anna.log")"
    grep -q '"video_mode": "03h"' "$work/anna_end/state.json" || fail "anna.EXE did not end in text mode"
    index=$(od -An -tu1 -j $((240 * 640 + 320)) -N1 "$work/anna/vram.bin")   # the middle of the screen
    colour=$(od -An -tu1 -j $((index * 3)) -N3 "$work/anna/dac.bin" | tr -s ' ')
    [ "$colour" = " 50 10 30" ] || fail "anna.EXE shows colour$colour in the middle, not its picture's 50 10 30"
fi

# --- the installed shows play from wherever they are started ---
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && "$bin/velmora" --display=headless --keys=20:Space --screenshot=15:installed.png --dump=end:end) \
    >"$work/run.log" 2>&1 || fail "installed velmora: exit code $?: $(cat "$work/run.log")"
grep -q '"exit_code": 0' "$work/elsewhere/end/state.json" && grep -q '"video_mode": "03h"' "$work/elsewhere/end/state.json" ||
    fail "installed velmora did not end in text mode: $(cat "$work/elsewhere/end/state.json")"
(cd "$work" && "$build/velmora.EXE" --display=headless --keys=20:Space --screenshot=15:built.png) >/dev/null 2>&1 ||
    fail "built velmora.EXE: exit code $?"
cmp -s "$work/elsewhere/installed.png" "$work/built.png" || fail "installed velmora shows another frame at 15 s than velmora.EXE"

# --- uninstall: exactly what was installed ---
uninstall_from "$root"
[ -d "$root" ] || fail "uninstall removed DESTDIR itself"
leftover=$(find "$root" -mindepth 1)
[ -z "$leftover" ] || fail "uninstall left: $leftover"
# Folders that were there before, and what else is in them, stay.
mkdir -p "$root$prefix/bin" && touch "$root$prefix/bin/other"
install_into "$root"
uninstall_from "$root"
leftover=$(cd "$root" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$leftover" = "./usr ./usr/local ./usr/local/bin ./usr/local/bin/other " ] || fail "uninstall beside another file left: $leftover"
echo "install: ok"

# --- the Debian package ---
for tool in cpack dpkg-deb dpkg-shlibdeps lintian readelf strings; do
    command -v "$tool" >/dev/null || { echo "package: skipped ($tool is not installed)"; exit 0; }
done
records=$(ls "$build/install-records" 2>/dev/null | wc -l)
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
[ "$(ls "$build/install-records" 2>/dev/null | wc -l)" = "$records" ] || fail "making the package left an install record"
deb=$(ls "$work"/package/velmora_*.deb 2>/dev/null)
[ -f "$deb" ] || fail "no velmora_*.deb: $(cat "$work/cpack.log")"
diff <(expected_files | sed 's|^|./usr/|' | sort) \
     <(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort) >"$work/diff" ||
    fail "the package's files differ from the expected ones:
$(cat "$work/diff")"
lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || fail "lintian: $(cat "$work/lintian")"
# Every shared library the commands link, or load by its name when first
# used (SDL2, libpng, ...), comes from a package the package depends on.
depends=$(dpkg-deb --field "$deb" Depends)
dpkg-deb -x "$deb" "$work/unpacked"
# depended_on LIBRARY WHOSE: WHOSE says which command needs it, for the failure.
depended_on() {
    local path owner
    path=$(ldconfig -p | awk -v l="$1" '$1 == l && /x86-64|x86_64/ { print $NF; exit }')
    [ -n "$path" ] || return 0
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$owner" ] || fail "no package owns $path ($1$2)"
    case ", $depends" in *", $owner "* | *", $owner,"* | *", $owner") ;; *) fail "Depends lacks $owner ($1$2): $depends" ;; esac
}
for program in velmora velmora-pack; do
    for library in $(readelf -d "$work/unpacked/usr/bin/$program" 2>/dev/null | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
        depended_on "$library" " of $program"
    done
    for library in $(strings "$work/unpacked/usr/bin/$program" | grep -E '^lib[A-Za-z0-9_+-]*(-[0-9.]+)?\.so\.[0-9]+$' | sort -u); do
        depended_on "$library" ", loaded by $program"
    done
done
[ "$(dpkg-deb --field "$deb" Recommends)" = ffmpeg ] || fail "ffmpeg is not recommended"
# Installable on a Debian with nothing installed: every dependency is in the archive.
if ls /var/lib/apt/lists/*_Packages* >/dev/null 2>&1; then
    : >"$work/status"
    apt-get install -s -o Dir::State::status="$work/status" "$deb" >"$work/apt.log" 2>&1 ||
        fail "apt-get install $deb on an empty system: $(tail -5 "$work/apt.log")"
    grep -q "^Inst velmora " "$work/apt.log" || fail "apt-get would not install velmora: $(tail -5 "$work/apt.log")"
fi
echo "package: ok"
