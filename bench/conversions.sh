#!/bin/sh
# Text conversion benchmarks, side by side in one run:
#   kov CO of a 64 MiB KOV ASCII file and of a 64 MiB KOV TEXT file to DOS
#   text, against unix2dos of 64 MiB of plain text, with cat of the same
#   bytes as the limit; and kov CI /T of a 64 MiB DOS text (CR LF lines) into
#   KOV ASCII, against dos2unix of the same file, with cat of it as the
#   limit. Prints MiB/s of each case and the ratios.
# Usage: sh bench/conversions.sh [path/to/kov]   (default build/kov)
#
# Each case is one function case_<name> that runs its command once on the
# prepared inputs (its output goes to $work/out); CASES lists them in the
# order printed. To add a case: write prepare steps into prepare(), a
# case_<name> function, and put <name> into CASES.
set -eu
if ! command -v unix2dos >/dev/null 2>&1 || ! command -v perl >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get install -y dos2unix perl >/dev/null 2>&1 ||
      { apt-get update >/dev/null 2>&1 && apt-get install -y dos2unix perl >/dev/null 2>&1; } || true
  fi
  command -v unix2dos >/dev/null 2>&1 && command -v perl >/dev/null 2>&1 ||
    { echo "bench/conversions.sh needs unix2dos/dos2unix and perl" >&2; exit 2; }
