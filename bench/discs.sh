#!/bin/sh
# Disc benchmarks, side by side in one run:
#   YUF2DOS of a full 2464-sector disc with 128 files, and DOS2YUF back,
#   against cp -r of the same files and mtools' mcopy of as many files out
#   of and into a FAT floppy image; YUFCAT of the full disc against mdir;
#   the start of a command-line run (kov --version) against true; Y2Y of
#   the full disc from IMD to a new HFE against DOS2YUF of its files onto
#   an HFE disc; CO of one file from the disc, in each kind of image,
#   against the same CO from the KOV directory Y2D makes of it; CI of one
#   file onto a disc image of each kind (flat, IMD, gzip, HFE) holding 64
#   files, against the same CI into a KOV directory holding them.
#   DOS2YUF is also set against mcopy in followed by a flush of the image
#   (sync FILE), the same durability as its atomic, flushed save; YUF2DOS
#   against mcopy out followed by a flush of the 128 files and their
#   directory (sync FILE...), and by one flush of their file system
#   (sync -f), the durability of its copies once it exits 0.
# Each row prints the ratio and its goal; the script fails only when the
# copies moved the wrong files (a ratio over its goal is reported, not fatal).
# Usage: sh bench/discs.sh [path/to/kov]   (default build/kov)
# Needs hyperfine and mtools (Debian packages, installed here with apt-get
# when missing and the script runs as root); ROUNDS sets the runs (20).
set -eu
if ! command -v hyperfine >/dev/null 2>&1 || ! command -v mcopy >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get install -y hyperfine mtools >/dev/null 2>&1 ||
      { apt-get update >/dev/null 2>&1 && apt-get install -y hyperfine mtools >/dev/null 2>&1; } || true
  fi
  command -v hyperfine >/dev/null 2>&1 && command -v mcopy >/dev/null 2>&1 ||
    { echo "bench/discs.sh needs hyperfine and mtools" >&2; exit 2; }
fi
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
# A row: label, kov's time, the reference's, the goal (the highest ratio).
row() {
  verdict=$(awk -v a="$2" -v b="$3" -v g="$4" 'BEGIN { print (b > 0 && a / b <= g ? "met" : "missed") }')
  printf '%-41s %10s %10s %7s %7s  %s\n' "$1" "$(ms "$2")" "$(ms "$3")" "$(ratio "$2" "$3")" "<= ${4}x" "$verdict"
}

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

