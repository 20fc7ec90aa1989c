#!/bin/sh
# F4 in a terminal on a KOV directory with an emptied ASCII file, a deleted
# BIN file and a sound one: the empty file is recreated with C, C is no
# choice for the BIN file, which is purged with P; the sound file is OK.
set -u
. "$(dirname "$0")/lib/e2e.inc"
e2e_begin "$1"

mkdir work
printf 'first line\nsecond line\n' > memo.txt
printf 'keep me\n' > keep.txt
head -c 300 /dev/zero > prog.bin
batch CI memo.txt work /T /Q
batch CI prog.bin work /B /Q
batch CI keep.txt work /T /Q
chmod u+w work/MEMO work/PROGBIN
: > work/MEMO
rm work/PROGBIN
cp work/KEEP keep.before

start_kov
press F4
wait_for "Please type the name of the directory."
expect_title " ** Verify the integrity of an KOV disc/directory ** "
answer work
wait_for "(C) Create an empty data file."
expect_row 2 "VOLUME LABEL: KOV_C"
expect_row 3 "FILE NAME PRO TYPE    Dos file name    Verify Status"
expect_row 5 "MEMO          ASCII   MEMO              < SIZE 0 >"
expect_row 17 "A DOS KOV file work\\MEMO's size is 0. This file may have been"
expect_row 18 "accidentally truncated."
expect_row 19 "Your options are:"
expect_row 20 "(P) Purge the file name from the KOVYUF.DIR directory file."
expect_row 21 "(N) Do nothing at the moment. You may want to examine the directory."
expect_row 22 "(C) Create an empty data file."
expect_row 23 "Please select an option."
press x
sleep 0.3
expect_row 23 "Please select an option."
press c
wait_for "A DOS KOV file work\\PROGBIN is missing. You may have accidentally"
expect_row 6 "PROGBIN       BIN     PROGBIN           < MISSING >"
expect_row 18 "deleted this file or renamed it to some other name."
expect_row 22 "Please select an option."
expect_not_screen "(C) Create an empty data file."
# C is no choice for a BIN file: the dialog stays.
press c
sleep 0.3
expect_row 22 "Please select an option."
expect_not_screen "KEEP"
press p
wait_for "KEEP          ASCII   KEEP              < OK >"
expect_row 7 "KEEP          ASCII   KEEP              < OK >"
expect_not_screen "Please select an option."
continue_to_menu
quit_kov

# MEMO is one sector of 0xFF again, read-only; PROGBIN's entry is purged.
[ "$(wc -c < work/MEMO)" -eq 256 ] || fail "work/MEMO has $(wc -c < work/MEMO) bytes"
[ "$(od -An -tx1 -v work/MEMO | tr -d ' \n' | tr -d f)" = "" ] || fail "work/MEMO is not all 0xFF"
expect_read_only work/MEMO
expect_read_only work/KOVYUF.DIR
cmp -s work/KEEP keep.before || fail "work/KEEP changed"
batch YUFCAT work
sed -n 5p .out | grep -q '^              NULL ' || fail "catalog after the purge: $(cat .out)"
batch VERIFY work
[ "$(grep -c '< OK >' .out)" -eq 2 ] || fail "verify after the repair: $(cat .out)"
grep -q 'PROGBIN' .out && fail "verify still lists PROGBIN: $(cat .out)"
pass