fi
here=$(cd "$(dirname "$0")/.." && pwd)
kov=${1:-$here/build/kov}
case $kov in /*) ;; *) kov=$(pwd)/$kov ;; esac
rounds=${ROUNDS:-5}
mib=${MIB:-64}
size=$((mib * 1024 * 1024))
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"

CASES="cat unix2dos co_ascii co_text"
CI_CASES="cat_dos dos2unix ci_text"

now() { date +%s%N; }

# ---- inputs ---------------------------------------------------------------

# KOVYUF.DIR of one entry: directory $1, KOV name $2 (up to 10 characters),
# type code $3, length in sectors $4. Two directory sectors, one name-table
# sector, all numbers big-endian.
make_directory_file() {
  perl -e '
    my ($path, $name, $type, $sectors) = @ARGV;
    my $label = pack("n A6 N N N N N N", 0x8000, "KOV_C ", 2, 0x10000000, 2, 0x00010000, 1, 1);
    $label .= "\0" x (256 - length $label);
    my $entry = pack("A10 n N N", $name, $type, 4, $sectors) . "\x88\x06\x05\x14\x07\x09" . "\0\0" . "  " . "\0\0";
    my $empty = (" " x 10) . "\xFF\xFF" . ("\0" x 20);
    my $dir = $entry . ($empty x 15);
    open my $f, ">:raw", $path or die;
    print $f $label, "\0" x 256, $dir, "\0" x 256;
    close $f;
  ' "$1/KOVYUF.DIR" "$2" "$3" "$4"
  chmod a-w "$1/KOVYUF.DIR"
}

prepare() {
  # Plain text: lines of 0 to 119 characters, cut to exactly $size bytes.
  perl -e '
    my ($size) = @ARGV;
    my @words = qw(alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima);
    my $text = "";
    for (my $i = 0; length($text) < 1 << 20; $i++) {
      my $line = "";
      $line .= $words[($i * 7 + length $line) % @words] . " " while length($line) < ($i * 37) % 120;
      $text .= substr($line, 0, ($i * 37) % 120) . "\n";
    }
    open my $f, ">:raw", "plain.txt" or die;
    for (my $left = $size; $left > 0; $left -= length $text) {
      print $f substr($text, 0, $left < length $text ? $left : length $text);
    }
    close $f;
  ' "$size"

  # KOV ASCII: the same lines as records, end word, FF fill; $size bytes.
  mkdir asc
  perl -e '
    my ($size) = @ARGV;
    open my $in, "<:raw", "plain.txt" or die;
    open my $f, ">:raw", "asc/MYASCII" or die;
    my $n = 0;
    while (my $line = <$in>) {
      chomp $line;
      my $rec = pack("n", length $line) . $line . (length($line) % 2 ? " " : "");
      last if $n + length($rec) + 2 > $size;
      print $f $rec;
      $n += length $rec;
    }
    print $f "\xFF" x ($size - $n);
    close $f;
  ' "$size"
  chmod a-w asc/MYASCII
  make_directory_file asc MYASCII 1 $((size / 256))

  # KOV TEXT: 1024-byte header, then the lines with CR ends and leading
  # blank runs coded as DLE n; $size bytes.
  mkdir txt
  perl -e '
    my ($size) = @ARGV;
    open my $in, "<:raw", "plain.txt" or die;
    open my $f, ">:raw", "txt/MYTEXT" or die;
    print $f "\0" x 1024;
    my $n = 1024;
    my $i = 0;
    while (my $line = <$in>) {
      chomp $line;
      my $rec = "\x10" . chr(32 + ($i++ % 16)) . $line . "\r";
      $rec = substr($rec, 0, $size - $n) if $n + length($rec) > $size;
      print $f $rec;
      $n += length $rec;
      last if $n >= $size;
    }
    close $f;
  ' "$size"
  chmod a-w txt/MYTEXT
  make_directory_file txt MYTEXT $((0xEA3E)) $((size / 256))

  # DOS text: the plain lines with CR LF ends, cut to exactly $size bytes.
  perl -pe 's/\n/\r\n/' plain.txt | head -c "$size" > dos.txt
  mkdir out
}

# ---- cases ----------------------------------------------------------------

label_cat="cat of the same bytes"
case_cat() { cat plain.txt > out/plain.cat; }

label_unix2dos="unix2dos of plain text"
case_unix2dos() { unix2dos -q -n plain.txt out/plain.dos; }

# /S keeps the original, so that every round converts the same file.
label_co_ascii="kov CO of KOV ASCII"
case_co_ascii() { "$kov" CO asc MYASCII out /S /Q; }

label_co_text="kov CO of KOV TEXT"
case_co_text() { "$kov" CO txt MYTEXT out /S /Q; }

label_cat_dos="cat of the DOS text"
case_cat_dos() { cat dos.txt > out/dos.cat; }

label_dos2unix="dos2unix of the DOS text"
case_dos2unix() { dos2unix -q -n dos.txt out/dos.unix; }

# Into another directory: the DOS text stays, every round converts it anew
# (out/ with its KOVYUF.DIR is emptied before each round).
label_ci_text="kov CI /T of the DOS text"
case_ci_text() { "$kov" CI dos.txt out /T /Q; }

# ---- timing ---------------------------------------------------------------

# Best of $rounds runs of case $1, in microseconds.
best() {
  b=""
  i=0
  while [ $i -lt "$rounds" ]; do
    rm -f out/*
    t0=$(now); "case_$1" >/dev/null 2>err.txt || { echo "case $1 failed: $(cat err.txt)" >&2; exit 1; }; t1=$(now)
    t=$(( (t1 - t0) / 1000 ))
    if [ -z "$b" ] || [ $t -lt $b ]; then b=$t; fi
    i=$((i + 1))
  done
  echo "$b"
}
speed() { awk -v us="$1" -v m="$mib" 'BEGIN { printf "%.0f", (us > 0 ? m * 1000000 / us : 0) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }

prepare
for c in $CASES $CI_CASES; do
  eval "us_$c=\$(best $c)"
done

# A speed counts only for a right result: the ASCII records hold the plain
# lines, so their DOS text is the start of what unix2dos makes.
rm -f out/*
case_unix2dos
case_co_ascii
cmp -s -n "$(wc -c < out/MYASCII.TXT)" out/MYASCII.TXT out/plain.dos ||
  echo "warning: the KOV ASCII conversion differs from unix2dos" >&2
# The checked-in text must come back through CO as it was (a last line cut
# without its line end comes back with one, hence the compare of $size bytes).
rm -f out/*
case_ci_text
mkdir back
"$kov" CO out DOS back /S /Q
cmp -s -n "$size" back/DOS.TXT dos.txt ||
  echo "warning: the checked-in DOS text does not come back through CO" >&2

# The goals of kov's rows: its time against cat's of the same bytes.
goal_co_ascii=1.5
goal_co_text=1.5
goal_ci_text=2
verdict() {
  eval "g=\${goal_$1:-}"
  [ -n "$g" ] || return 0
  awk -v a="$2" -v b="$3" -v g="$g" 'BEGIN { printf "<= %sx  %s", g, (b > 0 && a / b <= g ? "met" : "missed") }'
}

printf '%-28s %10s %10s %12s %12s  %s\n' "case ($mib MiB)" "ms" "MiB/s" "x unix2dos" "time / cat" "goal"
for c in $CASES; do
  eval "us=\$us_$c; label=\$label_$c"
  printf '%-28s %10s %10s %12s %12s  %s\n' "$label" "$(awk -v u="$us" 'BEGIN { printf "%.1f", u / 1000 }')" \
    "$(speed "$us")" "$(ratio "$us_unix2dos" "$us")" "$(ratio "$us" "$us_cat")" "$(verdict "$c" "$us" "$us_cat")"
done

printf '\n%-28s %10s %10s %12s %12s  %s\n' "case ($mib MiB)" "ms" "MiB/s" "x dos2unix" "time / cat" "goal"
for c in $CI_CASES; do
  eval "us=\$us_$c; label=\$label_$c"
  printf '%-28s %10s %10s %12s %12s  %s\n' "$label" "$(awk -v u="$us" 'BEGIN { printf "%.1f", u / 1000 }')" \
    "$(speed "$us")" "$(ratio "$us_dos2unix" "$us")" "$(ratio "$us" "$us_cat_dos")" "$(verdict "$c" "$us" "$us_cat_dos")"
done