printf '%-41s %10s %10s %7s %7s\n' "case (medians of $rounds runs)" "kov" "reference" "ratio" "goal"
# The copies in come first. The copies out delete 128 files before each of
# their runs, and on an ext4 without a journal the next files made in that
# file system for a minute or more cost more (its inode allocator steps over
# the recently deleted): kov's save makes one, mcopy in writes its image in
# place, so measured after the copies out DOS2YUF would pay for their
# deletions.
d2y=$(measure "cp full.img target.img" "$kov" --drive A=target.img DOS2YUF src A: /Q)
fresh_fat="rm -f fat2.img; mformat -i fat2.img -f 1440 -C ::"
mci=$(measure "$fresh_fat" mcopy -i fat2.img $(ls files/* | tr '\n' ' ') ::)
# The flush of the image mcopy has just written, timed on its own (no shell
# between); the sum is mcopy in with the durability of kov's save.
mcopy_in="$fresh_fat; mcopy -i fat2.img $(ls files/* | tr '\n' ' ') ::"
syn=$(measure "$mcopy_in" sync fat2.img)
mcs=$((mci + syn))

y2d=$(measure "chmod -R u+w out 2>/dev/null; rm -rf out; mkdir out" "$kov" --drive A=full.img YUF2DOS A: out /Q)
cpr=$(measure "rm -rf cpout" cp -r files cpout)
mco=$(measure "rm -rf mout; mkdir mout" mcopy -n -i fat.img ::* mout)
# The flush of what mcopy out has just written, timed on its own as above.
mcopy_out="rm -rf mout; mkdir mout; mcopy -n -i fat.img ::* mout"
out_files=$(for n in $names; do printf 'mout/%s.BIN ' "$n"; done)
mso=$(measure "$mcopy_out" sync $out_files mout)
msf=$(measure "$mcopy_out" sync -f mout)
row "YUF2DOS 128 files vs cp -r" "$y2d" "$cpr" 1.5
row "YUF2DOS 128 files vs mcopy out" "$y2d" "$mco" 1.0
row "YUF2DOS 128 files vs mcopy out + sync" "$y2d" "$((mco + mso))" 1.0
row "YUF2DOS 128 files vs mcopy out + sync -f" "$y2d" "$((mco + msf))" 1.0
row "DOS2YUF 128 files vs cp -r" "$d2y" "$cpr" 1.5
row "DOS2YUF 128 files vs mcopy in" "$d2y" "$mci" 1.3
row "DOS2YUF 128 files vs mcopy in + sync" "$d2y" "$mcs" 1.0

# The whole-disc copy: IMD to a new HFE, against DOS2YUF of the same files
# onto an HFE disc of the same medium.
"$kov" Y2Y full.img full.imd /Q
"$kov" Y2Y full.img full.hfe /Q
y2y=$(measure "rm -f copy.hfe" "$kov" Y2Y full.imd copy.hfe /Q)
d2h=$(measure "cp full.hfe target.hfe" "$kov" DOS2YUF src target.hfe /Q)
row "Y2Y full disc IMD to HFE vs DOS2YUF (HFE)" "$y2y" "$d2h" 2.0

# One file checked in: onto a half-full disc of each kind, against the
# same check-in into a KOV directory of the same 64 files. The disc run
# loads and saves the whole image (the atomic save), the directory run
# writes one file and the directory's entry.
mkdir half
for n in $(echo $names | cut -d' ' -f1-64); do "$kov" CI "files/$n.BIN" half /B /Q >/dev/null; done
echo | "$kov" INIT half.img /3 /Q >/dev/null
"$kov" DOS2YUF half half.img /Q
for kind in imd img.gz hfe; do "$kov" Y2Y half.img "half.$kind" /Q; done
head -c $((16 * 256)) /dev/urandom > new.bin
cid=$(measure "chmod -R u+w one 2>/dev/null; rm -rf one; cp -r half one" "$kov" CI new.bin one /B /Q)
for kind in img imd img.gz hfe; do
  cik=$(measure "cp half.$kind ci.$kind" "$kov" CI new.bin "ci.$kind" /B /Q)
  row "CI one file onto $kind vs into a directory" "$cik" "$cid" 1.5
  "$kov" YUFCAT "ci.$kind" | grep -q '^NEWBIN ' || { echo "CI onto $kind lost the file"; exit 1; }
done

# One file checked out of the full disc (purged: the image saved with its
# entry's directory sector changed) against the same CO from the KOV
# directory Y2D makes of that disc, for each kind of image; the image is
# read and saved whole, which is part of the cost.
"$kov" Y2Y full.img full.img.gz /Q
"$kov" Y2D full.img codir /Q
mkdir coout
co_dir=$(measure "chmod -R u+w kd 2>/dev/null; rm -rf kd coout/*; cp -a codir kd" "$kov" CO kd FBMBIN coout /Q)
# With /S nothing is saved: the image is only read.
keep_dir=$(measure "rm -f coout/*" "$kov" CO codir FBMBIN coout /S /Q)
for kind in img imd img.gz hfe; do
  co_disc=$(measure "rm -f coout/*; cp full.$kind cotarget.$kind" "$kov" CO "cotarget.$kind" FBMBIN coout /Q)
  row "CO one file from $kind vs from its KOV dir" "$co_disc" "$co_dir" 1.5
  keep_disc=$(measure "rm -f coout/*" "$kov" CO "full.$kind" FBMBIN coout /S /Q)
  row "CO /S one file from $kind vs from KOV dir" "$keep_disc" "$keep_dir" 1.5
done

cat_=$(measure "" "$kov" --drive A=full.img YUFCAT A:)
mdi=$(measure "" mdir -i fat.img ::)
row "YUFCAT full disc vs mdir" "$cat_" "$mdi" 1.0

ver=$(measure "" "$kov" --version)
tru=$(measure "" /bin/true)
row "kov --version vs true" "$ver" "$tru" 1.2

# The copies must have moved every file.
"$kov" --drive A=target.img YUFCAT A: | grep -c ' BIN ' | awk '{ if ($1 != 128) { print "DOS2YUF lost files: " $1; exit 1 } }'
[ "$(ls out | grep -vc KOVYUF)" -eq 128 ] || { echo "YUF2DOS lost files"; exit 1; }
"$kov" Y2Y copy.hfe back.img /Q && cmp -s back.img full.img || { echo "Y2Y changed the disc"; exit 1; }
cmp -s coout/FBMBINB codir/FBMBIN || { echo "CO from a disc exported the wrong bytes"; exit 1; }
