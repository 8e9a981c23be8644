#!/usr/bin/env bash
# Builds everything and runs the suite's main job: timingloop on the simulated board.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
exec build/bin/boardsim --stats build/board/timingloop.elf
