#!/usr/bin/env bash
# Scans at a heavy user's scale with the release build's tools, each figure beside its floor:
#   WeChat   tesvolo_scan --db of a generated account (make_mm_sqlite --extra-messages N) on 1 and
#            4 threads: wall time, the recovery's own total ("Total used"), peak resident and
#            peak anonymous memory; beside the sqlite3 shell's SELECT * of the same live rows.
#   SMS      tesvolo_scan of a backup (mkbackup) whose sms.db is replaced by a generated one
#            (make_smsdb --messages N): wall time, peak resident and peak anonymous memory, and
#            the anonymous memory still resident once the SMS stage has ended.
# With a BEFORE build folder the same runs are made with its tesvolo_scan too (same inputs,
# same run), and the JSON of the two compared.
#
#   bench/scale/scan_scale.sh BUILD [--before BUILD] [--dir PATH] [--wechat N] [--sms N] [--runs N]
#                                   [--cpus LIST]
#
# Defaults: inputs under the temporary folder, 1000000 WeChat messages, 1000000 SMS messages
# (0 skips a part), 1 run each (figures are the median of the runs), no pinning. --cpus runs
# every measured command on those cores (a taskset list, e.g. 0-3) and this script elsewhere.
set -euo pipefail

build=${1:?usage: scan_scale.sh BUILD [--before BUILD] [--dir PATH] [--wechat N] [--sms N] [--runs N] [--cpus LIST]}
shift
before=""; dir=""; wechat=1000000; sms=1000000; runs=1; cpus=""
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --wechat) wechat=$2; shift 2 ;;
    --sms) sms=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -n "$dir" ] || dir=$(mktemp -d)
mkdir -p "$dir"
tools=$build/tools

# Runs a command, sampling its resident and anonymous memory every 20 ms; prints
# "<seconds> <peak RSS MB> <peak anonymous MB>" and leaves its stdout in $out_file and its
# stderr in $err_file. With $stage_mark set, also the anonymous MB when that text first
# appears on stderr (the memory kept after that stage). The sampling forks nothing (bash
# builtins only): a fork every few milliseconds on the cores the scan runs on slowed its
# threaded runs by a second or more. With --cpus the command runs on those cores and the
# sampling on the others.
measure() {
  local start end pid key value rest rss anon peak_rss=0 peak_anon=0 kept="" line
  # Emptied here, not by the child's redirection: the child may open it only after the first
  # look below, which would then find the stage mark of the previous run.
  : > "$err_file"
  start=$(date +%s.%N)
  if [ -n "$cpus" ]; then
    taskset -c "$cpus" "$@" > "$out_file" 2> "$err_file" &
  else
    "$@" > "$out_file" 2> "$err_file" &
  fi
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    rss=0; anon=0
    while read -r key value rest; do
      case $key in
        VmRSS:) rss=$value ;;
        RssAnon:) anon=$value ;;
      esac
    done 2>/dev/null < "/proc/$pid/status" || true
    [ "$rss" -gt "$peak_rss" ] && peak_rss=$rss
    [ "$anon" -gt "$peak_anon" ] && peak_anon=$anon
    if [ -n "${stage_mark:-}" ] && [ -z "$kept" ] && [ "$anon" -gt 0 ]; then
      while IFS= read -r line; do
        if [[ $line == *"$stage_mark"* ]]; then kept=$((anon / 1024)); break; fi
      done < "$err_file"
    fi
    read -r -t 0.02 -u "$pause_fd" || true
  done
  wait "$pid" || true
  end=$(date +%s.%N)
  printf "%.2f s  peak %d MB  anon %d MB%s\n" "$(echo "$end - $start" | bc)" $((peak_rss / 1024)) \
    $((peak_anon / 1024)) "${kept:+  anon after the SMS stage ${kept} MB}"
}

# A descriptor that never has anything to read: reading it with a timeout is a sleep that
# forks nothing.
exec {pause_fd}<> <(:)
if [ -n "$cpus" ]; then
  # The sampling runs on the cores the command does not.
  declare -A used=()
  IFS=, read -r -a parts <<< "$cpus"
  for part in "${parts[@]}"; do
    for ((c = ${part%-*}; c <= ${part#*-}; c++)); do used[$c]=1; done
  done
  others=""
  for ((c = 0; c < $(nproc --all); c++)); do
    [ -n "${used[$c]:-}" ] || others=${others:+$others,}$c
  done
  [ -n "$others" ] && taskset -pc "$others" $$ > /dev/null
fi

echo "load: $(cat /proc/loadavg)"

if [ "$wechat" -gt 0 ]; then
  mm=$dir/mm_$wechat.sqlite
  [ -f "$mm" ] || "$tools/make_mm_sqlite" "$mm" --extra-messages "$wechat" > /dev/null
  echo "== WeChat account of $wechat extra messages ($(du -mL "$mm" | cut -f1) MB)"
  for r in $(seq "$runs"); do
    out_file=/dev/null err_file=$dir/floor.err
    echo "floor  sqlite3 SELECT * of the live rows: $(measure sh -c "for t in \$(sqlite3 '$mm' \"SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'Chat\\_%' ESCAPE '\\\\'\"); do echo \"SELECT * FROM \\\"\$t\\\";\"; done | sqlite3 '$mm' > /dev/null")"
  done
  for which in before after; do
    b=$build; [ "$which" = before ] && b=$before
    [ -n "$b" ] || continue
    for threads in 1 4; do
      for r in $(seq "$runs"); do
        out_file=$dir/wechat_${which}_$threads.json err_file=$dir/wechat_${which}_$threads.err
        line=$(measure "$b/tools/tesvolo_scan" --db "$mm" --threads "$threads")
        echo "$which  $threads threads: $line  ($(grep -o 'Total used: .*' "$err_file" | tail -1))"
      done
    done
  done
  if [ -n "$before" ]; then
    cmp -s "$dir/wechat_before_4.json" "$dir/wechat_after_4.json" && echo "JSON: identical" || echo "JSON: DIFFERENT"
  fi
fi

if [ "$sms" -gt 0 ]; then
  backup=$dir/sms_backup_$sms
  if [ ! -d "$backup" ]; then
    # Without the ground truth's whole-file search for each deleted row, which takes hours here.
    "$tools/make_smsdb" "$dir/sms_$sms.db" --messages "$sms" --no-intact-check > /dev/null
    "$tools/mkbackup" --sms-messages 20 "$backup" > /dev/null
    # The backup's stored sms.db (HomeDomain, Library/SMS/sms.db) becomes the generated one.
    cp "$dir/sms_$sms.db" "$backup/3d/3d0d7e5fb2ce288813306e4d4636395e047a3d28"
  fi
  echo "== backup with an sms.db of $sms messages ($(du -mL "$backup/3d/3d0d7e5fb2ce288813306e4d4636395e047a3d28" | cut -f1) MB)"
  for which in before after; do
    b=$build; [ "$which" = before ] && b=$before
    [ -n "$b" ] || continue
    for r in $(seq "$runs"); do
      out_file=$dir/sms_${which}.json err_file=$dir/sms_${which}.err 
      echo "$which  4 threads: $(stage_mark='status 正在扫描好友' measure "$b/tools/tesvolo_scan" "$backup" --threads 4)"
    done
  done
  if [ -n "$before" ]; then
    cmp -s "$dir/sms_before.json" "$dir/sms_after.json" && echo "JSON: identical" || echo "JSON: DIFFERENT"
  fi
fi
