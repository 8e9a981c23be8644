#!/usr/bin/env bash
# Runs the shipped flopbench and the same code built with -O0 several times,
# all runs side by side (each is one process measuring its own processor
# time), and prints the median of every part's geometric-mean MFLOPS.
#
# Usage: bench/flopbench.sh [BUILD_DIR [RUNS]]   (defaults: build, 3)
# A full report takes about seven minutes; the reports are kept in
# BUILD_DIR/flopbench-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DMIPSBOARD_BUILD_BOARD=OFF > /dev/null
fi
cmake --build "$build" --target flopbench flopbench_O0 > /dev/null

out="$build/flopbench-bench"
rm -rf "$out"
mkdir -p "$out"
for variant in flopbench flopbench_O0; do
  for i in $(seq "$runs"); do
    "$build/bin/$variant" > "$out/$variant.$i.txt" &
  done
done
wait

python3 - "$out" "$runs" <<'PY'
import statistics, sys
out, runs = sys.argv[1], int(sys.argv[2])
labels = ["Part 1", "Part 2", "Part 3", "Overall"]
print(f"Geometric mean MFLOPS, median of {runs} runs (single values in brackets)")
print(f"{'':12}" + "".join(f"{l:>24}" for l in labels))
for variant in ["flopbench", "flopbench_O0"]:
    columns = [[] for _ in labels]
    for i in range(1, runs + 1):
        means = [float(line.split()[-1]) for line in open(f"{out}/{variant}.{i}.txt")
                 if "Geometric Mean" in line]
        for column, value in zip(columns, means):
            column.append(value)
    cells = []
    for column in columns:
        single = " ".join(f"{v:.0f}" for v in column)
        cells.append(f"{statistics.median(column):8.1f} [{single}]")
    print(f"{variant:12}" + "".join(f"{c:>24}" for c in cells))
PY
