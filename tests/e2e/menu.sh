#!/bin/sh
# The real program in an 80x25 tmux terminal: the main menu is shown, keys
# that are no menu keys change nothing, F2 runs an operation and pauses after
# it, F8 and Esc 8 end the program with exit code 0,
# SIGTERM ends it too, and the terminal is given back every time.
set -u
kov="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
command -v tmux >/dev/null 2>&1 || { echo "tmux is missing: skipped"; exit 0; }

sock="kov-$$"
dir=$(mktemp -d)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; tmux -L "$sock" capture-pane -p -t "$session" 2>/dev/null; exit 1; }

# The program under a shell that records its process id (exec keeps it).
cat > "$dir/run.sh" <<EOF
echo \$\$ > "\$1.pid"
exec env TERM=screen "$kov"
EOF
# Starts the program in a fresh session; its exit code goes to $dir/$1.rc.
start() {
    session="$1"
    tmux -L "$sock" -f /dev/null new-session -d -s "$session" -x 80 -y 25 \
        "cd '$dir' && sh run.sh $session; echo \$? > $session.rc; echo 'shell again'; sleep 60"
}
screen_text() { tmux -L "$sock" capture-pane -p -t "$session"; }
# Waits (up to about 10 s) until the screen shows the text.
wait_for() {
    i=0
    while ! screen_text | grep -qF -- "$1"; do
        i=$((i + 1))
        [ $i -gt 100 ] && fail "screen never showed: $1"
        sleep 0.1
    done
}
wait_exit() {
    i=0
    while [ ! -s "$dir/$session.rc" ]; do
        i=$((i + 1))
        [ $i -gt 100 ] && fail "the program did not end"
        sleep 0.1
    done
    [ "$(cat "$dir/$session.rc")" = "$1" ] || fail "exit code $(cat "$dir/$session.rc"), wanted $1"
    wait_for "shell again"
    [ "$(tmux -L "$sock" display -p -t "$session" '#{alternate_on}')" = "0" ] || fail "terminal not restored"
}

# --- the menu, keys that do nothing, F8 ---
start f8
wait_for "KOV utility program version 2.06. 6-08-1988"
menu=$(screen_text)
echo "$menu" | sed -n 3p | grep -qx "Please select an option:" || fail "heading not on row 2"
echo "$menu" | sed -n 5p | grep -qx "(F1) Initialize a disc in YUF format." || fail "F1 not on row 4"
echo "$menu" | sed -n 12p | grep -qx "(F8) Exit this program." || fail "F8 not on row 11"
echo "$menu" | sed -n 14p | grep -qx "Shift special function keys for HELP." || fail "help hint not on row 13"
echo "$menu" | sed -n 24p | grep -qF "1Initial.2Disc/Dir  3 YUF/KOV4 Verify" || fail "softkey row 23"
echo "$menu" | sed -n 25p | grep -qF "EXIT" || fail "softkey row 24"
tmux -L "$sock" send-keys -t "$session" a 7 Enter
tmux -L "$sock" send-keys -t "$session" Escape
sleep 1
[ "$(screen_text)" = "$menu" ] || fail "a letter, a digit, Enter or ESC changed the menu"
# F2 enters an operation under its title; leaving it ends with the pause.
tmux -L "$sock" send-keys -t "$session" F2
wait_for " ** Disc/directory copy: YUF->KOV, KOV->YUF or KOV->KOV **"
tmux -L "$sock" send-keys -t "$session" F8
wait_for "Hit any key to continue."
tmux -L "$sock" send-keys -t "$session" x
wait_for "Shift special function keys for HELP."
tmux -L "$sock" send-keys -t "$session" F8
wait_exit 0

# --- Esc 8 is F8 ---
start esc8
wait_for "(F8) Exit this program."
tmux -L "$sock" send-keys -t "$session" Escape 8
wait_exit 0

# --- SIGTERM gives the terminal back ---
start term
wait_for "(F8) Exit this program."
kill -TERM "$(cat "$dir/term.pid")" || fail "no program process"
wait_exit 143
echo "menu: ok"
