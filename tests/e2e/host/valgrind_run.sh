#!/bin/sh
# A complete run under valgrind: no error, and no heap block allocated.
# usage: valgrind_run.sh PROGRAM MAKE-SAMPLE-TARGET
set -eu
command -v valgrind > /dev/null || { echo "valgrind is not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$2" "$work/KAV.EXE" > /dev/null
valgrind --error-exitcode=1 --leak-check=full --log-file="$work/log" \
  "$1" -tj -c80 -r50 -p/ -l -u "$work/KAV.EXE" > "$work/out"
grep -q "Customizing ... Complete!!" "$work/out"
grep -E "ERROR SUMMARY|total heap usage" "$work/log" | sed 's/^==[0-9]*== //'
grep -q "ERROR SUMMARY: 0 errors" "$work/log"
grep -q "total heap usage: 0 allocs, 0 frees, 0 bytes allocated" "$work/log"
