#!/bin/sh
# Job control and the control keys, with the program run from an interactive
# shell in the terminal: Ctrl-Z and a SIGTSTP from outside stop it with the
# terminal given back (shell's screen, line discipline as before, mouse
# reporting off), fg brings the screen back whole, at once also during a step
# that draws nothing (a disc read from a slow pipe), and for the size the
# terminal has then, resized while the program was stopped (the notice for a
# larger terminal, or the screen again); Ctrl-C cancels a prompt
# and leaves the main menu with exit code 0, as F8 does; Ctrl-Z, Ctrl-C, Tab
# and a lone Esc never become part of a reply. The command line's key wait on
# a terminal takes the keys the same way. Run straight by the terminal, with
# no shell to continue it, Ctrl-Z changes nothing.
set -u
. "$(dirname "$0")/lib/e2e.inc"
e2e_begin "$1"

banner="KOV utility program version 2.06. 6-08-1988"
pack_prompt="Name of the directory that contains KOVYUF.DIR you want to pack."

pane() { tmux -L "$sock" display -p -t "$session" "$1"; }

# An interactive shell (job control on) in session "sh"; the program is run
# by typing its command line there.
# alt: 1 where the terminal type has an alternate screen for the program.
start_shell() {
    session=sh
    _term=${E2E_TERM:-xterm-256color}
    alt=0
    [ -n "$(tput -T "$_term" smcup 2>/dev/null)" ] && alt=1
    tmux -L "$sock" kill-session -t "$session" 2>/dev/null
    tmux -L "$sock" -f /dev/null new-session -d -s "$session" -x 80 -y 25 \
        "cd '$dir' && exec env -u ENV PS1='sh> ' TERM='$_term' sh -i" || fail "tmux did not start"
    wait_for "sh>"
}

# The program from the shell with the arguments given, its process id in
# .kov.pid (exec keeps it).
run_from_shell() {
    rm -f .kov.pid
    answer "clear; sh -c 'echo \$\$ > .kov.pid; exec \"\$0\" \"\$@\" 2>.sh.err' '$kov' $*"
    _settle '[ -s .kov.pid ]' || fail "the program did not start: $*"
}
run_kov_from_shell() {
    run_from_shell
    wait_for "(F8) Exit this program."
}

# The program has ended and the shell saw the exit code.
expect_ended_with() {
    wait_gone "$(cat .kov.pid)" "its last key"
    answer "echo rc-\$?"
    wait_for "rc-$1"
}

# The program has the terminal: its screen, mouse reporting on.
expect_program_screen() {
    wait_for "(F8) Exit this program."
    _settle '[ "$(pane "#{alternate_on} #{mouse_any_flag}")" = "$alt 1" ]' ||
        fail "$1: alternate screen and mouse reporting are \"$(pane "#{alternate_on} #{mouse_any_flag}")\""
}

# Stopped: the shell's screen and prompt, no mouse reporting, and the line
# discipline as a shell's command wants it (a command typed is echoed and
# run, and stty finds the modes on).
stops=0
expect_stopped() {
    stops=$((stops + 1))
    wait_for "Stopped" 5
    _settle '[ "$(pane "#{alternate_on} #{mouse_any_flag}")" = "0 0" ]' ||
        fail "$1: while stopped, alternate screen and mouse reporting are \"$(pane "#{alternate_on} #{mouse_any_flag}")\""
    answer "clear; echo modes-$stops \$(stty -a | tr ' ;' '\\n\\n' | grep -cx -e icanon -e echo -e isig -e icrnl -e opost)"
    wait_for "modes-$stops 5" 5
}

# Back in the foreground: the screen drawn whole again.
resume() {
    answer fg
    wait_for "$2" 5
    _settle '[ "$(pane "#{alternate_on} #{mouse_any_flag}")" = "$alt 1" ]' || fail "$1: the terminal was not taken again"
    expect_not_screen "sh>"
}

start_shell

# --- Ctrl-Z in the main menu, then fg -------------------------------------------
run_kov_from_shell
expect_program_screen "at start"
press C-z
expect_stopped "Ctrl-Z in the menu"
resume "Ctrl-Z in the menu" "(F8) Exit this program."
expect_row 0 "$banner"
expect_in_row 23 "1Initial.2Disc/Dir  3 YUF/KOV4 Verify"
expect_in_row 24 "EXIT"

