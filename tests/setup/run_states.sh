#!/bin/sh
# "sh tools/setup.sh run" against build directories in states it has to live
# with: each case copies the source tree, prepares build/, then runs
# "setup.sh run --version" with no input and checks that the program starts,
# from build/ or, where build/ cannot serve, from build-run/.
# Not part of ctest (setup.sh reconfigures build directories); run it by hand:
#   sh tests/setup/run_states.sh
set -eu
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kov-setup.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

copy_tree() {  # the tracked files as they are in the working tree
  mkdir -p "$1"
  git -C "$source_dir" ls-files -z | (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$1"
}

failures=0
# check NAME EXPECTED-DIR PREPARE [VAR=VALUE...]: PREPARE is shell run in the
# copy; the variables are set for setup.sh only.
check() {
  name=$1 expected=$2 prepare=$3
  shift 3
  tree="$work/$name"
  copy_tree "$tree"
  if ! (cd "$tree" && eval "$prepare") >"$work/$name.prepare" 2>&1; then
    echo "SKIP $name: could not prepare ($(tail -n 1 "$work/$name.prepare"))"
    return 0
  fi
  status=0
  (cd "$tree" && env "$@" sh tools/setup.sh run --version </dev/null) >"$work/$name.log" 2>&1 || status=$?
  used=build
  grep -q '^build/ cannot be used as it is' "$work/$name.log" && used=build-run
  last=$(tail -n 1 "$work/$name.log")
  case "$status:$used:$last" in
    "0:$expected:KOV utility program version "*) echo "ok   $name (from $used/)" ;;
    *)
      echo "FAIL $name: exit $status, from $used/ (expected $expected/), last line: $last"
      sed 's/^/     | /' "$work/$name.log" | tail -n 15
      failures=$((failures + 1))
      ;;
  esac
}

check no-build-dir build 'true'
check release-werror build 'cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKOV_WERROR=ON'
check tests-without-gtest build 'cmake -S . -B build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON'
check ninja build 'cmake -S . -B build -G Ninja'
check ninja-multi-config build 'cmake -S . -B build -G "Ninja Multi-Config"'
check generator-env-differs build-run 'cmake -S . -B build -G Ninja' CMAKE_GENERATOR="Unix Makefiles"
check clang-then-cxx-gxx build-run 'CXX=clang++ cmake -S . -B build' CXX=g++
check compiler-gone build-run \
  'cmake -S . -B build && sed -i "s|^CMAKE_CXX_COMPILER:FILEPATH=.*|CMAKE_CXX_COMPILER:FILEPATH=/nonexistent/c++|" build/CMakeCache.txt'
check other-source-tree build-run \
  'mkdir ../other-$$ && cp -r . ../other-$$ && cmake -S ../other-$$ -B ../other-$$/build && rm -rf build && mv ../other-$$/build build'
check does-not-build build-run 'CXX=g++ cmake -S . -B build -DKOV_FUZZ=ON'
check build-run-stale build-run \
  'cmake -S . -B build -G Ninja && mkdir build-run && echo "CMAKE_HOME_DIRECTORY:INTERNAL=/elsewhere" >build-run/CMakeCache.txt' \
  CMAKE_GENERATOR="Unix Makefiles"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
