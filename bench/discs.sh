#!/bin/sh
# Disc benchmarks, side by side in one run:
#   YUF2DOS of a full 2464-sector disc with 128 files, and DOS2YUF back,
#   against cp -r of the same files and mtools' mcopy of as many files out
#   of and into a FAT floppy image; YUFCAT of the full disc against mdir;
#   the start of a command-line run (kov --version) against true.
# Usage: sh bench/discs.sh [path/to/kov]   (default build/kov)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
kov=${1:-$here/build/kov}
case $kov in /*) ;; *) kov=$(pwd)/$kov ;; esac
rounds=${ROUNDS:-5}
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"

now() { date +%s%N; }
# best of $rounds runs of "$@", in milliseconds (prepare step: $PREP)
best() {
  b=""
  i=0
  while [ $i -lt "$rounds" ]; do
    [ -n "${PREP:-}" ] && sh -c "$PREP"
    t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
    t=$(( (t1 - t0) / 1000 ))
    if [ -z "$b" ] || [ $t -lt $b ]; then b=$t; fi
    i=$((i + 1))
  done
  echo "$b"
}
ms() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }
row() { printf '%-34s %12s %12s %8s\n' "$1" "$(ms "$2")" "$(ms "$3")" "$(ratio "$2" "$3")"; }

# 128 files of 19 sectors fill the 2446 data sectors of a 2464-sector disc.
mkdir files
i=0
while [ $i -lt 128 ]; do
  head -c $((19 * 256)) /dev/urandom > "files/F$i.BIN"
  i=$((i + 1))
done
mkdir src
i=0
while [ $i -lt 128 ]; do
  "$kov" CI "files/F$i.BIN" src /B /Q >/dev/null
  i=$((i + 1))
done
echo | "$kov" --drive A=full.img INIT A /3 /Q >/dev/null
"$kov" --drive A=full.img DOS2YUF src A: /Q

# The FAT counterpart: a 1.44 MB floppy image with the same 128 files.
mformat -i fat.img -f 1440 -C :: >/dev/null
mcopy -i fat.img files/* :: >/dev/null

printf '%-34s %12s %12s %8s\n' "case" "kov" "reference" "ratio"
PREP="rm -rf out; chmod -R u+w out 2>/dev/null || true"
y2d=$(PREP="chmod -R u+w out 2>/dev/null; rm -rf out; mkdir out" best "$kov" --drive A=full.img YUF2DOS A: out /Q)
cpr=$(PREP="rm -rf cpout" best cp -r files cpout)
mco=$(PREP="rm -rf mout; mkdir mout" best mcopy -i fat.img '::*' mout)
row "YUF2DOS 128 files vs cp -r" "$y2d" "$cpr"
row "YUF2DOS 128 files vs mcopy out" "$y2d" "$mco"

cp full.img blank.img
d2y=$(PREP="cp full.img target.img" best "$kov" --drive A=target.img DOS2YUF src A: /Q)
mci=$(PREP="mformat -i fat2.img -f 1440 -C :: >/dev/null" best mcopy -i fat2.img files/* ::)
row "DOS2YUF 128 files vs cp -r" "$d2y" "$cpr"
row "DOS2YUF 128 files vs mcopy in" "$d2y" "$mci"

cat_=$(PREP="" best "$kov" --drive A=full.img YUFCAT A:)
mdi=$(PREP="" best mdir -i fat.img ::)
row "YUFCAT full disc vs mdir" "$cat_" "$mdi"

ver=$(PREP="" rounds=20 best "$kov" --version)
tru=$(PREP="" rounds=20 best /bin/true)
row "kov --version vs true" "$ver" "$tru"
