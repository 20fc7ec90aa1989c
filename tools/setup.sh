#!/bin/sh
# Installs what the build needs (Debian packages), builds, then either starts
# the program ("run", with a demo disc and directory) or runs every test ("test").
set -eu
cd "$(dirname "$0")/.."

packages="g++ cmake make pkg-config libncurses-dev libgtest-dev libgmock-dev tmux
libdsk4-dev libdsk-utils zlib1g-dev libbz2-dev dos2unix mtools clang libclang-rt-14-dev"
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

mode="${1:-run}"
[ $# -gt 0 ] && shift
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DKOV_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

case "$mode" in
  run)
    if sh tools/demo.sh build/kov && [ -f demo/disc.img ]; then
      cd demo
      exec ../build/kov --drive A=disc.img "$@"
    fi
    exec build/kov "$@"
    ;;
  test)
    ctest --test-dir build --output-on-failure -j "$jobs"
    if [ -x tools/ci-extra.sh ]; then sh tools/ci-extra.sh; fi
    ;;
  *)
    echo "usage: tools/setup.sh run|test" >&2
    exit 2
    ;;
esac
