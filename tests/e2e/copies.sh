#!/bin/sh
# The three whole-volume copies through the copy menu in a real terminal:
# F2 F5 writes a KOV directory onto a YUF disc, F2 F1 brings the disc into a
# new directory, F2 F3 copies that directory once more.
set -eu
kov=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dir=$(mktemp -d)
session="kov-copies-$$"
export TMUX_TMPDIR="$dir"  # a private tmux server, gone with the directory
trap 'tmux kill-server 2>/dev/null || true; chmod -R u+w "$dir"; rm -rf "$dir"' EXIT
cd "$dir"

# A blank YUF volume, 3.5-inch double-sided, as a flat image: label, a zero
# sector, 16 directory sectors of empty entries, then the data area.
{
  printf '\200\000KOV_A \000\000\000\002\020\000\000\000\000\000\000\020'
  printf '\000\001\000\000\000\000\000\001\000\000\000\001\000\000\011\240'
  head -c 476 /dev/zero
  i=0
  while [ $i -lt 128 ]; do
    printf '          \377\377'
    head -c 20 /dev/zero
    i=$((i + 1))
  done
  head -c $(( (2464 - 18) * 256 )) /dev/zero
} > disc.img

mkdir work w2 w3
printf 'first line\nsecond line\n' > memo.txt
"$kov" CI memo.txt work /T /Nmemo /Q

screen_text() { tmux capture-pane -p -t "$session"; }
wait_for() {
  n=0
  until screen_text | grep -q "$1"; do
    n=$((n + 1))
    if [ $n -gt 100 ]; then
      echo "copies.sh: \"$1\" never appeared; the screen:" >&2
      screen_text >&2
      exit 1
    fi
    sleep 0.1
  done
}
keys() { tmux send-keys -t "$session" "$@"; }

tmux -f /dev/null new-session -d -s "$session" -x 80 -y 25 "TERM=xterm '$kov' --drive A=disc.img"
wait_for "Please select an option:"

keys F2; wait_for "(F5) From an KOV system to a YUF disc."
keys F5; wait_for "source DOS directory containing KOV Basic files"
keys work Enter; wait_for "destination (YUF) drive name"
keys A Enter; wait_for "WARNING: the disc will be completely overwritten"
keys Enter; wait_for "Number of files copied is 1."
keys Space; wait_for "Please select an option:"

keys F2; wait_for "(F1) From an XR YUF disc"
keys F1; wait_for "source (YUF) drive name"
keys A Enter; wait_for "Please insert an XR YUF-formatted source disc in drive A."
keys Enter; wait_for "name of the destination DOS directory"
keys w2 Enter; wait_for "YUF volume to DOS KOV directory copy is complete."
keys Space; wait_for "Please select an option:"

keys F2; wait_for "(F3) From an KOV file system to another"
keys F3; wait_for "name of the source DOS directory"
keys w2 Enter; wait_for "name of the destination DOS directory"
keys w3 Enter; wait_for "DOS to DOS KOV directory copy is complete."
keys Space; wait_for "Please select an option:"

keys F8
n=0
while tmux has-session -t "$session" 2>/dev/null && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done

cmp work/MEMO w2/MEMO
cmp work/MEMO w3/MEMO
[ -f w3/KOVYUF.DIR ]
echo "copies.sh: all three copies ran through the copy menu"
