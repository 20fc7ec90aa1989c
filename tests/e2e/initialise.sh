#!/bin/sh
# F1 in a terminal: Esc 1 opens Initialise, F8 leaves its drive prompt, a bad
# drive letter is refused, then drive A: is formatted as a 3.5-inch
# double-sided YUF disc; the image holds an empty 2464-sector volume.
set -u
. "$(dirname "$0")/lib/e2e.inc"
e2e_begin "$1"

start_kov --drive A=blank.img

# Esc 1 is F1; F8 at the drive prompt goes back through the closing pause.
esc_key 1
wait_for "Please type the drive name to use to initialize a disc."
expect_title " ** Initialize a disc in XR YUF format ** "
expect_row 11 "Please type the drive name to use to initialize a disc."
expect_row 17 "WARNING: YUF-formatted discs are supported only in your computer's"
expect_row 20 "Press F8 to exit this utility and return to the main menu."
expect_in_row 23 "8  EXIT"
expect_in_row 24 "Util"
# Title magenta, prompt cyan, the warning in the screen's own blue.
expect_on_colour 0 " ** Initialize" 5
expect_on_colour 11 "Please type the drive name" 6
expect_on_colour 17 "WARNING: YUF-formatted" 4
press F8
continue_to_menu
[ -e blank.img ] && fail "a cancelled Initialise wrote the image"

# F1 itself: Q is no drive letter; A: is.
press F1
wait_for "Please type the drive name to use to initialize a disc."
answer q
wait_for "invalid drive name"
expect_row 17 "invalid drive name"
expect_on_colour 17 "invalid drive name" 1
expect_row 11 "Please type the drive name to use to initialize a disc."
answer a
wait_for "Please insert a floppy disc you want to format into drive A."
expect_screen "Press [Enter] when you are ready, hit any other key to quit."
press Enter
wait_for "Please select a disc medium type."
expect_row 3 "Please select a disc medium type."
expect_row 5 "(F1) 3.5 inch single-sided micro floppy."
expect_row 6 "(F3) 3.5 inch double-sided micro floppy."
expect_row 7 "(F5) 5.25 inch double-sided mini floppy (360K)."
expect_in_row 23 '1 3.5"   2          3 3.5"   4          5 5.25"  6'
expect_in_row 24 ' 1 sided             2 sided             2 sided'
press F3
wait_for "Formatting is completed." 60
expect_screen "Creating a YUF directory."
expect_not_screen "Formatting failed."
continue_to_menu
quit_kov

# The image: 154 tracks of 16 sectors of 256 bytes, label "KOV_A ", directory
# at sector 2 for 16 sectors, 2464 sectors, an end marker in the first slot.
[ "$(wc -c < blank.img)" -eq 630784 ] || fail "image of $(wc -c < blank.img) bytes"
[ "$(hex blank.img 0 8)" = "80004b4f565f4120" ] || fail "label begins $(hex blank.img 0 8)"
[ "$(hex blank.img 8 4)" = "00000002" ] || fail "directory start $(hex blank.img 8 4)"
[ "$(hex blank.img 16 4)" = "00000010" ] || fail "directory length $(hex blank.img 16 4)"
[ "$(hex blank.img 32 4)" = "000009a0" ] || fail "volume size $(hex blank.img 32 4)"
[ "$(hex blank.img 512 12)" = "20202020202020202020ffff" ] || fail "first entry $(hex blank.img 512 12)"

# The program's own catalog reads it as an empty YUF disc.
batch --drive A=blank.img YUFCAT A:
[ "$(sed -n 1p .out)" = "VOLUME LABEL: KOV_A" ] || fail "catalog: $(cat .out)"
[ "$(wc -l < .out)" -eq 4 ] || fail "catalog of an empty disc: $(cat .out)"
pass
