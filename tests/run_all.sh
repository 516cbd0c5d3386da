#!/usr/bin/env bash
# Every test of the project: the host program in a plain build and under
# AddressSanitizer and UndefinedBehaviorSanitizer, each with all of its tests,
# then ZEDEZUV.EXE for MS-DOS with its tests in DOSBox and DOSBox-X.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

run_tests() {
  local dir=$1
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== host program"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
run_tests build
echo "== host program under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZEDEZUV_SANITIZE=ON > /dev/null
run_tests build-sanitize
echo "== ZEDEZUV.EXE for MS-DOS"
cmake --preset dos > /dev/null
run_tests build-dos
echo "== all tests passed"