# --- a SIGTSTP from outside, then fg ----------------------------------------
kill -TSTP "$(cat .kov.pid)" || fail "no program process"
expect_stopped "SIGTSTP"
resume "SIGTSTP" "(F8) Exit this program."
expect_row 0 "$banner"

# --- at a prompt: Ctrl-Z keeps the typed text; control keys are not stored --
press F7
wait_for "$pack_prompt"
tmux -L "$sock" send-keys -t "$session" -l "ab"
wait_for "ab"
press C-z
expect_stopped "Ctrl-Z at a prompt"
resume "Ctrl-Z at a prompt" "$pack_prompt"
expect_row 12 "ab"
tmux -L "$sock" send-keys -t "$session" -l "c"
press Escape
sleep 0.5  # longer than the wait for the rest of a sequence: a lone Esc
press Tab
tmux -L "$sock" send-keys -t "$session" -l "d"
expect_row 12 "abcd"
# Ctrl-C cancels the prompt as F8 does: the step ends with its pause.
press C-c
wait_for "Hit any key to continue."
expect_not_screen "$pack_prompt"
continue_to_menu

# --- Ctrl-C in the main menu leaves the program, as F8 does -------------------
press C-c
expect_ended_with 0
_settle '[ "$(pane "#{alternate_on} #{mouse_any_flag}")" = "0 0" ]' || fail "Ctrl-C: terminal not given back"
[ -s .sh.err ] && fail "the program wrote to its error stream: $(cat .sh.err)"

# --- a reply holds no control characters ------------------------------------
# Check-in's question for a file's name, answered with Ctrl-Z, Ctrl-C and Esc
# typed in it: the file named without them is found and checked in.
mkdir work
printf 'one line\n' > memo.txt
run_kov_from_shell
press F5
wait_for "Please type the full pathname of the DOS file you want to check in."
tmux -L "$sock" send-keys -t "$session" -l "me"
press Escape
sleep 0.5
tmux -L "$sock" send-keys -t "$session" -l "mo"
press C-z
expect_stopped "Ctrl-Z in a name"
resume "Ctrl-Z in a name" "Please type the full pathname of the DOS file you want to check in."
tmux -L "$sock" send-keys -t "$session" -l ".txt"
expect_row 12 "memo.txt"
press Enter
wait_for "Hit [Enter] if the same directory as the source file."
answer work
wait_for "This file is to be checked in as what file type? Please specify."
press F7
wait_for 'Do you want to give an KOV file name different from "MEMO      "?'
press Enter
wait_for "File successfully checked in."
continue_to_menu
batch YUFCAT work
grep -q "^MEMO " .out || fail "memo.txt was not checked in: $(cat .out)"

# --- during a long step: Ctrl-Z stops the program at once ---------------------
# Pack waits for the directory another process holds; stopped and continued
# meanwhile, it goes on waiting and packs once the holder is gone.
flock -F work sleep 60 &
holder=$!
_settle '! flock -n work true' || fail "the directory was never held"
press F7
wait_for "$pack_prompt"
answer work
sleep 1
[ -s .kov.pid ] && kill -0 "$(cat .kov.pid)" || fail "the program ended instead of waiting"
press C-z
expect_stopped "Ctrl-Z during a wait"
answer fg
_settle '[ "$(pane "#{alternate_on} #{mouse_any_flag}")" = "$alt 1" ]' || fail "after the wait's stop the terminal was not taken again"
kill "$holder"
wait_for "Packing succeeded."
expect_title " ** Pack an KOV directory ** "
continue_to_menu
press F8
expect_ended_with 0

# --- during a step that draws nothing: after fg the screen is back at once ----
# Drive A's disc comes through a pipe that a slow writer fills; the catalog
# reads the pipe whole before it draws again. Stopped and continued during
# that read, the program draws its screen whole while the writer still holds
# most of the disc back, and lists the disc once the writer lets it go.
# (INIT made here, with Enter piped in: a session of its own would take the
# name "sh" that the shell's session is reached by.)
printf '\n' | "$kov" --drive A=slow.img INIT A /3 /Q >/dev/null 2>&1 || fail "INIT of slow.img failed"
mkfifo slow.pipe
rm -f .go
# Held open for reading too, the pipe is there before the program opens it;
# timeout ends the writer and its dd should the test end first.
timeout 60 sh -c '
    dd if=slow.img bs=512 count=1 status=none
    i=1
    while [ ! -e .go ] && [ $i -lt 400 ]; do
        dd if=slow.img bs=512 skip=$i count=1 status=none
        i=$((i + 1))
        sleep 0.05
    done
    dd if=slow.img bs=512 skip=$i status=none' 1<>slow.pipe &
