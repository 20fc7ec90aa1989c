#!/bin/sh
# F6 in a terminal: a name that is not there leads to the catalog offer; an
# ASCII file is converted to DOS text and kept in the subsystem (F6 of the
# options); a BIN file goes to another directory with its type letter and
# leaves the subsystem; Esc 8 at the destination prompt changes nothing.
set -u
. "$(dirname "$0")/lib/e2e.inc"
e2e_begin "$1"

mkdir work out
printf 'first line\nsecond line\n' > memo.txt
head -c 300 /dev/urandom > prog.bin
batch CI memo.txt work /T /Q
batch CI prog.bin work /B /Q

start_kov

# NOPE, the catalog, then MEMO to DOS text beside it, kept.
press F6
wait_for "a file called KOVYUF.DIR and the disc must be writable."
expect_title " ** Check out an KOV file to DOS ** "
expect_row 11 "Please type the name of the source directory. It must contain"
answer work
wait_for "Please type the name of an KOV file exactly as it appears in CAT."
answer NOPE
wait_for "Do you want to catalog of the source directory? (Y/N)"
expect_row 17 "Cannot find NOPE      ."
answer y
wait_for "Hit any key to continue."
expect_row 2 "VOLUME LABEL: KOV_C"
expect_in_row 5 "MEMO          ASCII        1      256      26  MEMO"
expect_in_row 6 "PROGBIN       BIN          2      256      27  PROGBIN"
press x
wait_for "Please type the name of an KOV file exactly as it appears in CAT."
answer MEMO
wait_for "Type the destination directory/file pathname.  Hit [Enter] if the file is to"
expect_row 12 'be checked out to the same directory as "MEMO" (plus a suffix letter).'
press Enter
wait_for "The source file is an ASCII or TEXT type file.  Your options are:"
expect_row 4 "(F1) Export without format change."
expect_row 7 "(F8) Exit this utility."
expect_row 23 " 1 Export 2          3        4          5DOS text6DOS text  7        8  Exit"
expect_row 24 "  original                                 del src keep src              util"
press F6
wait_for "Check out completed."
expect_row 2 'Exporting KOV file: "MEMO      "'
expect_row 3 'Destination DOS file: work\MEMO.TXT'
expect_row 5 "File type: ASCII"
expect_row 6 "File size: 1 blocks"
expect_screen '"MEMO      " remains in the KOV file subsystem.'
continue_to_menu

# PROGBIN into "out", through Esc 6.
esc_key 6
wait_for "a file called KOVYUF.DIR and the disc must be writable."
answer work
wait_for "Please type the name of an KOV file exactly as it appears in CAT."
answer PROGBIN
wait_for "Type the destination directory/file pathname."
answer out
wait_for "Check out completed."
expect_row 3 'Destination DOS file: out\PROGBINB'
expect_row 5 "File type: BIN"
expect_row 6 "File size: 2 blocks"
continue_to_menu

# Esc 8 (F8) at the destination prompt.
press F6
wait_for "a file called KOVYUF.DIR and the disc must be writable."
answer work
wait_for "Please type the name of an KOV file exactly as it appears in CAT."
answer MEMO
wait_for "Type the destination directory/file pathname."
esc_key 8
continue_to_menu
quit_kov

printf 'first line\r\nsecond line\r\n' > memo.dos
cmp -s memo.dos work/MEMO.TXT || fail "work/MEMO.TXT: $(od -c work/MEMO.TXT | head -3)"
[ -f work/MEMO ] || fail "the kept work/MEMO is gone"
expect_read_only work/MEMO
expect_read_only work/KOVYUF.DIR
[ -e work/PROGBIN ] && fail "work/PROGBIN is still in the subsystem"
[ "$(wc -c < out/PROGBINB)" -eq 512 ] || fail "out/PROGBINB has $(wc -c < out/PROGBINB) bytes"
cmp -s -n 300 prog.bin out/PROGBINB || fail "out/PROGBINB does not begin with prog.bin"
[ "$(ls work | tr '\n' ' ')" = "KOVYUF.DIR MEMO MEMO.TXT " ] || fail "work holds $(ls work)"
batch YUFCAT work
sed -n 4p .out | grep -q '^MEMO          ASCII ' || fail "catalog: $(cat .out)"
sed -n 5p .out | grep -q '^              NULL ' || fail "catalog: $(cat .out)"
pass
