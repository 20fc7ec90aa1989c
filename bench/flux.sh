#!/bin/sh
# Flux image benchmark: a full 2464-sector disc written by the program as
# IMD, encoded by floptool (mame-tools) as an HxC MFM bitstream and turned
# into a 3-revolution SCP (2 us cells, light jitter). Prints the flux
# transitions of the file read per second (Y2D of the whole disc, which
# decodes every track, so the figure includes the copy), YUFCAT of the SCP beside
# YUFCAT of the IMD (goal: at most 1.5 times), and Y2D of the whole disc
# from the SCP; then YUFCAT and Y2D of the same disc as a KryoFlux folder.
# With flux_separator_bench built beside the program (cmake --build DIR
# --target flux_separator_bench), also the data separator and the MFM
# decoder on their own over every revolution of the same SCP.
# Usage: sh bench/flux.sh [path/to/kov]   (default build/kov); ROUNDS (10).
set -eu
command -v floptool >/dev/null 2>&1 || { echo "bench/flux.sh needs floptool (mame-tools)" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
kov=${1:-$here/build/kov}
case $kov in /*) ;; *) kov=$(pwd)/$kov ;; esac
rounds=${ROUNDS:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir files work
for a in A B C D E; do
  for b in A B C D E F G; do
    head -c 12000 /dev/urandom | base64 > files/F$a$b.txt
    "$kov" CI files/F$a$b.txt work /T /Q
  done
done
printf '\n' | "$kov" INIT disc.imd /3 /Q >/dev/null
"$kov" D2Y work disc.imd /Q
floptool flopconvert imd mfm disc.imd disc.mfm >/dev/null
transitions=$(python3 - <<'P'
import random, struct
f = open('disc.mfm', 'rb').read()
tracks, sides, table = struct.unpack_from('<H', f, 7)[0], f[9], struct.unpack_from('<I', f, 15)[0]
out = bytearray(b'SCP' + bytes([0x19, 0x80, 3, 0, 0, 1, 0, 0, 0]) + b'\0' * 4) + bytearray(168 * 4)
random.seed(1)
jitter = [random.randint(-4, 4) for _ in range(4096)]
total = 0
last = 0
for i in range(tracks * sides):
    cyl, side, size, offset = struct.unpack_from('<HBII', f, table + i * 11)
    cells = ''.join(format(b, '08b') for b in f[offset:offset + size])
    runs = [len(r) + 1 for r in cells.split('1')[1:-1]]
    ticks = [80 * n + jitter[k & 4095] for k, n in enumerate(runs)]  # 2 us cells of 25 ns ticks
    data = struct.pack('>%dH' % len(ticks), *ticks)
    track = cyl * 2 + side
    last = max(last, track)
    start = len(out)
    struct.pack_into('<I', out, 16 + track * 4, start)
    out += b'TRK' + bytes([track])
    head = len(out)
    out += bytes(36)
    for r in range(3):
        struct.pack_into('<III', out, head + r * 12, sum(ticks), len(ticks), len(out) - start)
        out += data
    total += 3 * len(ticks)
out[7] = last
open('disc.scp', 'wb').write(out)
print(total)
P
)
# The same disc as a folder of KryoFlux stream files: each stream begins
# 0.4 of a revolution before its first index, then 3 revolutions.
python3 - <<'P'
import os, random, struct
f = open('disc.mfm', 'rb').read()
tracks, sides, table = struct.unpack_from('<H', f, 7)[0], f[9], struct.unpack_from('<I', f, 15)[0]
os.mkdir('disc_kf')
random.seed(2)
tick = 1e9 / (48054857.142857 / 2)
for i in range(tracks * sides):
    cyl, side, size, offset = struct.unpack_from('<HBII', f, table + i * 11)
    cells = ''.join(format(b, '08b') for b in f[offset:offset + size])
    runs = [len(r) + 1 for r in cells.split('1')[1:-1]]
    values = [round(2000 * n / tick) + random.randint(-2, 2) for n in runs]  # all one-byte values (0x0E-0xFF)
    lead = values[int(len(values) * 0.6):]
    out = bytearray()
    pos = 0
    def oob(kind, payload):
        out.extend(bytes([0x0D, kind]) + struct.pack('<H', len(payload)) + payload)
    oob(4, b'name=bench\0')
    out.extend(lead)
    pos += len(lead)
    for r in range(3):
        oob(2, struct.pack('<III', pos, 0, 0))
        out.extend(values)
        pos += len(values)
    oob(3, struct.pack('<II', pos, 0))
    oob(0x0D, b'\r\r\r\r')
    open('disc_kf/track%02d.%d.raw' % (cyl, side), 'wb').write(out)
P
best() {  # the fastest of $rounds runs of a command, in seconds
  b=
  n=0
  while [ $n -lt "$rounds" ]; do
    s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N)
    b=$(echo "$s $e ${b:-999}" | awk '{t=$2-$1; print (t<$3)?t:$3}')
    n=$((n + 1))
  done
  echo "$b"
}
copy() { rm -rf out; mkdir out; "$kov" Y2D "$1" out /Q; }
imd_cat=$(best "$kov" YUFCAT disc.imd)
scp_cat=$(best "$kov" YUFCAT disc.scp)
imd_copy=$(best copy disc.imd)
scp_copy=$(best copy disc.scp)
kf_cat=$(best "$kov" YUFCAT disc_kf/track00.0.raw)
kf_copy=$(best copy disc_kf/track00.0.raw)
echo "flux transitions in the SCP: $transitions (3 revolutions, 154 track sides)"
awk -v n="$transitions" -v t="$scp_copy" -v c="$imd_copy" 'BEGIN {
  printf "read per second (all of them, over Y2D from the SCP less Y2D from the IMD; a clean track separates its first revolution only): %.1f million\n", n / (t - c) / 1e6 }'
awk -v a="$scp_cat" -v b="$imd_cat" 'BEGIN { printf "YUFCAT: SCP %.4f s, IMD %.4f s, ratio %.2f (goal <= 1.5)\n", a, b, a / b }'
awk -v a="$scp_copy" -v b="$imd_copy" 'BEGIN { printf "Y2D of the whole disc: SCP %.3f s, IMD %.3f s\n", a, b }'
awk -v a="$kf_cat" -v b="$imd_cat" -v c="$kf_copy" 'BEGIN {
  printf "KryoFlux folder (same disc, 0.4 revolution before the first index): YUFCAT %.4f s (%.2fx the IMD), Y2D %.3f s\n", a, a / b, c }'
separator=$(dirname "$kov")/flux_separator_bench
if [ -x "$separator" ]; then
  "$separator" disc.scp "$rounds"
else
  echo "(build flux_separator_bench beside $kov for the separator's own figure)"
fi
