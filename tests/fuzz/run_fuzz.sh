#!/bin/sh
# A short fuzz run of the command-line parser from the seeds, in a corpus
# that is thrown away afterwards; says how many inputs it ran.
# usage: run_fuzz.sh FUZZER SEEDS SECONDS
set -eu
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
"$1" -max_total_time="$3" -max_len=400 -print_final_stats=1 "$corpus" "$2" 2>&1 |
  grep -E '^(#[0-9]+ +DONE|Done|stat::number_of_executed_units|==[0-9]+==ERROR|broken:|SUMMARY)' || true
# The fuzzer's exit status is lost in the pipe: run the corpus once more to judge it.
"$1" -runs=0 "$corpus" "$2" > /dev/null 2>&1
