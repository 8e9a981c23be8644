#!/usr/bin/env bash
# Unpacks Debian's amd64 kernel image package (for the kernel and its USB
# gadget modules) into the given folder, for the usblink virtual-machine test.
#   fetch_kernel.sh <build>/usblink-vm/kernel
set -euo pipefail
target=${1:?usage: fetch_kernel.sh TARGET_FOLDER}
package=$(apt-cache search --names-only '^linux-image-6\.1\.0-[0-9]+-amd64-unsigned$' |
          cut -d' ' -f1 | sort -V | tail -1)
[ -n "$package" ] || { echo "fetch_kernel: no linux-image-6.1.0-*-amd64-unsigned package known to apt" >&2; exit 1; }
download=$(mktemp -d)
trap 'rm -rf "$download"' EXIT
(cd "$download" && apt-get download "$package")
rm -rf "$target"
mkdir -p "$target"
dpkg-deb -x "$download"/*.deb "$target"
echo "fetch_kernel: $package unpacked into $target"
