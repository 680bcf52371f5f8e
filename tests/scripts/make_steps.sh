#!/usr/bin/env bash
# make_steps.sh -- scripts/step.sh, which runs the steps of make run and make test: one line a
# step, the output in the command's log, a failing step's status passed on and its log named
#
# Called by CTest with BUILD_DIR SOURCE_DIR.
set -euo pipefail

STEP="$2/scripts/step.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

export STEP_LOG="$work/test.log" STEP_TITLE="make test" STEP_RUN=1

# Two steps that pass: one line each, their output only in the log, then the closing line.
bash "$STEP" run "first" sh -c 'echo built one; echo warned >&2' >"$work/out1"
bash "$STEP" run "second" true >"$work/out2"
bash "$STEP" end >"$work/out3"
cat "$work/out1" "$work/out2" "$work/out3" >"$work/terminal"
grep -qx "make test: one line a step; the whole log is in $STEP_LOG" "$work/terminal" &&
  [ "$(grep -c "the whole log is in" "$work/terminal")" = 1 ] && pass "the log is named once" ||
  { fail "the log's name"; cat "$work/terminal"; }
grep -qE '^  first \.+ ok   [0-9]+ s$' "$work/out1" && grep -qE '^  second \.+ ok   [0-9]+ s$' "$work/out2" &&
  pass "a line a step" || { fail "step lines"; cat "$work/terminal"; }
grep -qE "^make test: 2 steps ok in [0-9]+ s; the whole log is $STEP_LOG$" "$work/out3" && pass "the closing line" ||
  { fail "closing line"; cat "$work/out3"; }
! grep -q "built one\|warned" "$work/terminal" && grep -qx "built one" "$STEP_LOG" && grep -qx "warned" "$STEP_LOG" &&
  pass "a step's output, stdout and stderr, goes to the log only" || { fail "output"; cat "$work/terminal" "$STEP_LOG"; }

# A step that fails: its exit status, its last lines, the log named; the log keeps all of it.
code=0
bash "$STEP" run "tests release" sh -c 'for i in $(seq 100); do echo "line $i"; done; exit 8' >"$work/fail" || code=$?
[ "$code" = 8 ] && pass "a failing step ends with its command's status" || fail "status $code, expected 8"
grep -q "tests release \.* FAILED after" "$work/fail" && grep -qx "  | line 100" "$work/fail" &&
  ! grep -q "line 70$" "$work/fail" &&
  grep -qx "make test: tests release failed (exit status 8); the whole log is $STEP_LOG" "$work/fail" &&
  pass "it shows its last lines and names the log" || { fail "failure report"; cat "$work/fail"; }
grep -qx "line 1" "$STEP_LOG" && grep -qx "built one" "$STEP_LOG" && pass "the log holds every step's whole output" ||
  fail "log incomplete"

# The next make command begins a fresh log.
STEP_RUN=2 bash "$STEP" run "again" true >/dev/null
! grep -q "built one" "$STEP_LOG" && pass "a new make command starts its log afresh" || fail "old lines kept"

[ "$failures" = 0 ] || { echo "make_steps: $failures failure(s)"; exit 1; }
echo "make_steps: all passed"
