#!/usr/bin/env bash
# Installs what the suite needs on Debian 12, only what is missing. Idempotent.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3 xz-utils
  python3-dev pybind11-dev python3-pytest python3-pytest-xdist
  gcc-mipsel-linux-gnu g++-mipsel-linux-gnu binutils-mipsel-linux-gnu
  newlib-source gcc-12-source
  libgtest-dev libgmock-dev libxbyak-dev
  libusb-dev umockdev libumockdev-dev gdb-multiarch
  netpbm
  libdw-dev valgrind lcov
  qemu-system-x86 busybox-static
  libc6-dev-mipsel-cross qemu-user linux-perf
  help2man dpkg-dev file lintian
  libboost-dev chromium
  clang libclang-rt-14-dev clang-format
)
# The panel's web packages come through npm; a machine may have node and npm
# from elsewhere, which Debian's npm package would conflict with.
command -v npm > /dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
# One line per step; the package manager's output goes to a log, shown only
# when a step fails.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "$root/build"
log="$root/build/install-deps.log"
: > "$log"
step() {
  local what=$1
  shift
  printf 'install-deps: %s ... ' "$what"
  if "$@" >> "$log" 2>&1 < /dev/null; then
    echo done
  else
    local status=$?
    echo "failed (status $status); the full log, build/install-deps.log:"
    cat "$log"
    exit "$status"
  fi
}
step "updating the package lists" $sudo apt-get update
step "installing ${missing[*]}" \
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
