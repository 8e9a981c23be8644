#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
# The usblink test through a real kernel USB stack boots Debian's kernel
# image package under qemu; without it that one test is skipped.
cmake --build build --target usblink_vm_kernel > /dev/null 2>&1 ||
  echo "test-all: Debian's kernel image package is not available; the usblink VM test will be skipped"
ctest --test-dir build --output-on-failure -j"$(nproc)"
