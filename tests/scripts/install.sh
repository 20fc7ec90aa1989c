#!/bin/sh
# cmake --install of the build tree, stripped, into a staging directory (as a
# package build does with DESTDIR): the program, the manual page and the
# completion script land where a distribution looks for them, the installed
# program has no symbol table or debugging sections left and still runs.
# Usage: install.sh SOURCE_DIR BUILD_DIR PROGRAM
set -u
source_dir=$1
build_dir=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() {
    echo "install: $*"
    failures=$((failures + 1))
}

DESTDIR="$stage" cmake --install "$build_dir" --prefix /usr --strip >"$stage.log" 2>&1 ||
    { cat "$stage.log"; rm -f "$stage.log"; fail "cmake --install failed"; exit 1; }
rm -f "$stage.log"

program="$stage/usr/bin/kov"
[ -x "$program" ] || fail "no program at usr/bin/kov"
cmp -s "$source_dir/docs/kov.1" "$stage/usr/share/man/man1/kov.1" || fail "the manual page is not at usr/share/man/man1/kov.1"
cmp -s "$source_dir/data/completion/kov" "$stage/usr/share/bash-completion/completions/kov" ||
    fail "the completion script is not at usr/share/bash-completion/completions/kov"

if [ -x "$program" ]; then
    if command -v readelf >/dev/null 2>&1; then
        sections=$(readelf -S -W "$program")
        case $sections in
        *.symtab* | *.debug_info*) fail "the installed program is not stripped" ;;
        esac
    fi
    version=$("$program" --version)
    case $version in
    "KOV utility program version "*) ;;
    *) fail "the installed program answers --version with '$version'" ;;
    esac
fi

[ "$failures" -eq 0 ] || exit 1
echo "install: program, manual page and completion installed, program stripped"
