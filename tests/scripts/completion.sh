#!/bin/sh
# The bash completion script: a table of command lines, each completed by
# the script's function as bash calls it (COMP_LINE, COMP_POINT, the default
# word breaks) in a directory of sample files, against the words expected;
# then a few of them typed with Tab into a real interactive bash in tmux.
# Usage: completion.sh SOURCE_DIR
set -u
script="$1/data/completion/kov"
[ -f "$script" ] || { echo "completion: no script at $script"; exit 1; }
command -v bash >/dev/null 2>&1 || { echo "completion: bash is missing: skipped"; exit 0; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir work "old dir"
touch disc.imd Disc2.DSK "my disc.imd" old.td0 packed.imd.gz b.img.bz2 notes.txt

cat > cases <<'EOF'
kov |CHECKIN CHECKOUT CI CO D2D D2Y DOS2DOS DOS2YUF INIT INITIALIZE PACK VERIFY Y2D Y2Y YUF2DOS YUF2YUF YUFCAT
kov yu|yuf2dos yuf2yuf yufcat
kov Y2Y disc.imd |A: B: Disc2.DSK b.img.bz2 disc.imd my\ disc.imd old.td0 old\ dir/ packed.imd.gz work/
kov D2|D2D D2Y
kov --|--drive --floppies --free --help --json --map --salvage --status --version
kov --fl|--floppies
kov --floppies |0 1 2
kov --drive |A= B= C= D= E= F= G= H= I= J= K= L= M= N= O= P=
kov --free b|b=
kov --drive A=|Disc2.DSK b.img.bz2 disc.imd my\ disc.imd old.td0 old\ dir/ packed.imd.gz work/
kov --drive A=d|disc.imd
kov --drive=B=D|Disc2.DSK
kov --drive A=my\ |my\ disc.imd
kov --drive D=|old\ dir/ work/
kov --drive A=disc.imd --json --map |CHECKIN CHECKOUT CI CO D2D D2Y DOS2DOS DOS2YUF INIT INITIALIZE PACK VERIFY Y2D Y2Y YUF2DOS YUF2YUF YUFCAT
kov --drive A=disc.imd --map YUFCAT |A: B: Disc2.DSK b.img.bz2 disc.imd my\ disc.imd old.td0 old\ dir/ packed.imd.gz work/
kov --drive E=work YUFCAT e|e:
kov YUFCAT pa|packed.imd.gz
kov CO pa|packed.imd.gz
kov yufcat a|a:
kov VERIFY w|work/
kov Y2D packed.imd.gz |old\ dir/ work/
kov D2Y work |A: B: Disc2.DSK b.img.bz2 disc.imd my\ disc.imd old.td0 old\ dir/ packed.imd.gz work/
kov D2Y work B|B:
kov INIT |A: B: Disc2.DSK b.img.bz2 disc.imd my\ disc.imd old.td0 old\ dir/ packed.imd.gz work/
kov INIT A: /|/1 /2 /3 /I /Q /W
kov CI notes.txt work /|/A /B /C /D /DATA /N /P /R /S /T /TEXT /U /Q /W
kov CI notes.txt work /t|/T /TEXT
kov CI n|notes.txt
kov CI notes.txt di|disc.imd
kov CI notes.txt work /S |
kov CO work -s|/S
kov CO work MEMO |old\ dir/ work/
kov PACK /|/Q /W
kov D2D work |old\ dir/ work/
kov --help |
kov FORMAT |
EOF

# Bash's default word breaks; the function under test runs as bash calls it.
cat > run.bash <<'EOF'
. "$1"
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
while IFS="|" read -r line expected; do
    COMP_LINE=$line
    COMP_POINT=${#line}
    _kov kov "" ""
    printf "%s|%s|%s\n" "$line" "$expected" "${COMPREPLY[*]}"
done < cases
EOF
sorted() { printf '%s' "$1" | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' '; }

failures=0
results=$(bash run.bash "$script" 2>&1)
while IFS='|' read -r line expected got; do
    if [ "$(sorted "$got")" != "$(sorted "$expected")" ]; then
        echo "completion of '$line': expected '$expected', got '$got'"
        failures=$((failures + 1))
    fi
done <<EOF
$results
EOF
[ "$(printf '%s\n' "$results" | grep -c '|')" -eq "$(wc -l < cases)" ] || {
    echo "completion: the table did not run through:"
    printf '%s\n' "$results"
    exit 1
}

# The same through readline: Tab in an interactive bash inserts what is
# expected (one candidate: the word and a space; a directory: a slash).
if command -v tmux >/dev/null 2>&1; then
    sock="kov-completion-$$"
    trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$dir"' EXIT
    printf '. %s\nPS1="$ "\n' "$script" > rc
    tmux -L "$sock" new-session -d -x 150 -y 20 "env -i HOME=$dir TERM=xterm PATH=$PATH bash --noprofile --rcfile rc -i"
    typed() {  # typed KEYS EXPECTED-LINE: types KEYS, Tab, and reads the line back
        tmux -L "$sock" send-keys -t 0 -l "$1"
        tmux -L "$sock" send-keys -t 0 Tab
        # A mark after the completion, as the screen shows no trailing space.
        tmux -L "$sock" send-keys -t 0 -l "#"
        tries=0
        while [ $tries -lt 50 ]; do
            screen=$(tmux -L "$sock" capture-pane -p -t 0 | grep '^\$ ' | tail -n 1)
            [ "$screen" = "\$ $2" ] && break
            sleep 0.1
            tries=$((tries + 1))
        done
        if [ "$screen" != "\$ $2" ]; then
            echo "Tab after '$1': expected '\$ $2', got '$screen'"
            failures=$((failures + 1))
        fi
        tmux -L "$sock" send-keys -t 0 C-u
    }
    sleep 0.3
    typed "kov yufc" "kov yufcat #"
    typed "kov --drive A=my" "kov --drive A=my\\ disc.imd #"
    typed "kov --drive A=disc.imd YUFCAT A" "kov --drive A=disc.imd YUFCAT A: #"
    typed "kov Y2D packed.imd.gz w" "kov Y2D packed.imd.gz work/#"
    typed "kov --drive A=wo" "kov --drive A=work/#"
    typed "kov --drive=D=ol" "kov --drive=D=old\\ dir/#"
    typed "kov INIT a: /i" "kov INIT a: /I #"
else
    echo "completion: tmux is missing: the interactive part is skipped"
fi

[ "$failures" -eq 0 ] || { echo "completion: $failures failures"; exit 1; }
echo "completion: all cases passed"
