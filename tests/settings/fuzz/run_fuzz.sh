#!/bin/sh
# Runs the settings fuzz target for a bounded time: run_fuzz.sh BINARY SECONDS
# FOLDER. New inputs it finds go to FOLDER/corpus (kept for the next run), a
# failing input to FOLDER/failures/; the seeds beside this script are read only.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
binary=$1
seconds=$2
folder=$3
mkdir -p "$folder/corpus" "$folder/failures"
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -dict="$here/settings.dict" \
    -artifact_prefix="$folder/failures/" "$folder/corpus" "$here/corpus"
