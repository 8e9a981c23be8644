#!/bin/sh
# Runs one fuzzing harness briefly over its seed corpus: a fixed seed and a
# fixed number of inputs, so that every run tries the same ones. The seeds
# stay untouched; new inputs go to a temporary folder.
# usage: smoke.sh HARNESS CORPUS_DIR RUNS
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$1" -seed=1 -runs="$3" -max_len=4096 -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 "$work" "$2"
