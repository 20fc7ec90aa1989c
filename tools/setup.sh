#!/bin/sh
# Installs what is missing (Debian packages), builds, then either starts the
# program ("run", with a demo disc and directory; further arguments go to the
# program) or runs every test CI runs ("test").
#
# "run" needs only the compiler and the libraries, builds only the program and
# never treats warnings as errors: it must start whatever state build/ is in.
# When build/ cannot serve (another source tree, a compiler or build tool that
# is gone or is not $CXX, another generator than $CMAKE_GENERATOR, or it does
# not configure or build), it builds in build-run/ instead.
# "test" builds everything in build/ with warnings as errors, as CI does.
set -eu
cd "$(dirname "$0")/.."

mode="${1:-run}"
[ $# -gt 0 ] && shift
case "$mode" in
  run|test) ;;
  *)
    echo "usage: tools/setup.sh run [program arguments...] | test" >&2
    exit 2
    ;;
esac

# A compiler named by $CXX is used instead of installing g++.
compiler="g++"
if [ -n "${CXX:-}" ] && command -v "${CXX%% *}" >/dev/null 2>&1; then compiler=""; fi
packages="$compiler cmake make pkg-config lld libncurses-dev libdsk4-dev zlib1g-dev libbz2-dev nlohmann-json3-dev"
if [ "$mode" = test ]; then
  packages="$packages libgtest-dev libgmock-dev locales tmux libdsk-utils dos2unix mtools strace e2fsprogs clang libclang-rt-14-dev python3 jq mame-tools groff-base"
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing:$missing"
  $sudo apt-get install -y $missing || { $sudo apt-get update && $sudo apt-get install -y $missing; }
fi

jobs=$(nproc 2>/dev/null || echo 2)

if [ "$mode" = test ]; then
  # Warnings as errors and the tests, named each time: a run of "run" leaves
  # build/ configured without them.
  cmake -S . -B build -DKOV_WERROR=ON -DKOV_TESTS=ON >/dev/null
  cmake --build build -j "$jobs"
  ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
  if [ -x tools/ci-extra.sh ]; then sh tools/ci-extra.sh; fi
  exit 0
fi

cached() {  # cached DIR NAME: the value of NAME in DIR's CMake cache
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | head -n 1
}
real_program() {  # the file a program name or path resolves to, or nothing
  p=$(command -v "$1" 2>/dev/null) || return 0
  readlink -f "$p"
}

# Whether cmake can reuse DIR as it is (a directory without a cache can).
reusable() {
  [ -f "$1/CMakeCache.txt" ] || return 0
  home=$(cached "$1" CMAKE_HOME_DIRECTORY)
  [ -n "$home" ] && [ "$(cd "$home" 2>/dev/null && pwd -P)" = "$(pwd -P)" ] || return 1
  cxx=$(real_program "$(cached "$1" CMAKE_CXX_COMPILER)")
  [ -n "$cxx" ] || return 1
  if [ -n "${CXX:-}" ] && [ "$(real_program "${CXX%% *}")" != "$cxx" ]; then return 1; fi
  [ -n "$(real_program "$(cached "$1" CMAKE_MAKE_PROGRAM)")" ] || return 1
  if [ -n "${CMAKE_GENERATOR:-}" ] && [ "$CMAKE_GENERATOR" != "$(cached "$1" CMAKE_GENERATOR)" ]; then return 1; fi
  return 0
}

# Configures DIR for running and builds the program; sets kov to its path.
build_program() {
  cmake -S . -B "$1" -DKOV_WERROR=OFF >/dev/null || return 1
  cmake --build "$1" --target kov --config RelWithDebInfo -j "$jobs" || return 1
  if grep -q '^CMAKE_CONFIGURATION_TYPES:' "$1/CMakeCache.txt"; then
    kov="$PWD/$1/RelWithDebInfo/kov"
  else
    kov="$PWD/$1/kov"
  fi
}

if ! { reusable build && build_program build; }; then
  echo "build/ cannot be used as it is; building in build-run/"
  reusable build-run || rm -rf build-run
  if ! build_program build-run; then
    echo "build-run/ did not build; building it afresh"
    rm -rf build-run
    build_program build-run
  fi
fi

if sh tools/demo.sh "$kov" && [ -f demo/disc.img ]; then
  cd demo
  exec "$kov" --drive A=disc.img "$@"
fi
exec "$kov" "$@"
