#!/bin/sh
# Compares the WeChat result databases two builds make of one account: both run wechat_probe
# on MM_SQLITE with each thread count given, and the sqlite3 .dump of each result database
# (every table's rows in rowid order, every index and view) must be the same byte for byte.
#
#   bench/scale/wchat_result_same.sh OLD_WECHAT_PROBE NEW_WECHAT_PROBE MM_SQLITE [THREADS...]
#
# THREADS defaults to "1 3 7". Prints one line per thread count; exit status 1 on a difference
# (the two dumps are left in the work folder it names).
set -u
if [ $# -lt 3 ]; then
    echo "usage: $0 OLD_WECHAT_PROBE NEW_WECHAT_PROBE MM_SQLITE [THREADS...]" >&2
    exit 2
fi
old=$1; new=$2; account=$3; shift 3
[ $# -gt 0 ] || set -- 1 3 7
work=$(mktemp -d "${TMPDIR:-/tmp}/wchat_same.XXXXXX") || exit 2
status=0
for threads in "$@"; do
    for side in old new; do
        if [ "$side" = old ]; then probe=$old; else probe=$new; fi
        "$probe" "$account" "$work/$side.db" --threads "$threads" > "$work/$side.out" 2>&1 || {
            echo "threads $threads: $side probe failed, see $work/$side.out"; exit 2; }
        sqlite3 "$work/$side.db" .dump > "$work/$side.$threads.sql"
        rm -f "$work/$side.db" "$work/$side.db-journal"
    done
    if cmp -s "$work/old.$threads.sql" "$work/new.$threads.sql"; then
        echo "threads $threads: same ($(wc -l < "$work/new.$threads.sql") lines)"
        rm -f "$work/old.$threads.sql" "$work/new.$threads.sql"
    else
        echo "threads $threads: DIFFERENT, see $work/old.$threads.sql and $work/new.$threads.sql"
        status=1
    fi
done
[ $status -ne 0 ] || rmdir "$work" 2>/dev/null
exit $status
