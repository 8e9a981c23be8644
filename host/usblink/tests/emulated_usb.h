// USB devices emulated at the kernel boundary: a umockdev testbed holds one
// usbfs device node per device (its contents are the descriptors) and answers
// the usbfs ioctls that a libusb 0.1 client issues on it. Programs started with
// umockdev's preload library while this object lives see these devices only.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "board_device.h"
#include "usb_descriptors.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace usblink_test {

struct EmulatedDeviceSetup {
  int bus;
  int address;
  DeviceLayout descriptors;
  BoardDevice* board = nullptr;  // answers the link's transfers; null for other devices
  bool refuse_open = false;      // enumerates, but opening it afterwards fails
};

class EmulatedDevice;

class EmulatedUsb {
 public:
  EmulatedUsb();
  ~EmulatedUsb();
  EmulatedUsb(const EmulatedUsb&) = delete;
  EmulatedUsb& operator=(const EmulatedUsb&) = delete;

  void add_device(const EmulatedDeviceSetup& setup);

  // How often the node of the device at bus/address was opened.
  int opens(int bus, int address) const;
  // Handles on the other devices that the client still held when it released
  // the board's interface, or -1 if it never did.
  int others_open_at_release() const { return others_open_at_release_; }

 private:
  void note_release();

  UMockdevTestbed* testbed_;
  std::string root_;
  std::vector<std::unique_ptr<EmulatedDevice>> devices_;
  std::atomic<int> others_open_at_release_{-1};
};

}  // namespace usblink_test
