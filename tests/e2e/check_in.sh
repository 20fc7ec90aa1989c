#!/bin/sh
# F5 in a terminal: a missing file leads to the DIR offer and its listing;
# DOS text is checked in converted to ASCII; F8 at the file-type menu leaves
# no KOVYUF.DIR behind; the second type page checks a file in as TEXT under a
# typed name; the same name again is replaced through the Replace key; BDAT
# takes a typed record size, SYSTM a typed load address and the default
# execution address.
set -u
. "$(dirname "$0")/lib/e2e.inc"
e2e_begin "$1"

mkdir work fresh
printf 'first line\nsecond line\n' > memo.txt
printf 'some notes\n' > plain.dat
# BDAT: a header sector that counts 7 records, then 7 records of 100 bytes.
{ head -c 8 /dev/zero; printf '\000\000\000\007'; head -c 980 /dev/zero; } > rec.dat
head -c 600 /dev/urandom > loader

start_kov

# A file that does not exist, the DIR listing, then memo.txt as DOS text.
press F5
wait_for "Please type the full pathname of the DOS file you want to check in."
expect_title " ** Check in a DOS file to an KOV directory ** "
answer nofile.txt
wait_for "Do you want to do DIR of the directory? (Y/N)"
expect_row 17 "Cannot access nofile.txt."
answer y
wait_for "Hit any key to continue."
expect_screen "MEMO     TXT"
expect_screen "PLAIN    DAT"
press x
wait_for "Please type the full pathname of the DOS file you want to check in."
answer memo.txt
wait_for "Hit [Enter] if the same directory as the source file."
expect_row 11 "Please type the name of the directory where you want to place the output file."
answer work
wait_for "This file is to be checked in as what file type? Please specify."
expect_row 3 "If it is a DOS text file, it will be converted into an ASCII file."
expect_row 23 " 1  KOV   2  KOV     3  KOV   4  KOV     5  KOV   6 More     7DOS text8 Exit"
expect_row 24 "   ASCII     BDAT       PROG     BIN       SYSTM    Types     as ASCII   util"
press F7
wait_for 'Do you want to give an KOV file name different from "MEMO      "?'
press Enter
wait_for "File successfully checked in."
expect_row 2 'The name of the destination file in work\KOVYUF.DIR is "MEMO      ".'
expect_row 3 'Creating/renaming a destination DOS KOV file as "work\MEMO".'
continue_to_menu

# F8 at the file-type menu: the KOVYUF.DIR made for it goes again.
esc_key 5
wait_for "Please type the full pathname of the DOS file you want to check in."
answer plain.dat
wait_for "Hit [Enter] if the same directory as the source file."
answer fresh
wait_for "Please specify."
press F8
continue_to_menu
[ -e fresh/KOVYUF.DIR ] && fail "a check-in left at the type menu kept fresh/KOVYUF.DIR"

# The second type page: TEXT, under a typed name.
press F5
wait_for "Please type the full pathname of the DOS file you want to check in."
answer plain.dat
wait_for "Hit [Enter] if the same directory as the source file."
answer work
wait_for "Please specify."
press F6
wait_for "  TEXT  "
# Drawn over the blanked bar without a new frame: no key digits.
expect_row 23 "    KOV      KOV        KOV      KOV                Don't               Exit"
expect_row 24 "    TEXT     CODE       DATA     MORV                know                util"
press F1
wait_for 'Do you want to give an KOV file name different from "PLAINDAT  "?'
answer NOTES
wait_for "File successfully checked in."
expect_row 2 'The name of the destination file in work\KOVYUF.DIR is "NOTES     ".'
continue_to_menu

# memo.txt once more, changed: replaced through F1.
printf 'changed\n' > memo.txt
press F5
wait_for "Please type the full pathname of the DOS file you want to check in."
answer memo.txt
wait_for "Hit [Enter] if the same directory as the source file."
answer work
wait_for "Please specify."
press F7
wait_for 'Do you want to give an KOV file name different from "MEMO      "?'
press Enter
wait_for "already exists in the destination directory."
expect_row 11 'KOV file "MEMO      " already exists in the destination directory.'
expect_row 12 "Do you want to replace it with the new file or exit this utility?"
expect_in_row 23 "1 Replace"
expect_in_row 24 "KOV file"
press F1
wait_for "File successfully checked in."
continue_to_menu

