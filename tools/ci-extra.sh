#!/bin/sh
# The checks CI runs after the main test suite: the distribution build (the
# program alone, linked to the shared libraries), the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz target for
# a bounded time on its seed corpus (FUZZ_SECONDS each, default 15).
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# -DKOV_STATIC_LIBS=OFF links libdsk, ncurses, zlib and libbz2 as shared
# libraries, as a distribution package does; the default build links them in.
cmake -S . -B build-dyn -DKOV_STATIC_LIBS=OFF -DKOV_TESTS=OFF -DKOV_WERROR=ON >/dev/null
cmake --build build-dyn --target kov -j "$jobs"
shared=$(ldd build-dyn/kov)
for lib in libdsk libncursesw libtinfo libz libbz2; do
  printf '%s\n' "$shared" | grep -q "$lib\.so" || { echo "build-dyn/kov is not linked to $lib:"; echo "$shared"; exit 1; }
done
if [ -x build/kov ] && ldd build/kov | grep -E -q 'lib(dsk|ncursesw|tinfo|z|bz2)\.so'; then
  echo "build/kov (the default, static build) needs shared libraries:"; ldd build/kov; exit 1
fi
build-dyn/kov --version >/dev/null
echo "build-dyn/kov: linked to the shared libdsk, ncurses, zlib and libbz2"

cmake -S . -B build-asan -DKOV_SANITIZE=ON -DKOV_WERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

sh tools/fuzz.sh "${FUZZ_SECONDS:-15}"
