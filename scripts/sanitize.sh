#!/usr/bin/env bash
# Builds the simulator, the host programs and their tests with
# AddressSanitizer and UndefinedBehaviorSanitizer into build/sanitize/ and
# runs the whole suite there: the board programs' tests run their images on
# the sanitized boardsim. Any sanitizer report fails the test it occurs in.
# The board images themselves are cross-built as usually (the sysroot of
# build/ is reused when it exists).
#
# usage: scripts/sanitize.sh [CTEST_ARGS ...]   e.g. -R board
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=build/sanitize
# GCC warns of maybe-uninitialized values inside std::regex and std::function
# under the sanitizers' instrumentation: a warning there, not an error.
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -Wno-error=maybe-uninitialized"
sysroot=()
[ -f build/sysroot/stamp ] && sysroot=(-DBOARD_SYSROOT="$PWD/build/sysroot")
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DMIPSBOARD_FUZZ=OFF -DMIPSBOARD_PYTHON=OFF "${sysroot[@]}" > /dev/null
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake --build "$dir" -j "$jobs"
# umockdev's tests preload its library ahead of the ASan runtime: allowed.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:verify_asan_link_order=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# usblink's allocation-failure test replaces malloc itself, under umockdev's
# preload, which ASan's allocator cannot share: it is left out here.
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -E '^usblink\.UsblinkAllocation\.' "$@"
