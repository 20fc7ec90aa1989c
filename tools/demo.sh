#!/bin/sh
# Makes the demo once: in demo/, a KOV directory "work" with a few text, BDAT
# and BIN files checked in, and a YUF disc image disc.img (3.5-inch,
# double-sided) holding a copy of that directory. Made by the program's own
# commands, so it also shows them at work.
set -eu
kov=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cd "$(dirname "$0")/.."
[ -f demo/disc.img ] && exit 0
mkdir -p demo/files
cd demo

cat > files/intro.txt <<'TXT'
Welcome to the KOV utility demo.

This text was checked in as a DOS text file and converted to the KOV
ASCII record format: one record per line, each with its length.
Check it out again with F6 and answer "DOS text" to get it back.
TXT
cat > files/orders.txt <<'TXT'
Order book of the demo workshop
  1988-06-05  12 discs, 3.5-inch double-sided
  1988-06-07   4 discs, 5.25-inch
  1988-06-09  one box of labels
TXT
# A BDAT file: a 256-byte header whose bytes 8-11 hold the number of
# records (12, big-endian), then 12 records of 32 bytes.
{
  printf 'DEMOBDAT\000\000\000\014'
  head -c 244 /dev/zero
  i=1
  while [ $i -le 12 ]; do printf 'record %02d of the demo table....' $i; i=$((i + 1)); done
} > files/table.dat
# A BIN file of 700 bytes (padded to whole sectors when checked in).
head -c 700 /dev/zero | tr '\000' '\125' > files/blob.bin

mkdir -p work copy
"$kov" CI files/intro.txt work /T /Nintro /Q
"$kov" CI files/orders.txt work /T /Norders /Q
"$kov" CI files/table.dat work /D 32 /Ntable /Q
"$kov" CI files/blob.bin work /B /Nblob /Q
echo | "$kov" --drive A=disc.img INIT A /3 /Q >/dev/null
"$kov" --drive A=disc.img DOS2YUF work A: /Q
echo "Demo ready: demo/disc.img in drive A:, KOV directory demo/work."
