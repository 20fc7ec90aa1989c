#!/bin/sh
# The README's examples run as they stand and print what the README shows.
#
# An example is an indented block whose first line starts with "$ kov": each
# "$ " line is run by sh in a fresh copy of the fixtures below, with standard
# input from /dev/null and standard error into standard output, and the lines
# up to the next "$ " are what it must print. A line "..." stands for any run
# of lines (none too); blank lines at the end of a command's output are not
# compared, since a block cannot end with one. Blocks without a "$ kov" first
# line (commands shown without their output, the completion keys, the menu)
# are not run.
#
# The fixtures are what the README's text assumes, made by the program's own
# commands with a fixed date: a KOV directory "work" holding the text file
# MEMO and the 20-sector BIN file ABIN, disc.img and disc.imd (3.5-inch,
# double-sided) copied from it, and random.img, 630,784 bytes of noise.
#
# The README's package lists are also compared with those tools/setup.sh
# installs.
# Usage: readme_examples.sh SOURCE_DIR BUILD_DIR PROGRAM
set -u
source_dir=$1
program=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
readme="$source_dir/README.md"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "readme: $*"
    failures=$((failures + 1))
}

mkdir "$scratch/bin"
ln -s "$program" "$scratch/bin/kov"
PATH="$scratch/bin:$PATH"
LC_ALL=C
SOURCE_DATE_EPOCH=581522829 # 1988-06-05 14:07:09 UTC
export PATH LC_ALL SOURCE_DATE_EPOCH
unset NO_COLOR KOV_LOCK_TIMEOUT LANG LC_CTYPE

# --- the package lists -------------------------------------------------------
# The backquoted words of the README sentence that holds $1, without $CXX.
readme_packages() {
    awk -v key="$1" 'BEGIN { RS = "" } index($0, key) {
        text = substr($0, index($0, key))
        if (match(text, /\.[ \n]/)) text = substr(text, 1, RSTART)
        while (match(text, /`[^`]*`/)) {
            word = substr(text, RSTART + 1, RLENGTH - 2)
            if (word !~ /^\$/) print word
            text = substr(text, RSTART + RLENGTH)
        }
    }' "$readme" | sort -u
}
setup="$source_dir/tools/setup.sh"
run_list=$({ sed -n 's/^compiler="\(.*\)"$/\1/p' "$setup"; sed -n 's/^packages="\$compiler \(.*\)"$/\1/p' "$setup"; } |
    tr ' ' '\n' | grep . | sort -u)
test_list=$(sed -n 's/^  *packages="\$packages \(.*\)"$/\1/p' "$setup" | tr ' ' '\n' | grep . | sort -u)
[ -n "$run_list" ] && [ -n "$test_list" ] || fail "no package lists found in tools/setup.sh"
[ "$(readme_packages 'packages that building and running need')" = "$run_list" ] ||
    fail "the README's packages for building and running are not those of tools/setup.sh run: $(echo $run_list)"
[ "$(readme_packages 'packages the tests add')" = "$test_list" ] ||
    fail "the README's packages for the tests are not those of tools/setup.sh test: $(echo $test_list)"

# --- the fixtures ------------------------------------------------------------
fixture="$scratch/fixture"
mkdir -p "$fixture/work"
(
    set -e
    cd "$fixture"
    printf 'Remember the discs.\n' >memo.txt
    head -c 5120 /dev/zero >abin.bin
    kov CI memo.txt work /T /NMEMO /Q
    kov CI abin.bin work /B /NABIN /Q
    for image in disc.img disc.imd; do
        echo | kov --drive A=$image INIT A /3 /Q >/dev/null
        kov --drive A=$image D2Y work A: /Q
    done
    awk 'BEGIN { srand(23); for (i = 0; i < 630784; i++) printf "%c", int(rand() * 256) }' >random.img
    [ "$(wc -c <random.img)" -eq 630784 ]
) || {
    fail "the fixtures could not be made"
    exit 1
}

# --- the examples ------------------------------------------------------------
# The runnable blocks as lines: "S<line number>" opens a block, "C<line
# number> <command>" is a command, "O<text>" a line of its output.
awk '
    function close_block() { in_block = 0; runnable = 0 }
    /^    / {
        if (!in_block && !(NR > 1 && prev_blank)) { prev_blank = 0; next }
        text = substr($0, 5)
        if (!in_block) {
            in_block = 1
            runnable = text ~ /^\$ kov /
            if (runnable) print "S" NR
        }
        if (runnable) print (text ~ /^\$ / ? "C" NR " " substr(text, 3) : "O" text)
        prev_blank = 0
        next
    }
    /^[ \t]*$/ { if (in_block && runnable) print "O"; prev_blank = 1; next }
    { close_block(); prev_blank = 0 }
' "$readme" >"$scratch/examples"
grep -q '^S' "$scratch/examples" || fail "no example starting with \$ kov found in README.md"

# Whether the output in file $2 is what file $1 shows ("..." any lines),
# blank lines at the ends of both left out.
shows() {
    awk '
        FILENAME == ARGV[1] { e[++m] = $0; next }
        { a[++n] = $0 }
        function fits(i, j,    k) {
            while (i <= m && e[i] != "...") {
                if (j > n || e[i] != a[j]) return 0
                i++; j++
            }
            if (i > m) return j > n
            for (k = j; k <= n + 1; k++) if (fits(i + 1, k)) return 1
            return 0
        }
        END {
            while (m > 0 && e[m] == "") m--
            while (n > 0 && a[n] == "") n--
            exit !fits(1, 1)
        }
    ' "$1" "$2"
}

count=0
line=""
command=""
# Runs the pending command and compares its output with the lines gathered.
finish_command() {
    [ -n "$command" ] || return 0
    count=$((count + 1))
    (cd "$dir" && sh -c "$command") >"$scratch/actual" 2>&1 </dev/null
    if ! shows "$scratch/expected" "$scratch/actual"; then
        fail "README.md line $line: \$ $command"
        echo "--- README shows"
        cat "$scratch/expected"
        echo "--- the program prints"
        cat "$scratch/actual"
        echo "---"
    fi
    command=""
}
while IFS= read -r record; do
    rest=${record#?}
    case $record in
    S*)
        finish_command
        dir="$scratch/example$rest"
        cp -R "$fixture" "$dir"
        ;;
    C*)
        finish_command
        line=${rest%% *}
        command=${rest#* }
        : >"$scratch/expected"
        ;;
    O*) printf '%s\n' "$rest" >>"$scratch/expected" ;;
    esac
done <"$scratch/examples"
finish_command

[ "$count" -gt 0 ] || fail "no command was run"
if [ "$failures" -ne 0 ]; then
    echo "readme: $failures failures"
    exit 1
fi
echo "readme: $count commands print what the README shows"
