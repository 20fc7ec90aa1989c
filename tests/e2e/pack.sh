#!/bin/sh
# F7 in a terminal: a directory without KOVYUF.DIR is looked at twice, with a
# key in between; then a directory with a purged entry is packed: the entry
# is gone, the files after it move up, the old directory file is the backup.
set -u
. "$(dirname "$0")/lib/e2e.inc"
e2e_begin "$1"

mkdir work empty
for x in a b c; do
    printf 'line %s\n' "$x" > "f$x.txt"
    batch CI "f$x.txt" work /T /Q
done
batch CO work FB /Q
cp work/KOVYUF.DIR unpacked.dir
batch YUFCAT work
sed -n 5p .out | grep -q '^              NULL ' || fail "no purged entry to pack: $(cat .out)"

start_kov

press F7
wait_for "Name of the directory that contains KOVYUF.DIR you want to pack."
expect_title " ** Pack an KOV directory ** "
expect_row 11 "Name of the directory that contains KOVYUF.DIR you want to pack."
answer empty
wait_for "Please make sure the disc is accessible. Hit any key to continue."
expect_row 17 "Cannot access empty\\KOVYUF.DIR."
press x
continue_to_menu
[ "$(ls empty)" = "" ] || fail "pack of a directory without KOVYUF.DIR left $(ls empty)"

esc_key 7
wait_for "Name of the directory that contains KOVYUF.DIR you want to pack."
answer work
wait_for "Packing succeeded."
expect_row 2 "-- Packing KOV directory --"
expect_row 3 "Packing succeeded."
expect_row 4 'Packed file: work\KOVYUF.DIR'
expect_row 5 'Back up file: work\KOVYUF.OLD'
continue_to_menu
quit_kov

cmp -s unpacked.dir work/KOVYUF.OLD || fail "work/KOVYUF.OLD is not the directory file before the pack"
[ -e work/KOVYUF.NEW ] && fail "work/KOVYUF.NEW is left over"
expect_read_only work/KOVYUF.DIR
batch YUFCAT work
sed -n 4p .out | grep -q '^FA            ASCII        1      256      26  FA ' || fail "packed catalog: $(cat .out)"
sed -n 5p .out | grep -q '^FC            ASCII        1      256      27  FC ' || fail "packed catalog: $(cat .out)"
grep -q 'NULL' .out && fail "the purged entry is still there: $(cat .out)"
# The moved file is still found through the packed directory.
mkdir out
batch CO work FC out /Q
printf 'line c\r\n' > fc.dos
cmp -s fc.dos out/FC.TXT || fail "FC after the pack: $(od -c out/FC.TXT)"
pass
