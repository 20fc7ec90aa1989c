#!/bin/sh
# The program on terminals that differ: keys typed while the terminal is too
# small are not acted on and the screen comes back when it is large enough;
# the Linux console's and rxvt's shifted function keys act as Shift+F1..F8;
# on terminals without an alternate screen F8 leaves a cleared screen; after
# an operation the banner row has no trace of the title.
set -u
. "$(dirname "$0")/lib/e2e.inc"
e2e_begin "$1"

banner="KOV utility program version 2.06. 6-08-1988"
notice="Please make this terminal at least 80x25."

# --- too small: keys and clicks are dropped, the screen is redrawn ---------
start_kov
resize 70 20
wait_for "$notice"
press F2
sleep 0.5
resize 80 25
wait_for "(F8) Exit this program."
expect_row 0 "$banner"
expect_not_screen " ** Disc/directory copy"
# A click on the EXIT label, unseen.
resize 70 20
wait_for "$notice"
bytes '\033[<0;75;25M'
sleep 0.5
[ -s .main.rc ] && fail "a click made while the notice was shown ended the program"
resize 80 25
wait_for "(F8) Exit this program."
expect_row 0 "$banner"
# Input resumes: the next key acts.
press F2
wait_for " ** Disc/directory copy: YUF->KOV, KOV->YUF or KOV->KOV **"
press F8
continue_to_menu
# Row 0 is drawn whole: no magenta band of the title stays under the banner.
_settle '! colour_row 0 | grep -qF "[45m"' || fail "row 0 keeps the title's colour: $(colour_row 0 | od -c | head -3)"
quit_kov

# --- shifted function keys of the VT220 family ------------------------------
# help_page TITLE BYTES: the bytes bring up the help page; a key returns.
help_page() {
    bytes "$2"
    wait_for "$1"
    expect_row 0 "$1"
    expect_row 23 "Hit any key to continue."
    press x
    wait_for "(F8) Exit this program."
}
for E2E_TERM in linux rxvt; do
    start_kov
    help_page " ** Initialize a disc in YUF format **" '\033[23~'          # Shift+F1
    help_page " ** Catalog a YUF disc or KOV directory file **" '\033[25~'  # Shift+F3
    help_page " ** Pack an KOV directory file **" '\033[31~'               # Shift+F7
    help_page " ** End of the KOV utility program **" '\033[32~'           # Shift+F8
    help_page " ** Initialize a disc in YUF format **" '\033!'             # Esc !
    # Shift+F9 sends F19 there: no key of the program.
    menu=$(screen_text)
    bytes '\033[33~'
    sleep 0.5
    [ "$(screen_text)" = "$menu" ] || fail "$E2E_TERM: Shift+F9 changed the menu"
    press F8
    wait_exit 0
done

# --- F8 without an alternate screen -----------------------------------------
for E2E_TERM in linux vt100; do
    start_kov
    press F8
    wait_exit 0
    expect_not_screen "Please select an option:"
    expect_not_screen "(F1) Initialize"
    expect_not_screen "Shift special function keys for HELP."
    expect_not_screen "$banner"
    expect_row 0 "-- shell again --"
done
unset E2E_TERM
pass
