// Raw descriptor bytes of emulated devices, as a usbfs device node holds them:
// the device descriptor followed by every configuration descriptor tree.
#pragma once

#include <cstdint>
#include <vector>

namespace usblink_test {

struct EndpointLayout {
  std::uint8_t address;
  std::uint8_t attributes;  // 2 bulk, 3 interrupt
  std::uint16_t max_packet_size;
  std::uint8_t interval;
};

struct DeviceLayout {
  std::uint16_t vendor;
  std::uint16_t product;
  std::uint8_t device_class = 0;
  std::uint8_t configuration_value = 1;
  std::uint8_t configuration_attributes = 0x80;
  std::uint8_t max_power = 50;  // in units of 2 mA
  std::uint8_t interface_class = 0xFF;
  std::vector<EndpointLayout> endpoints;
};

// The board: configuration 1, interface 0, bulk endpoints 0x01 OUT and 0x82 IN.
DeviceLayout board_layout();
// Any other device with one interrupt IN endpoint.
DeviceLayout other_device_layout(std::uint16_t vendor, std::uint16_t product);

std::vector<std::uint8_t> descriptor_bytes(const DeviceLayout& layout);

}  // namespace usblink_test