# BDAT with a record size of 100.
press F5
wait_for "Please type the full pathname of the DOS file you want to check in."
answer rec.dat
wait_for "Hit [Enter] if the same directory as the source file."
answer work
wait_for "Please specify."
press F2
wait_for "What is the logical record size. Press [Enter] if default size (256)."
answer 100
wait_for 'Do you want to give an KOV file name different from "RECDAT    "?'
press Enter
wait_for "File successfully checked in."
continue_to_menu

# SYSTM loaded at 00012345, started at the default address.
press F5
wait_for "Please type the full pathname of the DOS file you want to check in."
answer loader
wait_for "Hit [Enter] if the same directory as the source file."
answer work
wait_for "Please specify."
press F5
wait_for "Please type 8-digit hex load address. Hit [Enter] if it is FFFBCEE2."
answer 00012345
wait_for "Please type 8-digit hex execution address. Hit [Enter] if it is FFFBCEE2."
press Enter
wait_for 'Do you want to give an KOV file name different from "SYS_LOADER"?'
press Enter
wait_for "File successfully checked in."
expect_row 3 'Creating/renaming a destination DOS KOV file as "work\SYS_LOAD.ER".'
continue_to_menu
quit_kov

# ASCII records: length word, characters, a blank after an odd length; the
# end word; 0xFF to the end of the sector.
[ "$(wc -c < work/MEMO)" -eq 256 ] || fail "work/MEMO has $(wc -c < work/MEMO) bytes"
[ "$(hex work/MEMO 0 12)" = "00076368616e67656420ffff" ] || fail "work/MEMO begins $(hex work/MEMO 0 12)"
[ "$(wc -c < work/NOTES)" -eq 256 ] || fail "work/NOTES has $(wc -c < work/NOTES) bytes"
[ "$(head -c 11 work/NOTES)" = "some notes" ] || fail "work/NOTES: $(head -c 11 work/NOTES)"
[ "$(hex work/NOTES 11 1)" = "ff" ] || fail "work/NOTES is not filled with 0xFF"
expect_read_only work/MEMO
expect_read_only work/NOTES
expect_read_only work/KOVYUF.DIR
[ -f memo.txt ] && [ -f plain.dat ] || fail "a source file is gone"
batch YUFCAT work
[ "$(grep -c '^MEMO ' .out)" -eq 1 ] || fail "catalog after the replacement: $(cat .out)"
sed -n 4p .out | grep -q '^MEMO          ASCII        1      256      26 ' || fail "catalog: $(cat .out)"
sed -n 5p .out | grep -q '^NOTES         Text         1      256      27  NOTES ' || fail "catalog: $(cat .out)"
sed -n 6p .out | grep -q '^RECDAT        BDAT         7      100      29  RECDAT ' || fail "catalog: $(cat .out)"
sed -n 7p .out | grep -q '^SYS_LOADER    SYSTM        3      256      32  SYS_LOAD.ER ' || fail "catalog: $(cat .out)"
[ "$(wc -c < work/RECDAT)" -eq 1024 ] || fail "work/RECDAT has $(wc -c < work/RECDAT) bytes"
# SYSTM: the load address over the first four bytes, the rest unchanged; the
# execution address in bytes 28-31 of the entry (slot 3).
[ "$(hex work/SYS_LOAD.ER 0 4)" = "00012345" ] || fail "load address $(hex work/SYS_LOAD.ER 0 4)"
[ "$(hex work/SYS_LOAD.ER 4 596)" = "$(hex loader 4 596)" ] || fail "work/SYS_LOAD.ER lost data"
[ "$(wc -c < work/SYS_LOAD.ER)" -eq 768 ] || fail "work/SYS_LOAD.ER has $(wc -c < work/SYS_LOAD.ER) bytes"
[ "$(hex work/KOVYUF.DIR $((512 + 3 * 32 + 28)) 4)" = "fffbcee2" ] || fail "execution address $(hex work/KOVYUF.DIR 636 4)"
pass
