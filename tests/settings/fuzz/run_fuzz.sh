#!/bin/sh
# Runs the settings fuzz target for a bounded time: run_fuzz.sh BINARY SECONDS
# FOLDER; QVR264_FUZZ_SECONDS in the environment, where set, wins over SECONDS
# (CI gives it minutes). New inputs it finds go to FOLDER/corpus (kept for
# the next run), a failing input to FOLDER/failures/; the seeds beside this
# script are read only.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
binary=$1
seconds=${QVR264_FUZZ_SECONDS:-$2}
folder=$3
case $seconds in
    '' | *[!0-9]*) echo "run_fuzz.sh: the fuzzing time \"$seconds\" is no whole number of seconds" >&2; exit 2 ;;
esac
mkdir -p "$folder/corpus" "$folder/failures"
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -dict="$here/settings.dict" \
    -artifact_prefix="$folder/failures/" "$folder/corpus" "$here/corpus"
