#!/bin/sh
# F2 in a terminal: Esc 2 opens the copy menu, Esc ! shows its no-help page;
# F5 writes a KOV directory onto a YUF disc after a bad directory name;
# F1 refused at the insert-disc question writes nothing, then copies the disc
# into a new directory; F3 refuses to copy a directory onto itself.
set -u
. "$(dirname "$0")/lib/e2e.inc"
e2e_begin "$1"

make_disc disc.img
mkdir work back
printf 'first line\nsecond line\n' > memo.txt
head -c 700 /dev/urandom > prog.bin
batch CI memo.txt work /T /Q
batch CI prog.bin work /B /Q

start_kov --drive A=disc.img

# The copy menu and its no-help page.
esc_key 2
wait_for "(F8) To exit this utility function."
expect_title " ** Disc/directory copy: YUF->KOV, KOV->YUF or KOV->KOV ** "
expect_row 3 "Please select an option."
expect_row 4 "(F1) From an XR YUF disc to an KOV file system."
expect_row 5 "(F3) From an KOV file system to another KOV file system."
expect_row 6 "(F5) From an KOV system to a YUF disc."
expect_row 7 "(F8) To exit this utility function."
expect_row 23 " 1  YUF   2          3  KOV   4          5  KOV   6          7        8  EXIT"
expect_row 24 "   to KOV              to KOV              to YUF                        util"
esc_key '!'
wait_for "Therse is no help message for this function key."
press x
wait_for "(F8) To exit this utility function."

# F5: KOV directory to the YUF disc.
press F5
wait_for "Please type the name of the source DOS directory containing KOV Basic files."
expect_title " ** DOS KOV directory to XR YUF disc copy ** "
answer nodir
wait_for "Invalid directory name or directory can not be accessed."
answer work
wait_for "Please type the destination (YUF) drive name."
expect_row 17 "WARNING: YUF-formatted discs are supported only in your computer's"
answer A
wait_for "WARNING: the disc will be completely overwritten with new data."
expect_row 4 "Please insert an XR YUF-formatted destination disc in drive A."
expect_row 6 "Hit [Enter] to continue, hit any other key to return to the main menu."
press Enter
wait_for "Number of files copied is 2."
expect_row 4 "DOS KOV directory to XR-YUF volume copy is complete."
expect_row 5 "Number of files copied is 2."
continue_to_menu

# F1, first refused at the insert-disc question, then into "back".
press F2
wait_for "(F8) To exit this utility function."
press F1
wait_for "Please type the source (YUF) drive name."
expect_title " ** XR YUF disc to DOS KOV directory copy ** "
answer A
wait_for "Please insert an XR YUF-formatted source disc in drive A."
press x
continue_to_menu
[ -e back/KOVYUF.DIR ] && fail "a refused copy made back/KOVYUF.DIR"
press F2
wait_for "(F8) To exit this utility function."
press F1
wait_for "Please type the source (YUF) drive name."
answer A
wait_for "Please insert an XR YUF-formatted source disc in drive A."
press Enter
wait_for "Please type the name of the destination DOS directory."
answer back
wait_for "YUF volume to DOS KOV directory copy is complete."
expect_row 5 "YUF volume to DOS KOV directory copy is complete."
expect_row 6 "Number of files copied is 2."
continue_to_menu

# F3 onto the same directory, named two ways.
press F2
wait_for "(F8) To exit this utility function."
press F3
wait_for "Please type the name of the source DOS directory."
expect_title " ** DOS KOV directory to DOS KOV directory copy ** "
answer work
wait_for "Please type the name of the destination DOS directory."
answer ./work
wait_for "You cannot copy to the same directory!"
expect_row 17 "You cannot copy to the same directory!"
continue_to_menu
quit_kov

# What the disc and the new directory hold.
cmp -s work/MEMO back/MEMO || fail "back/MEMO differs from work/MEMO"
cmp -s work/PROGBIN back/PROGBIN || fail "back/PROGBIN differs from work/PROGBIN"
[ "$(wc -c < back/PROGBIN)" -eq 768 ] || fail "back/PROGBIN is not three sectors"
expect_read_only back/MEMO
expect_read_only back/KOVYUF.DIR
batch --drive A=disc.img YUFCAT A:
sed -n 4p .out | grep -q '^MEMO          ASCII        1      256      26 ' || fail "disc catalog: $(cat .out)"
sed -n 5p .out | grep -q '^PROGBIN       BIN          3      256      27 ' || fail "disc catalog: $(cat .out)"
batch YUFCAT back
[ "$(grep -c 'MEMO\|PROGBIN' .out)" -eq 2 ] || fail "catalog of back: $(cat .out)"
pass
