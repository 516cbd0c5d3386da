#!/usr/bin/env bash
# Every test of the project: the host program in a plain build and under
# AddressSanitizer and UndefinedBehaviorSanitizer, each with all of its tests,
# a short fuzz run of the command line, the whole run and kavshow's report
# where clang's libFuzzer is installed,
# then ZEDEZUV.EXE for MS-DOS with its tests in DOSBox and DOSBox-X.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

run_tests() {
  local dir=$1
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  # The figures the loops and the fuzzer print.
  grep -ahE "fault loop:|strace loop:|cases held|Done [0-9]+ runs|whole runs:|reports:|passed, |total heap usage|ERROR SUMMARY|skipped" \
    "$dir/Testing/Temporary/LastTest.log" | sed "s/^/   > /" || true
}

echo "== host program"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
run_tests build
echo "== host program under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZEDEZUV_SANITIZE=ON > /dev/null
run_tests build-sanitize
fuzzer=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
if [ -f "$fuzzer" ]; then
  echo "== fuzzing the command line, the whole run and kavshow (libFuzzer, with the sanitizers)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEDEZUV_FUZZ=ON > /dev/null
  run_tests build-fuzz
else
  echo "== fuzzing skipped: clang's libFuzzer is not installed (libclang-rt-14-dev)"
fi
echo "== ZEDEZUV.EXE for MS-DOS"
cmake --preset dos > /dev/null
run_tests build-dos
echo "== all tests passed"
