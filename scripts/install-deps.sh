#!/usr/bin/env bash
# install-deps.sh [run|package|web|dos|test] -- installs the Debian packages
# that running the show needs (run, the default), that and making its Debian
# package (package), its web page player (web) or its DOS program (dos), or
# running and testing it all (test)
set -euo pipefail

tier=${1:-run}

# Building and running: the compiler, the libraries, ffmpeg for recordings.
RUN_PACKAGES=(
  cmake g++ make pkg-config
  libpng-dev libgif-dev libsdl2-dev libimagequant-dev libstb-dev
  ffmpeg
)
# make package: CPack finds the programs with file, dpkg-shlibdeps the packages of
# the libraries they link.
PACKAGE_PACKAGES=(dpkg-dev file)
# The tests, benchmarks and fuzzers, the window checks under Xvfb, the package checks.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils openbox
  clang libclang-rt-14-dev
  lintian desktop-file-utils man-db
)
# make web: the page player's compiler, and dpkg-source to unpack the sources of
# the libraries that the maker page compiles (fetch_sources below). The page
# tests add the browser.
WEB_PACKAGES=(emscripten dpkg-dev)
PAGE_TEST_PACKAGES=(chromium firefox-esr python3)
# make dos: g++ -m16 needs the 32-bit headers; the DOS tests run the program in DOSBox, and
# make bench-dos counts its decode's instructions in the unicorn CPU emulator.
DOS_PACKAGES=(g++-multilib)
DOS_TEST_PACKAGES=(dosbox python3-unicorn)

case "$tier" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  package) PACKAGES=("${RUN_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}") ;;
  web) PACKAGES=("${RUN_PACKAGES[@]}" "${WEB_PACKAGES[@]}") ;;
  dos) PACKAGES=("${RUN_PACKAGES[@]}" "${DOS_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WEB_PACKAGES[@]}"
                  "${PAGE_TEST_PACKAGES[@]}" "${DOS_PACKAGES[@]}" "${DOS_TEST_PACKAGES[@]}") ;;
  *) echo "usage: install-deps.sh [run|package|web|dos|test]" >&2; exit 64 ;;
esac

install_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}

# The maker page runs velmora-pack's code in the browser, so it compiles the
# very libraries velmora-pack links: the Debian source packages of the
# installed libimagequant and giflib (patches applied), unpacked into
# VELMORA_DEB_SOURCES (the Makefile's build/deb-src) once. apt-get is handed a
# deb-src list and state folders of its own: the machine's lists stay as
# they are. stb_image needs no fetch: libstb-dev's header is the library.
fetch_sources() {
  local dest=${VELMORA_DEB_SOURCES:?VELMORA_DEB_SOURCES: the folder for the libraries sources}
  local binary source version wanted=() entry
  for binary in libimagequant0 libgif7; do
    source=$(dpkg-query -W -f='${source:Package}' "$binary")
    version=$(dpkg-query -W -f='${source:Version}' "$binary")
    [ -f "$dest/$source-$version.done" ] || wanted+=("$source=$version")
  done
  [ ${#wanted[@]} -eq 0 ] && return 0

  local codename work
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mkdir -p "$dest"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  cat >"$work/sources.list" <<LIST
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
LIST
  local apt=(apt-get -qq -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
             -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
  echo "fetching the sources of ${wanted[*]} into $dest" >&2
  "${apt[@]}" update
  for entry in "${wanted[@]}"; do
    (cd "$work" && "${apt[@]}" source "$entry" >/dev/null)
    source=${entry%%=*}
    version=${entry#*=}
    local upstream=${version#*:}
    upstream=${upstream%-*}
    rm -rf "$dest/$source-$upstream"
    mv "$work/$source-$upstream" "$dest/"
    touch "$dest/$source-$version.done"
  done
}

# The browser tests drive Chromium and Firefox ESR through puppeteer-core
# (its last version for node 20), installed into VELMORA_NODE_PREFIX (the
# Makefile's build/node) with the browsers of the system, none downloaded.
PUPPETEER_VERSION=24.43.1
install_puppeteer() {
  local prefix=${VELMORA_NODE_PREFIX:?VELMORA_NODE_PREFIX: the folder for the test tools of node}
  local installed=$prefix/node_modules/puppeteer-core/package.json
  if [ -f "$installed" ] && grep -q "\"version\": \"$PUPPETEER_VERSION\"" "$installed"; then
    return 0
  fi
  echo "installing puppeteer-core $PUPPETEER_VERSION into $prefix" >&2
  mkdir -p "$prefix"
  PUPPETEER_SKIP_DOWNLOAD=1 npm install --prefix "$prefix" --no-save --no-audit --no-fund --silent \
    "puppeteer-core@$PUPPETEER_VERSION"
}

install_packages
case "$tier" in
  web) fetch_sources ;;
  test) fetch_sources; install_puppeteer ;;
esac
