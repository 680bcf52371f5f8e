#!/usr/bin/env bash
# install-deps.sh [run|package|web|test] -- installs the Debian packages that
# running the show needs (run, the default), that and making its Debian
# package (package) or its web page player (web), or running and testing it
# all (test)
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
# make web: the page player's compiler. The page tests add the browser.
WEB_PACKAGES=(emscripten)
PAGE_TEST_PACKAGES=(chromium python3)

case "$tier" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  package) PACKAGES=("${RUN_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}") ;;
  web) PACKAGES=("${RUN_PACKAGES[@]}" "${WEB_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WEB_PACKAGES[@]}"
                  "${PAGE_TEST_PACKAGES[@]}") ;;
  *) echo "usage: install-deps.sh [run|package|web|test]" >&2; exit 64 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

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
