#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 15; a longer run: sh tools/fuzz.sh 600) on a copy of its
# seed corpus in fuzz/corpus/<target>. A crash, leak, hang or undefined
# behaviour fails the run and leaves the input in build-fuzz/artifacts/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-15}
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DKOV_FUZZ=ON -DKOV_TESTS=OFF -DKOV_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$jobs"

top=$(pwd)
# The targets make and remove files for every input: a memory file system
# spares them the disc's journal when the host has one.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
mkdir -p build-fuzz/artifacts
status=0
for target in build-fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus=$top/build-fuzz/corpus/$name  # absolute: the targets change directory
  rm -rf "$corpus"
  mkdir -p "$corpus"
  if [ -d "fuzz/corpus/$name" ]; then cp fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true; fi
  echo "== $name ($seconds s)"
  if ! ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$top"/fuzz/lsan.supp "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -artifact_prefix="$top"/build-fuzz/artifacts/"$name"- "$corpus" \
       > build-fuzz/"$name".log 2>&1; then
    echo "$name FAILED:"
    tail -40 build-fuzz/"$name".log
    status=1
  else
    grep -E '^Done' build-fuzz/"$name".log || true
  fi
done
exit $status
