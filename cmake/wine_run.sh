#!/bin/sh
# Runs a Windows program under Wine: wine_run.sh WINE PROGRAM [ARGUMENT...]
# Under load Wine now and then fails to start a process at all: it ends at once with a nonzero
# status, the program having printed nothing. Such a start, and only such, is tried once more,
# saying so; a program that printed anything keeps its status.
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "wine_run.sh: Wine ended with status $status before $2 printed anything; starting it again" >&2
  "$@" >"$out" 2>"$err"
  status=$?
fi
cat "$out"
cat "$err" >&2
exit "$status"
