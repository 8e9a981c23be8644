#!/bin/sh
# Runs one fuzzing harness for a second over its seed corpus (the seeds stay
# untouched; new inputs go to a temporary folder).
# usage: smoke.sh HARNESS CORPUS_DIR
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exec_options="-seed=1 -max_total_time=1 -max_len=4096 -timeout=30 -rss_limit_mb=4096 -print_final_stats=1"
# shellcheck disable=SC2086
"$1" $exec_options "$work" "$2"
