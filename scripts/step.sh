#!/usr/bin/env bash
# step.sh -- the steps of a make command: each one's output into one log, one line each on the terminal
#
#   step.sh run LABEL COMMAND [ARGS...]
#       Runs COMMAND with its output appended to the log, and prints
#       "  LABEL ..... ok   12 s". When it fails: the last lines of its output,
#       where the whole log is, and COMMAND's exit status as this script's.
#   step.sh end
#       The closing line: how many steps ran, how long it all took, the log.
#
# The Makefile sets STEP_LOG (the log's path), STEP_TITLE ("make test") and
# STEP_RUN (one value for the whole make command, the makes it starts
# included): the first step of a new STEP_RUN begins the log afresh and names
# it. Without them (a step run by hand) the log is build/step.log.
set -uo pipefail

log=${STEP_LOG:-build/step.log}
run_id=${STEP_RUN:-$(date +%s%N)}
title=${STEP_TITLE:-make}
readonly kLabelWidth=34 kTailLines=30

# "12 s", "2 min 5 s"
duration() {
  local s=$1
  if [ "$s" -ge 60 ]; then echo "$((s / 60)) min $((s % 60)) s"; else echo "$s s"; fi
}

# The log's first line: "# STEP_RUN start-seconds".
begin_log() {
  mkdir -p "$(dirname "$log")"
  if [[ $(head -1 "$log" 2>/dev/null) != "# $run_id "* ]]; then
    echo "# $run_id $(date +%s)" >"$log"
    echo "$title: one line a step; the whole log is in $log"
  fi
}

case "${1:-}" in
  run)
    [ $# -ge 3 ] || { echo "usage: step.sh run LABEL COMMAND [ARGS...]" >&2; exit 64; }
    label=$2
    shift 2
    begin_log
    dots=$(printf '%*s' $((kLabelWidth - ${#label} > 2 ? kLabelWidth - ${#label} : 2)) '' | tr ' ' '.')
    printf '  %s %s ' "$label" "$dots"
    out=$(mktemp)
    trap 'rm -f "$out"' EXIT
    started=$(date +%s)
    { echo "# --- $label: $*"; } >>"$log"
    "$@" >"$out" 2>&1 </dev/null
    status=$?
    cat "$out" >>"$log"
    took=$(duration $(($(date +%s) - started)))
    if [ "$status" -eq 0 ]; then
      echo "# ok $label" >>"$log"
      echo "ok   $took"
      exit 0
    fi
    echo "# FAILED $label ($status)" >>"$log"
    echo "FAILED after $took"
    tail -n "$kTailLines" "$out" | sed 's/^/  | /'
    echo "$title: $label failed (exit status $status); the whole log is $log"
    exit "$status"
    ;;
  end)
    steps=$(grep -c '^# ok ' "$log" 2>/dev/null || true)
    first=$(head -1 "$log" 2>/dev/null)
    since=${first##* }
    [[ $since =~ ^[0-9]+$ ]] || since=$(date +%s)
    [ "$steps" = 1 ] && noun=step || noun=steps
    echo "$title: $steps $noun ok in $(duration $(($(date +%s) - since))); the whole log is $log"
    ;;
  *)
    echo "usage: step.sh run LABEL COMMAND [ARGS...] | step.sh end" >&2
    exit 64
    ;;
esac
