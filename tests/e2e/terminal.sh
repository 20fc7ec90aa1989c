#!/bin/sh
# The program on terminals that differ: keys typed while the terminal is too
# small are not acted on, F8 aside, and the screen comes back when it is large
# enough; started too small, F8 or Esc 8 leaves from the notice, which wraps
# to the terminal; without colour (NO_COLOR, vt220, vt100) the screen is a
# monochrome one: messages underlined, bands and fields reversed; a TERM that
# names no known type is named as the reason the menu cannot start;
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

# --- started too small: only F8 (or Esc 8) acts, and leaves -----------------
E2E_ROWS=24
start_session main
wait_for "$notice"
expect_row 0 "$notice"
expect_row 1 "F8 leaves the program (inside an operation, press it until the program ends);"
press F2 q Enter S-F8 Escape
sleep 0.5
[ -s .main.rc ] && fail "a key other than F8 acted while the notice was shown"
press F8
wait_exit 0
[ "$(tmux -L "$sock" display -p -t "$session" '#{alternate_on}')" = "0" ] || fail "terminal not given back"
start_session main
wait_for "$notice"
esc_key 8
wait_exit 0
# Wrapped to a terminal of 20x3, F8 is still named.
E2E_COLUMNS=20 E2E_ROWS=3
start_session main
wait_for "Make it 80x25. F8"
expect_row 1 "leaves."
press F8
wait_exit 0
unset E2E_COLUMNS E2E_ROWS
# Inside an operation F8 leaves the prompt, then the pause, then the program.
start_kov
press F5
wait_for "Please type the full pathname"
resize 70 20
wait_for "$notice"
press F8
sleep 0.3
press F8
sleep 0.3
[ -s .main.rc ] && fail "the program ended before the menu had F8"
press F8
wait_exit 0

# --- without colour: the monochrome display's attributes --------------------
for case in xterm-256color:NO_COLOR=1 vt220: vt100:; do
    E2E_TERM=${case%%:*} E2E_ENV=${case#*:}
    start_kov
    [ -z "$(screen_colours)" ] || fail "$case: the screen selects colours $(screen_colours)"
    expect_screen "Shift special function keys for HELP."
    expect_attributes "Please select an option:" "bold"
    expect_attributes "Initial." "reverse"
    press F5
    wait_for "Please type the full pathname"
    expect_attributes "** Check in a DOS file" "bold reverse"
    expect_attributes "Please type the full pathname" "bold reverse"
    tmux -L "$sock" send-keys -t "$session" -l "nofile.txt"
    expect_attributes "nofile.txt" "bold underline reverse"
    press Enter
    wait_for "Cannot access nofile.txt."
    expect_attributes "Cannot access nofile.txt." "underline"
    press F8  # leaves the question, back to the name
    _settle '! screen_text | grep -qF "(Y/N)"' || fail "$case: F8 did not leave the question"
    press F8
    continue_to_menu
    press F8
    wait_exit 0
done
# On a colour terminal the same screen has its colours.
E2E_TERM=xterm-256color E2E_ENV=
start_kov
[ -n "$(screen_colours)" ] || fail "no colours on a colour terminal"
expect_screen "Shift special function keys for HELP."
quit_kov

# --- a TERM of no known type is named ----------------------------------------
E2E_TERM=nosuchterm
start_session main
wait_exit 1
grep -qF "kov: the menu needs a terminal" .main.err || fail "no notice: $(cat .main.err)"
grep -qF "kov: TERM=nosuchterm names no terminal type known to this system" .main.err ||
    fail "the unknown TERM is not named: $(cat .main.err)"
unset E2E_TERM E2E_ENV
pass
