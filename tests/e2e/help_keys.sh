#!/bin/sh
# Shift+F1..F8 in a terminal, both as the terminal's shifted function keys and
# as Esc ! @ # $ % ^ & *: each shows its help page with the pause line on
# row 23, and any key brings back the main menu exactly as it was. Ctrl-Space
# (a NUL byte) is no key: the letter typed after it stays a letter.
set -u
. "$(dirname "$0")/lib/e2e.inc"
e2e_begin "$1"

start_kov
menu=$(screen_text)

# First line of each page, Shift+F1 .. Shift+F8.
title_of() {
    case $1 in
    1) echo " ** Initialize a disc in YUF format **" ;;
    2) echo " ** Directory to directory copy: YUF to KOV, KOV to YUF or KOV to KOV **" ;;
    3) echo " ** Catalog a YUF disc or KOV directory file **" ;;
    4) echo " ** Verify file system integrity of an KOV subsystem **" ;;
    5) echo " ** Check in a DOS file to an KOV subsystem **" ;;
    6) echo " ** Check out an KOV file as a DOS file **" ;;
    7) echo " ** Pack an KOV directory file **" ;;
    8) echo " ** End of the KOV utility program **" ;;
    esac
}

# show_page N KEY...: the keys bring up page N; a key returns to the menu.
show_page() {
    n=$1
    shift
    "$@"
    wait_for "$(title_of "$n")"
    expect_row 0 "$(title_of "$n")"
    expect_row 23 "Hit any key to continue."
    expect_not_screen "(F8) Exit this program."
    page=$(screen_text)
    press x
    wait_for "(F8) Exit this program."
    [ "$(screen_text)" = "$menu" ] || fail "the menu changed after help page $n"
}

shifted="! @ # $ % ^ & *"
for n in 1 2 3 4 5 6 7 8; do
    show_page "$n" press "S-F$n"
    by_key=$page
    digit=$(echo "$shifted" | cut -d' ' -f"$n")
    show_page "$n" esc_key "$digit"
    [ "$page" = "$by_key" ] || fail "Esc $digit and S-F$n show different pages"
done

# Page 2 (Shift+F2): a line without a line end is continued on the same row.
show_page 2 press S-F2
echo "$page" | sed -n 2p | grep -qx "YUF to KOV copy:" || fail "page 2 row 1: $(echo "$page" | sed -n 2p)"
echo "$page" | sed -n 4p | grep -qxF 'If the destination directory does not have a file called "KOVYUF.DIR",' \
    || fail "page 2 row 3: $(echo "$page" | sed -n 4p)"
echo "$page" | sed -n 13p | grep -qxF 'the destination KOVYUF.DIR file.' || fail "page 2 row 12: $(echo "$page" | sed -n 13p)"
# Page 7 (Shift+F7) ends with its empty line: nothing after the backup name.
show_page 7 press S-F7
echo "$page" | sed -n 5p | grep -qxF 'is left as "KOVYUF.OLD".' || fail "page 7 row 4: $(echo "$page" | sed -n 5p)"
[ -z "$(echo "$page" | sed -n 6,23p | tr -d ' \n')" ] || fail "page 7 shows more below its text"

# Ctrl-Space sends NUL, which is no prefix of an extended key: B after it is
# no F8, ; no F1; the program goes on in its menu, and Esc 8 still is F8.
press C-Space
press B
press C-Space
press \;
sleep 0.5
[ -s .main.rc ] && fail "Ctrl-Space then B ended the program"
expect_screen "(F8) Exit this program."
expect_not_screen " ** Initialize a disc in YUF format **"
[ "$(screen_text)" = "$menu" ] || fail "Ctrl-Space changed the main menu"

# The next function key works as usual.
press F2
wait_for " ** Disc/directory copy: YUF->KOV, KOV->YUF or KOV->KOV **"
press F8
continue_to_menu
quit_kov
pass
