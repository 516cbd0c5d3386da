#!/usr/bin/env bash
# Every test of the project, one workflow preset after another (see
# CMakePresets.json): the host programs in a plain build and under
# AddressSanitizer and UndefinedBehaviorSanitizer, a short fuzz run of the
# command line, the whole run and kavshow's report where clang's libFuzzer
# is installed, ZEDEZUV.EXE and KAVSHOW.EXE in DOSBox and DOSBox-X, the
# Windows programs under Wine, and the web page in Chromium. A preset that fails does not stop the others; the
# last lines count the tests passed, failed and skipped, and name each
# skipped test with its reason. Last comes a small mutation sample.
set -uo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$CMAKE_BUILD_PARALLEL_LEVEL}

declare -A titles=(
  [host]="host programs"
  [sanitize]="host programs under AddressSanitizer and UndefinedBehaviorSanitizer"
  [fuzz]="fuzzing the command line, the whole run and kavshow (libFuzzer, with the sanitizers)"
  [dos]="ZEDEZUV.EXE and KAVSHOW.EXE for MS-DOS"
  [windows]="zedezuv.exe and kavshow.exe for Windows, under Wine"
  [web]="the web page in Chromium"
)
declare -A dirs=([host]=build [sanitize]=build-sanitize [fuzz]=build-fuzz [dos]=build-dos
                 [windows]=build-windows [web]=build-web)

ran=()
for preset in host sanitize fuzz dos windows web; do
  if [ "$preset" = fuzz ] &&
     ! [ -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)" ]; then
    echo "== fuzzing skipped: clang's libFuzzer is not installed (libclang-rt-14-dev)"
    continue
  fi
  if [ "$preset" = windows ] && ! command -v x86_64-w64-mingw32-g++ > /dev/null; then
    echo "== Windows skipped: the MinGW-w64 cross compiler is not installed (g++-mingw-w64-x86-64)"
    continue
  fi
  echo "== ${titles[$preset]}"
  rm -f "${dirs[$preset]}/junit.xml"
  # A build that fails leaves no JUnit file: the summary names the preset.
  if ! cmake --workflow --preset "$preset" && ! [ -f "${dirs[$preset]}/junit.xml" ]; then
    ran+=("$preset=${dirs[$preset]}=broken")
    continue
  fi
  ran+=("$preset=${dirs[$preset]}")
  # The figures the loops and the fuzzer print.
  grep -ahE "fault loop:|strace loop:|race loop:|cases held|Done [0-9]+ runs|whole runs:|reports:|passed, |total heap usage|ERROR SUMMARY|skipped" \
    "${dirs[$preset]}/Testing/Temporary/LastTest.log" | sed "s/^/   > /" || true
done
# A mutation sample of its own for every state of src/, so that the sample
# moves with what it tests: its seed is the hash of the tree of src/, so a
# commit that only adds a test or mends a text keeps the sample it was
# checked with. A change that survives and is not judged equivalent in
# tests/mutation/equivalent.txt fails the run.
mutation=0
if tree=$(git rev-parse --short=7 HEAD:src 2> /dev/null); then
  echo "== a mutation sample, seed $((16#$tree)) (the tree of src/, $tree)"
  tests/mutation/run --seed $((16#$tree)) --count 4 || mutation=1
else
  echo "== the mutation sample skipped: not a git checkout, so no tree of src/ to take a seed from"
fi
echo "== the tests, counted"
python3 tests/summarize.py "${ran[@]}" && [ "$mutation" = 0 ]
