#!/bin/busybox sh
# Guest side: load the dummy host/device controller pair and gadgetfs, start
# the board gadget, run usblink against it and report between markers.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
echo 1 > /proc/sys/kernel/printk

for module in usb-common usbcore udc-core dummy_hcd gadgetfs; do
  insmod /modules/$module.ko || echo "=== cannot load $module"
done
mkdir -p /dev/gadget
mount -t gadgetfs gadgetfs /dev/gadget

board_gadget > /gadget.log 2>&1 &

# The root hub comes first, the board once the gadget has bound.
tries=0
while [ "$(ls /dev/bus/usb/*/* 2>/dev/null | wc -l)" -lt 2 ] && [ $tries -lt 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
sleep 0.5

mkdir -p /scratch && cd /scratch
usblink > /usblink.out 2>&1
status=$?
echo "=== usblink begin"
cat /usblink.out
echo "=== usblink end"
echo "=== status $status"
[ -f flash.bin ] && echo "=== flash $(sha256sum flash.bin | cut -d' ' -f1) $(wc -c < flash.bin)"
echo "=== gadget log"
cat /gadget.log
echo "=== done"
poweroff -f
