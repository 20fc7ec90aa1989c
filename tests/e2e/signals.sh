#!/bin/sh
# A hang-up, SIGTERM or SIGINT in the menu ends the run as F8 would. At
# check-out's conversion question (KOVYUF.DIR is writable then): each signal
# sent to the program, and the terminal closed (tmux kills the window). The
# program ends by the signal (the shell sees 128 + its number) and gives the
# terminal back (no alternate screen, the line discipline as before);
# KOVYUF.DIR and the data file are read-only again, nothing else is left.
# Then the terminal closed during the check-in of a large text: no data file
# and no entry are left.
set -u
. "$(dirname "$0")/lib/e2e.inc"
e2e_begin "$1"

mkdir work
printf 'first line\nsecond line\n' > memo.txt
batch CI memo.txt work /T /Q

# The pid of the program in the current session: the process named like
# the program below the pane's shell.
kov_pid() {
    _pane=$(tmux -L "$sock" display -p -t "$session" '#{pane_pid}')
    ps -e -o pid=,ppid=,comm= | awk -v root="$_pane" -v name="$(basename "$kov" | cut -c1-15)" '
        { parent[$1] = $2; comm[$1] = $3 }
        END {
            for (p in comm) {
                if (comm[p] != name) continue
                for (q = p; q != "" && q != 0; q = parent[q]) if (q == root) { print p; exit }
            }
        }'
}


# The work directory as the check-out found it: the entry and its data file
# read-only, nothing else.
expect_work_untouched() {
    expect_read_only work/KOVYUF.DIR
    expect_read_only work/MEMO
    [ "$(ls -A work | tr '\n' ' ')" = "KOVYUF.DIR MEMO " ] || fail "after $1 work holds: $(ls -A work)"
    batch YUFCAT work
    grep -q "^MEMO " .out || fail "after $1 the entry of MEMO is gone: $(cat .out)"
}

# Into check-out's conversion question for MEMO.
to_conversion_question() {
    start_kov
    press F6
    wait_for "a file called KOVYUF.DIR and the disc must be writable."
    answer work
    wait_for "Please type the name of an KOV file exactly as it appears in CAT."
    answer MEMO
    wait_for "Type the destination directory/file pathname."
    press Enter
    wait_for "The source file is an ASCII or TEXT type file.  Your options are:"
    case $(stat -c %A work/KOVYUF.DIR) in
    -r-?r-?r-?) fail "KOVYUF.DIR is read-only at the question: the case shows nothing" ;;
    esac
}

for how in HUP TERM INT; do
    to_conversion_question
    pid=$(kov_pid)
    [ -n "$pid" ] || fail "no program process found"
    tty=$(tmux -L "$sock" display -p -t "$session" '#{pane_tty}')
    kill -s "$how" "$pid"
    wait_gone "$pid" "SIG$how"
    case $how in HUP) number=1 ;; INT) number=2 ;; TERM) number=15 ;; esac
    wait_exit $((128 + number))
    [ "$(tmux -L "$sock" display -p -t "$session" '#{alternate_on}')" = "0" ] || fail "SIG$how: terminal not given back"
    modes=$(stty -F "$tty" -a 2>/dev/null) || fail "SIG$how: cannot read the modes of $tty"
    for mode in icanon echo icrnl opost isig; do
        echo "$modes" | tr ' ' '\n' | grep -qx -- "$mode" || fail "SIG$how: the terminal was left with -$mode"
    done
    grep -qF "kov: stopped by SIG$how." ".$session.err" || fail "SIG$how: no closing line: $(cat ".$session.err")"
    expect_work_untouched "SIG$how"
done

# The terminal closed: tmux kills the window, the program gets its hang-up.
to_conversion_question
pid=$(kov_pid)
[ -n "$pid" ] || fail "no program process found"
tmux -L "$sock" kill-window -t "$session"
session=""
wait_gone "$pid" "the terminal was closed"
expect_work_untouched "the terminal was closed"

# The terminal closed while a large text is checked in: the partial data
# file goes and no entry is made.
# 400 MB: long enough to be caught while it converts; skipped where the
# scratch file system has no room for it and its copy.
if [ "$(df -Pk . | awk 'NR == 2 { print $4 }')" -lt 1200000 ]; then
    echo "signals.sh: too little room here for the large check-in; that part is skipped"
    pass
fi
yes 'a line of text that is not too short, with some words in it' | head -c 400M > big.txt
start_kov
press F5
wait_for "Please type the full pathname of the DOS file you want to check in."
answer big.txt
wait_for "Hit [Enter] if the same directory as the source file."
answer work
wait_for "This file is to be checked in as what file type? Please specify."
press F7
wait_for 'Do you want to give an KOV file name different from "BIG'
pid=$(kov_pid)
press Enter
# As soon as the conversion has begun writing.
_i=0
while [ ! -s work/BIG ]; do
    _i=$((_i + 1))
    [ $_i -gt 2000 ] && fail "the check-in never began: $(ls -l work)"
    sleep 0.01
done
tmux -L "$sock" kill-window -t "$session"
session=""
wait_gone "$pid" "the terminal was closed during the check-in"
rm -f big.txt
expect_work_untouched "the terminal was closed during the check-in"

pass
