#!/usr/bin/env bash
# run.sh -- starts the show from the directory of its executable
set -euo pipefail
cd "$1"
exec ./velmora.EXE
