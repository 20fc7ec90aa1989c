#!/bin/sh
# Disc benchmarks, side by side in one run:
#   YUF2DOS of a full 2464-sector disc with 128 files, and DOS2YUF back,
#   against cp -r of the same files and mtools' mcopy of as many files out
#   of and into a FAT floppy image; YUFCAT of the full disc against mdir;
#   the start of a command-line run (kov --version) against true.
# Usage: sh bench/discs.sh [path/to/kov]   (default build/kov)
# Needs hyperfine and mtools (Debian packages); ROUNDS sets the runs (20).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
kov=${1:-$here/build/kov}
case $kov in /*) ;; *) kov=$(pwd)/$kov ;; esac
rounds=${ROUNDS:-20}
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"

# Median time of a command in microseconds, by hyperfine (no shell between,
# so nothing but the command is timed); $1 is run before each run.
measure() {
  prep=$1
  shift
  if [ -n "$prep" ]; then
    hyperfine -N -w 2 -r "$rounds" --prepare "sh -c '$prep'" --export-csv m.csv "$*" >/dev/null 2>&1
  else
    hyperfine -N -w 3 -r "$rounds" --export-csv m.csv "$*" >/dev/null 2>&1
  fi
  awk -F, 'NR == 2 { printf "%d", $4 * 1000000 }' m.csv
}
ms() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }
row() { printf '%-34s %12s %12s %8s\n' "$1" "$(ms "$2")" "$(ms "$3")" "$(ratio "$2" "$3")"; }

# 128 files of 19 sectors fill the 2446 data sectors of a 2464-sector disc.
# KOV names hold letters only (check-in turns digits into "_").
names=$(awk 'BEGIN { a = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
  for (i = 0; i < 128; i++) printf "F%s%s ", substr(a, int(i / 26) + 1, 1), substr(a, i % 26 + 1, 1) }')
mkdir files src
for n in $names; do
  head -c $((19 * 256)) /dev/urandom > "files/$n.BIN"
  "$kov" CI "files/$n.BIN" src /B /Q >/dev/null
done
echo | "$kov" --drive A=full.img INIT A /3 /Q >/dev/null
"$kov" --drive A=full.img DOS2YUF src A: /Q

# The FAT counterpart: a 1.44 MB floppy image with the same 128 files.
mformat -i fat.img -f 1440 -C :: >/dev/null
mcopy -i fat.img files/* :: >/dev/null

printf '%-34s %12s %12s %8s\n' "case" "kov" "reference" "ratio"
y2d=$(measure "chmod -R u+w out 2>/dev/null; rm -rf out; mkdir out" "$kov" --drive A=full.img YUF2DOS A: out /Q)
cpr=$(measure "rm -rf cpout" cp -r files cpout)
mco=$(measure "rm -rf mout; mkdir mout" mcopy -n -i fat.img ::* mout)
row "YUF2DOS 128 files vs cp -r" "$y2d" "$cpr"
row "YUF2DOS 128 files vs mcopy out" "$y2d" "$mco"

d2y=$(measure "cp full.img target.img" "$kov" --drive A=target.img DOS2YUF src A: /Q)
mci=$(measure "rm -f fat2.img; mformat -i fat2.img -f 1440 -C ::" mcopy -i fat2.img $(ls files/* | tr '\n' ' ') ::)
row "DOS2YUF 128 files vs cp -r" "$d2y" "$cpr"
row "DOS2YUF 128 files vs mcopy in" "$d2y" "$mci"

cat_=$(measure "" "$kov" --drive A=full.img YUFCAT A:)
mdi=$(measure "" mdir -i fat.img ::)
row "YUFCAT full disc vs mdir" "$cat_" "$mdi"

ver=$(measure "" "$kov" --version)
tru=$(measure "" /bin/true)
row "kov --version vs true" "$ver" "$tru"

# The copies must have moved every file.
"$kov" --drive A=target.img YUFCAT A: | grep -c ' BIN ' | awk '{ if ($1 != 128) { print "DOS2YUF lost files: " $1; exit 1 } }'
[ "$(ls out | grep -vc KOVYUF)" -eq 128 ] || { echo "YUF2DOS lost files"; exit 1; }
