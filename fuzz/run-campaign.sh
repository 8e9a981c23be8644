#!/usr/bin/env bash
# A long fuzzing campaign over every harness, with AddressSanitizer and
# UndefinedBehaviorSanitizer (the harness build has both). A harness given
# several processes runs that many libFuzzer instances on one corpus folder
# (each picks up what the others find). Builds first when needed. Findings
# (crash-*, leak-*, timeout-*, oom-*) land in build/fuzz-campaign/HARNESS/,
# the grown corpus in build/fuzz-campaign/HARNESS/corpus, the figures
# (executions summed over the processes; coverage of the best one) in
# build/fuzz-campaign/summary.txt. Remove build/fuzz-campaign to start
# afresh; FUZZ_SEED_BASE=N gives further processes of a running campaign
# their own seeds and logs.
#
# usage: fuzz/run-campaign.sh ["HARNESS:SECONDS:PROCESSES ..." ...]
#   Each argument is a line of harnesses run one after another; the lines
#   run side by side. Default, about four cores for 70 minutes:
#   "elf_loader:200:1 uart_input:1800:1" "gdb_packet:4200:2" "cpu:4200:3"
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/fuzz-build/bin
[ -x "$bin/fuzz_cpu" ] || scripts/build.sh
out=build/fuzz-campaign
mkdir -p "$out"

plan=("$@")
[ ${#plan[@]} -gt 0 ] || plan=("elf_loader:200:1 uart_input:1800:1" "gdb_packet:4200:2" "cpu:4200:3")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

fuzz_one() {  # HARNESS SECONDS PROCESSES
  local h=$1 seconds=$2 processes=$3 dir=$out/$1
  mkdir -p "$dir/corpus"
  # The stub tells of every closed connection on standard error: keep the
  # target's stderr out of the log (libFuzzer's own output stays).
  local quiet=()
  [ "$h" != gdb_packet ] || quiet=(-close_fd_mask=2)
  for ((i = 1; i <= processes; ++i)); do
    local seed=$((${FUZZ_SEED_BASE:-0} + i))
    "$bin/fuzz_$h" -seed="$seed" -max_total_time="$seconds" -max_len=4096 -timeout=30 -rss_limit_mb=4096 \
      -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$dir/" "${quiet[@]}" \
      "$dir/corpus" "fuzz/corpus/$h" > "$dir/log-$seed.txt" 2>&1 &
  done
  wait
}

for line in "${plan[@]}"; do
  (
    for item in $line; do
      IFS=: read -r h seconds processes <<< "$item"
      fuzz_one "$h" "$seconds" "$processes"
    done
  ) &
done
wait

{
  echo "# boardsim fuzz campaign, $(date -u +%Y-%m-%d), ASan+UBSan"
  printf '%-12s %14s %8s %8s %8s %s\n' harness executions cov ft corpus findings
  for dir in "$out"/*/; do
    h=$(basename "$dir")
    compgen -G "$dir/log-*.txt" > /dev/null || continue
    runs=0 cov=0 ft=0 corp=0
    for log in "$dir"/log-*.txt; do
      n=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log" | tail -1)
      runs=$((runs + ${n:-0}))
      last=$(grep -E '^#[0-9]+[[:space:]].* cov: ' "$log" | tail -1 || true)
      [ -n "$last" ] || continue
      c=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<< "$last")
      f=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<< "$last")
      k=$(sed -E 's/.* corp: ([0-9]+).*/\1/' <<< "$last")
      [ "$c" -gt "$cov" ] && cov=$c
      [ "$f" -gt "$ft" ] && ft=$f
      [ "$k" -gt "$corp" ] && corp=$k
    done
    findings=$(find "$dir" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    printf '%-12s %14s %8s %8s %8s %s\n' "$h" "$runs" "$cov" "$ft" "$corp" "$findings"
  done
} | tee "$out/summary.txt"
