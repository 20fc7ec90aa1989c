#!/bin/sh
# The checks CI runs after the main test suite: the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz target for
# a bounded time on its seed corpus (FUZZ_SECONDS each, default 15).
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-asan -DKOV_SANITIZE=ON -DKOV_WERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

sh tools/fuzz.sh "${FUZZ_SECONDS:-15}"
