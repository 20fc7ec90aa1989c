#!/bin/sh
# The menu waiting for a directory that another run holds: a VERIFY on the
# command line sits at its repair dialog in a second terminal. F7 on that
# directory shows the wait notice at once; a resize while waiting redraws
# the screen; F8 gives the wait up (a cancel: nothing said, nothing changed,
# the closing pause, the menu). F3 F5 on it waits too, keys typed meanwhile
# are dropped, and when the other run ends the notice goes and the catalog
# is listed.
set -u
# Longer than the test: a wait ends here only by F8 or the other run ending.
KOV_LOCK_TIMEOUT=600
export KOV_LOCK_TIMEOUT
. "$(dirname "$0")/lib/e2e.inc"
e2e_begin "$1"

mkdir vd
printf 'first\n' > a.txt
printf 'second\n' > b.txt
batch CI a.txt vd /T /Q
batch CI b.txt vd /T /Q
chmod u+w vd/B
rm vd/B
cp vd/KOVYUF.DIR dir.before
notice='Waiting for another run of the program to finish with vd\.'

# The other run: VERIFY holds vd for itself while its dialog waits.
start_session other VERIFY vd
wait_for "Please select an option."

start_kov
press F7
wait_for "Name of the directory that contains KOVYUF.DIR you want to pack."
answer vd
wait_for "$notice" 3
expect_row 17 "$notice"
expect_title " ** Pack an KOV directory ** "
# Too small, then the size again: the whole screen comes back while waiting.
resize 40 10
sleep 0.5
expect_not_screen "$notice"
resize 80 25
wait_for "$notice" 3
expect_title " ** Pack an KOV directory ** "
expect_row 17 "$notice"
# Keys other than F8 do nothing; F8 gives the wait up.
press x Enter F1
sleep 0.3
expect_row 17 "$notice"
press F8
wait_for "Hit any key to continue."
expect_row 17 ""
expect_not_screen "in use by another run"
continue_to_menu
cmp -s dir.before vd/KOVYUF.DIR || fail "vd/KOVYUF.DIR changed though the pack was given up"
[ -e vd/KOVYUF.OLD ] && fail "the pack given up left vd/KOVYUF.OLD"

# F3 F5: the catalog waits; the other run purges B and ends, letting go.
press F3
wait_for "select a disc type."
press F5
wait_for "Please type the name of the directory."
answer vd
wait_for "$notice" 3
press z F4
session=other
press p
wait_exit 0
session=main
wait_for "VOLUME LABEL: KOV_C" 5
expect_row 17 ""
expect_in_row 5 "A             ASCII"
expect_in_row 6 "NULL"
continue_to_menu
# F4 typed during the wait was dropped: the menu is as it was.
expect_not_screen "Verify the integrity of an KOV disc/directory **"
quit_kov
pass
