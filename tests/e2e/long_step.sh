#!/bin/sh
# A long step in the menu shows its work as it happens: a copy of a large
# file made slow (every read of the program waits 20 ms, by strace) shows
# "File count" and "Copying file" with the prompt and its EXIT label gone
# while it runs, and a line of the bytes written so far on row 10 that moves
# on; a resize during the step brings the notice for a larger terminal and
# back the screen with the line; at the end of the step the line is gone and
# the rows are the copy's own.
set -u
. "$(dirname "$0")/lib/e2e.inc"
e2e_begin "$1"

command -v strace >/dev/null 2>&1 || { echo "$test_name: strace is missing: skipped"; exit 0; }
strace -f --seccomp-bpf -o /dev/null -e trace=read true 2>/dev/null ||
    { echo "$test_name: strace cannot trace here: skipped"; exit 0; }

notice="Please make this terminal at least 80x25."
mkdir work back
head -c $((12 * 1024 * 1024)) /dev/urandom > big.bin
batch CI big.bin work /B /Q

# The program under strace, each of its reads 20 ms late: the copy reads
# 12 MiB in blocks of 24 KiB, at least 10 s. (A sanitizer build's leak check
# cannot run under ptrace.)
real_kov=$kov
cat > slow_kov <<EOF2
#!/bin/sh
export ASAN_OPTIONS="\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}detect_leaks=0"
exec strace -f --seccomp-bpf -o /dev/null -e trace=read -e inject=read:delay_exit=20000 '$real_kov' "\$@"
EOF2
chmod +x slow_kov
kov=$dir/slow_kov
start_session main
wait_for "(F8) Exit this program." 30

press F2
wait_for "(F8) To exit this utility function." 20
press F3
wait_for "Please type the name of the source DOS directory." 20
answer work
wait_for "Please type the name of the destination DOS directory." 20
answer back

# While it runs: the copy's lines, the prompt gone, the progress line.
wait_for "bytes written" 30
expect_row 2 "File count = 1"
expect_in_row 3 'Copying file: "BIGBIN'
expect_in_row 10 "bytes written"
expect_not_screen "DOS to DOS KOV directory copy is complete."
expect_not_screen "Please type the name of the destination DOS directory."
expect_not_screen "back"
expect_not_screen "EXIT"
first=$(row 10 | tr -dc '0-9')
_settle '[ "$(row 10 | tr -dc "0-9")" -gt "$first" ]' || fail "the progress line stays at $(row 10)"
expect_not_screen "DOS to DOS KOV directory copy is complete."

# A resize during the step: the notice, then the screen with the line again.
resize 70 20
wait_for "$notice" 10
expect_not_screen "bytes written"
resize 80 25
wait_for "bytes written" 10
expect_row 2 "File count = 1"
expect_not_screen "$notice"
expect_not_screen "DOS to DOS KOV directory copy is complete."

# The end of the step: the copy's own rows, no progress line left.
wait_for "DOS to DOS KOV directory copy is complete." 90
expect_not_screen "bytes written"
expect_row 10 ""
expect_screen "Number of files copied is 1."
continue_to_menu
quit_kov
cmp -s work/BIGBIN back/BIGBIN || fail "back/BIGBIN differs from work/BIGBIN"
pass
