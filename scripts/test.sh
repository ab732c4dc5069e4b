#!/usr/bin/env bash
# Installs what building and testing need (when missing), builds and runs every test: once
# normally, once under AddressSanitizer and UndefinedBehaviorSanitizer; then runs the fuzz
# targets briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)
for leg in debug asan; do
  extra=()
  [ "$leg" = asan ] && extra=(-DTABULO_SANITIZE=ON)
  cmake -S . -B "build/$leg" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${extra[@]}"
  cmake --build "build/$leg" -j "$jobs"
  (cd "build/$leg" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$jobs")
done
# The fuzz targets, each for a few seconds on its seed corpus.
scripts/fuzz.sh
