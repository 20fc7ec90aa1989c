#!/bin/sh
# What the start of every run pays for, as the binary shows it: the shared
# objects the loader maps and relocates, and the initialisers run before
# main. A build with the libraries linked in (the default) needs only the C
# library and the loader (no libm: its one function, ldexp, comes from
# libc), and runs few initialisers (an object with a string, defined in a
# header, adds one to every file that includes it). bench/discs.sh times
# the start itself.
# Usage: sh tests/scripts/start_up.sh SOURCE_DIR BUILD_DIR KOV
set -eu
kov=$3
command -v readelf >/dev/null 2>&1 || { echo "readelf is not installed: nothing checked"; exit 0; }
needed=$(readelf -d "$kov" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
case $needed in
*libstdc++*) echo "a build with the shared C++ runtime: nothing checked"; exit 0 ;;
esac
status=0
for lib in $needed; do
  case $lib in
  libc.so.*|ld-linux*.so.*) ;;
  *) echo "FAIL: the program needs $lib at every start (needed: $needed)"; status=1 ;;
  esac
done
# INIT_ARRAYSZ in bytes, 8 to an initialiser.
size=$(readelf -d "$kov" | awk '/\(INIT_ARRAYSZ\)/ { print $3 }')
count=$((${size:-0} / 8))
most=20
if [ "$count" -gt "$most" ]; then
  echo "FAIL: $count initialisers run before main (at most $most)"
  status=1
fi
[ "$status" -eq 0 ] && echo "needed: $needed; $count initialisers"
exit "$status"
