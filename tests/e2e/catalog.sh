#!/bin/sh
# F3 in a terminal on 18 files: the catalog menu answers its Shift keys with
# the no-help page and F8 with the closing pause; the disc catalog pages
# after 16 files with "-- MORE --" and ends with the pause; the directory
# catalog retries a directory without KOVYUF.DIR, and ESC at its "-- MORE --"
# returns straight to the menu.
set -u
. "$(dirname "$0")/lib/e2e.inc"
e2e_begin "$1"

make_disc disc.img
mkdir work
for x in a b c d e f g h i j k l m n o p q r; do
    printf 'line of %s\n' "$x" > "file$x.txt"
    batch CI "file$x.txt" work /T /Q
done
batch --drive A=disc.img D2Y work A: /Q

# The line of entry number N (0-based) up to the date: name, type, figures.
entry() {
    letters=ABCDEFGHIJKLMNOPQR
    printf 'FILE%-9s ASCII        1      256 %7d' "$(echo "$letters" | cut -c$(($1 + 1)))" $((26 + $1))
}

start_kov --drive A=disc.img

# The disc-type menu: Shift+F5 shows the no-help page, F8 leaves.
press F3
wait_for "Please insert a disc in a disc drive and select a disc type."
expect_title " ** Catalog a YUF disc or a DOS KOV directory ** "
expect_row 2 "Please insert a disc in a disc drive and select a disc type."
expect_in_row 23 "1   YUF  2"
expect_in_row 23 "5   KOV  6"
press S-F5
wait_for "Therse is no help message for this function key."
expect_row 0 "Therse is no help message for this function key."
expect_row 23 "Hit any key to continue."
press x
wait_for "Please insert a disc in a disc drive and select a disc type."
press F8
continue_to_menu

# Disc catalog through Esc 3 and Esc 1: two pages, then the closing pause.
esc_key 3
wait_for "select a disc type."
esc_key 1
wait_for "Please type the disc drive name."
expect_title " ** Catalog an XR YUF disc ** "
answer A
wait_for "Please insert a disc into drive A. Press [Enter] when you"
press Enter
wait_for "-- MORE --"
expect_row 2 "VOLUME LABEL: KOV_C"
expect_row 3 "FILE NAME PRO TYPE  REC/FILE BYTE/REC ADDRESS     DATE     TIME"
expect_row 4 ""
i=0
while [ $i -lt 16 ]; do
    expect_in_row $((5 + i)) "$(entry $i)"
    i=$((i + 1))
done
expect_row 22 "$(printf '%35s%s' '' '-- MORE --')"
expect_row 23 "Hit any key to continue. Hit [ESC] to exit."
press x
wait_for "$(entry 17)"
expect_row 2 "FILE NAME PRO TYPE  REC/FILE BYTE/REC ADDRESS     DATE     TIME"
expect_in_row 4 "$(entry 16)"
expect_in_row 5 "$(entry 17)"
expect_not_screen "FILEP"
continue_to_menu

# Directory catalog: "." has no KOVYUF.DIR and is asked for again; ESC at
# the page break skips the closing pause.
press F3
wait_for "select a disc type."
press F5
wait_for "Please type the name of the directory."
expect_title " ** Catalog a DOS KOV directory ** "
answer .
wait_for "Cannot open file .\\KOVYUF.DIR."
expect_row 17 "Cannot open file .\\KOVYUF.DIR."
expect_row 11 "Please type the name of the directory."
answer work
wait_for "-- MORE --"
expect_row 2 "VOLUME LABEL: KOV_C"
expect_row 3 "FILE NAME PRO TYPE  REC/FILE BYTE/REC ADDRESS  Dos file name    DATE     TIME"
expect_in_row 5 "$(entry 0)  FILEA"
expect_in_row 20 "$(entry 15)  FILEP"
press Escape
wait_for "(F8) Exit this program."
expect_not_screen "Hit any key to continue."
expect_not_screen "FILEQ"

# The next operation pauses again.
press F2
wait_for "(F8) To exit this utility function."
press F8
continue_to_menu
quit_kov
pass
