#!/bin/sh
# Lists the writable objects of static storage in kovcore's objects: the
# symbols of data objects in .bss and .data (and their thread-local and
# per-symbol sections), not .data.rel.ro (read-only once relocated), not
# the guards of function-local statics. An inline variable defined in
# several objects is listed once. Each line: object, file or function-local
# scope, name; then a count per object and in all.
# Usage: sh tools/static_objects.sh [build] [part of src/, e.g. platform]
set -eu
build=${1:-build}
part=${2:-}
objects=$build/CMakeFiles/kovcore.dir/src
[ -d "$objects" ] || { echo "tools/static_objects.sh: no objects under $objects (build first)" >&2; exit 2; }
find "$objects/$part" -name '*.o' | sort | while read -r o; do
    objdump -t "$o" | awk -v f="${o#"$objects"/}" '
        / O / {
            section = ""
            for (i = 1; i <= NF; i++) if ($i ~ /^\./) section = $i
            name = $NF
            if (section ~ /^\.(bss|data|tbss|tdata)/ && section !~ /^\.data\.rel\.ro/ && name !~ /^_ZGV/)
                print f, (name ~ /^_ZZ/ ? "local" : "file"), name
        }'
done | awk '{ if ($3 ~ /^_ZN3kov/ && $3 !~ /_GLOBAL__N_/) { if (seen[$3]++) next } print }' | c++filt | sort >"${TMPDIR:-/tmp}/kov-static-objects.$$"
list="${TMPDIR:-/tmp}/kov-static-objects.$$"
cat "$list"
echo
awk '{ n[$1]++; all++; if ($2 == "local") local++ }
     END { for (f in n) printf "%5d %s\n", n[f], f; printf "%5d in all (%d of them function-local statics)\n", all, local }' "$list" | sort -n
rm -f "$list"
