#!/usr/bin/env bash
# run-target.sh FUZZER SEEDS WORKDIR SECONDS [fresh]
# Runs one libFuzzer target for SECONDS on a corpus in WORKDIR/corpus that starts from the seeds in
# SEEDS ("fresh": from the seeds alone, dropping what earlier runs found). Findings (crash, leak,
# timeout, out of memory) are saved under WORKDIR and make the exit status non-zero.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=$4
here=$(cd "$(dirname "$0")" && pwd)
[ "${5:-}" = fresh ] && rm -rf "$work"
mkdir -p "$work/corpus"
cp "$seeds"/* "$work/corpus/"
rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work"/slow-unit-*

# Standard output and error are closed (-close_fd_mask=3): the library's notices would drown the
# fuzzer's own lines and reports, which libFuzzer sends to a copy of standard error. A replay of a
# saved input shows what the library printed.
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -dict="$here/obj.dict" \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" \
    >"$work/log" 2>&1 || status=$?
# The last progress line (executions, cov, ft), the final statistics and any sanitizer summary.
{ grep -E '^#[0-9]+' "$work/log" | tail -n 1; grep -E '^(Done|stat::|SUMMARY|==[0-9]+== ?ERROR)' "$work/log"; } || true
findings=$(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null || true)
if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
    echo "FINDING in $(basename "$fuzzer") (exit status $status); log: $work/log" >&2
    for input in $findings; do
        echo "  input $input; reproduce with: $(dirname "$fuzzer")/vyr_replay_${fuzzer##*vyr_fuzz_} $input" >&2
    done
    exit 1
fi
