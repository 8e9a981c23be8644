#!/usr/bin/env bash
# Runs the Linux/MIPS compiler driver with the arguments given, dropping the
# linker's one expected warning: glibc's objects are abicalls, the
# benchmark's code is not (as on the board), which is fine in a static link.
output=$("$@" 2>&1)
status=$?
if [ -n "$output" ]; then
  printf '%s\n' "$output" | grep -v "linking abicalls files with non-abicalls files" >&2
fi
exit "$status"