writer=$!
trap 'kill "$writer" 2>/dev/null; e2e_cleanup' EXIT
run_from_shell --drive A=slow.pipe
wait_for "(F8) Exit this program."
press F3
wait_for "select a disc type."
press F1
wait_for "Please type the disc drive name."
answer A
wait_for "Please insert a disc into drive A. Press [Enter] when you"
press Enter
sleep 1
kill -0 "$writer" 2>/dev/null || fail "the writer ended before the stop"
press C-z
expect_stopped "Ctrl-Z while a pipe is read"
answer fg
wait_for "Please insert a disc into drive A. Press [Enter] when you" 3
expect_title " ** Catalog an XR YUF disc ** "
kill -0 "$writer" 2>/dev/null || fail "the screen came back only after the pipe was read"
touch .go
wait_for "VOLUME LABEL:"
wait "$writer" || fail "the writer of the pipe failed"
trap 'e2e_cleanup' EXIT
continue_to_menu
press F8
expect_ended_with 0

# --- the command line's key wait on a terminal: the same keys ---------------
# INIT's "hit [Enter]" question: Ctrl-Z stops the run and gives the shell its
# modes; after fg the question is asked again, and Ctrl-C is taken as F8
# there (any other key than Enter: nothing is made, exit 0), not as the
# signal that ends the run.
# INIT at its question, stopped with Ctrl-Z and continued with fg; then KEY.
init_stopped_then() {
    run_from_shell --drive A=new.imd INIT A /3 /Q
    wait_for "Hit any other key to quit."
    press C-z
    expect_stopped "Ctrl-Z on the command line"
    answer fg
    wait_for "INIT A /3 /Q" 5
    sleep 0.5
    press "$1"
    expect_ended_with 0
}
init_stopped_then C-c
[ -e new.imd ] && fail "INIT went on after Ctrl-C"
[ -s .sh.err ] && fail "INIT after Ctrl-C wrote to its error stream: $(cat .sh.err)"
# Enter after a stop and fg still starts it.
init_stopped_then Enter
[ -s new.imd ] || fail "INIT made no image after fg and Enter"

# --- resized while stopped: fg measures the terminal again ------------------
# The resize goes to the shell's job, not to the stopped program: what fg
# brings is drawn for the size the terminal has then, the notice or the screen.
notice="Please make this terminal at least 80x25."
run_kov_from_shell
expect_program_screen "before the resizes"
press C-z
expect_stopped "Ctrl-Z before a smaller terminal"
resize 70 20
answer fg
wait_for "$notice" 5
expect_not_screen "(F8) Exit this program."
press F2
sleep 0.5
press C-z
expect_stopped "Ctrl-Z on the notice"
resize 80 25
resume "the notice, then a terminal large enough" "(F8) Exit this program."
expect_row 0 "$banner"
expect_not_screen "$notice"
expect_not_screen " ** Disc/directory copy"
# The keys act again: F2 typed on the notice was not.
press F2
wait_for " ** Disc/directory copy: YUF->KOV, KOV->YUF or KOV->KOV **"
press F8
wait_for "Hit any key to continue."
press Space
wait_for "(F8) Exit this program."
press C-c
expect_ended_with 0

# --- a terminal without an alternate screen: the screen is cleared for the
# shell and drawn whole again after fg -----------------------------------------
E2E_TERM=linux
start_shell
[ "$alt" = 0 ] || fail "the linux entry has an alternate screen: the case shows nothing"
run_kov_from_shell
expect_program_screen "linux at start"
press C-z
expect_stopped "linux, Ctrl-Z in the menu"
expect_not_screen "(F8) Exit this program."
resume "linux, Ctrl-Z in the menu" "(F8) Exit this program."
expect_row 0 "$banner"
expect_in_row 24 "EXIT"
press C-c
expect_ended_with 0
E2E_TERM=

# --- no shell to continue it: Ctrl-Z does nothing ---------------------------
start_kov
press C-z
sleep 1
[ "$(pane "#{alternate_on} #{mouse_any_flag}")" = "1 1" ] || fail "Ctrl-Z with no job control gave the terminal away"
expect_row 0 "$banner"
quit_kov

pass
