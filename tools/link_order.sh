#!/bin/sh
# Writes tools/link_order.txt: the functions a command-line run calls, in
# the order the runs below first need them. lld lays these out first and
# together (CMakeLists.txt), so that a run touches a few pages of the
# program's code instead of one here and one there over its 2 MB; the start
# of every run pays for each page it touches.
# Names missing from a later build (renamed, inlined) only lose their place;
# run this again after larger changes.
# Usage: sh tools/link_order.sh [path/to/kov]   (a Release build; needs valgrind)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
kov=${1:-$here/build-release/kov}
case $kov in /*) ;; *) kov=$(pwd)/$kov ;; esac
command -v valgrind >/dev/null 2>&1 || { echo "tools/link_order.sh needs valgrind" >&2; exit 2; }
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"

# The runs the benchmarks time: the start alone, a catalog, copies out and in.
mkdir files src out
for n in FAA FAB FAC FAD; do
  head -c 4864 /dev/urandom > "files/$n.BIN"
  "$kov" CI "files/$n.BIN" src /B /Q >/dev/null
done
echo | "$kov" --drive A=disc.img INIT A /3 /Q >/dev/null
"$kov" --drive A=disc.img DOS2YUF src A: /Q
cp disc.img copy.img
step=0
profile() {
  step=$((step + 1))
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="run$step.out" "$kov" "$@" >/dev/null 2>&1
}
profile --version
profile --drive A=disc.img YUFCAT A:
profile --drive A=disc.img YUF2DOS A: out /Q
profile --drive A=copy.img DOS2YUF src A: /Q
profile CO src FAABIN back.bin /N /S

# Every function of the program itself named in the profiles, once, in the
# order of the runs; addresses without a name are left out. (Callgrind names
# an object or function in full once, then by its number alone.)
for f in run*.out; do
  awk -v program="$kov" '
    function named(line, kind,   id, rest) {
      id = line; sub(/^[a-z]+=\(/, "", id); sub(/\).*/, "", id)
      rest = line; sub(/^[a-z]+=\([0-9]+\) ?/, "", rest)
      if (rest != "") { names[kind, id] = rest }
      return names[kind, id]
    }
    /^ob=/ { ob = named($0, "ob") }
    /^cob=/ { cob = named($0, "ob") }
    /^fn=/ { name = named($0, "fn"); if (ob == program) print name }
    /^cfn=/ { name = named($0, "fn"); if ((cob != "" ? cob : ob) == program) print name; cob = "" }
  ' "$f"
done | grep -v '^0x' | awk '!seen[$0]++' > "$here/tools/link_order.txt"
wc -l < "$here/tools/link_order.txt" | awk '{ print $1 " functions in tools/link_order.txt" }'
