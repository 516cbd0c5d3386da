#!/usr/bin/env bash
# A short fuzz run of one target from its seeds, in a corpus that is thrown
# away afterwards; says how many inputs it ran, and fails when the fuzzer
# found an input that breaks the program.
# usage: run_fuzz.sh FUZZER SEEDS SECONDS [MAX_LEN]   (the longest input, 400 bytes)
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
status=0
"$1" -max_total_time="$3" -max_len="${4:-400}" -print_final_stats=1 -artifact_prefix="$work/" \
  "$work/corpus" "$2" > "$work/log" 2>&1 || status=$?
grep -a -E '^(#[0-9]+ +DONE|Done|stat::number_of_executed_units|stat::average_exec_per_sec|whole runs:|reports:|images:|==[0-9]+==ERROR|broken:|SUMMARY)' \
  "$work/log" || true
if [ "$status" -ne 0 ] || ls "$work"/crash-* > /dev/null 2>&1; then
  for input in "$work"/crash-*; do
    [ -e "$input" ] && echo "breaking input: $(base64 -w0 "$input")"
  done
  exit 1
fi
