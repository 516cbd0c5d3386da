#!/usr/bin/env bash
# Every test of the project: the plain build and the build under
# AddressSanitizer and UndefinedBehaviorSanitizer, each with all of its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

run_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" > /dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== plain build"
run_build build -DCMAKE_BUILD_TYPE=Release
echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
run_build build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZEDEZUV_SANITIZE=ON
echo "== all tests passed"
