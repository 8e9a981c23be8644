/*
 * Serialises a DeviceLayout into the raw descriptor bytes that an emulated device node contains.
 * descriptor_bytes() appends the device descriptor and then one configuration with a single
 * interface and its endpoints, all through put() and put16(). The two layout functions supply the
 * values for the board and for an unrelated device.
 */
#include "usb_descriptors.h"

#include <initializer_list>

namespace usblink_test {

namespace {

constexpr std::uint8_t device_type = 1, configuration_type = 2, interface_type = 4, endpoint_type = 5;
constexpr std::uint8_t configuration_length = 9, interface_length = 9, endpoint_length = 7;

void put(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) out.push_back(b);
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  // USB descriptors are little-endian: 0x04B4 is stored as B4 04.
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_device(std::vector<std::uint8_t>& out, const DeviceLayout& layout) {
  // 18 is the length of the whole descriptor, so the fields appended below must add up to it.
  put(out, {18, device_type});
  put16(out, 0x0200);  // bcdUSB
  put(out, {layout.device_class, 0, 0, 64});
  put16(out, layout.vendor);
  put16(out, layout.product);
  put16(out, 0x0100);      // bcdDevice
  put(out, {0, 0, 0, 1});  // no strings, one configuration
}

void put_configuration(std::vector<std::uint8_t>& out, const DeviceLayout& layout) {
  // Covers the configuration with everything that follows it: two endpoints give 9 + 9 + 2 * 7 =
  // 32.
  const auto total = static_cast<std::uint16_t>(configuration_length + interface_length +
                                                endpoint_length * layout.endpoints.size());
  put(out, {configuration_length, configuration_type});
  put16(out, total);
  put(out, {1, layout.configuration_value, 0, layout.configuration_attributes, layout.max_power});
  // The endpoint count comes from the same vector as the loop below, which keeps the two in step.
  put(out, {interface_length, interface_type, 0, 0, static_cast<std::uint8_t>(layout.endpoints.size()),
            layout.interface_class, 0, 0, 0});
  for (const EndpointLayout& endpoint : layout.endpoints) {
    put(out, {endpoint_length, endpoint_type, endpoint.address, endpoint.attributes});
    put16(out, endpoint.max_packet_size);
    out.push_back(endpoint.interval);
  }
}

}  // namespace

DeviceLayout board_layout() {
  // Endpoint 1 OUT and endpoint 2 IN, both bulk (attributes 2) with 512-byte packets.
  return {.vendor = 0x04B4, .product = 0x7200, .endpoints = {{0x01, 2, 512, 0}, {0x82, 2, 512, 0}}};
}

DeviceLayout other_device_layout(std::uint16_t vendor, std::uint16_t product) {
  // Interface class 3 is HID; its one endpoint is an interrupt IN endpoint (attributes 3) with
  // 8-byte packets.
  return {.vendor = vendor, .product = product, .interface_class = 3, .endpoints = {{0x81, 3, 8, 10}}};
}

std::vector<std::uint8_t> descriptor_bytes(const DeviceLayout& layout) {
  std::vector<std::uint8_t> out;
  put_device(out, layout);
  put_configuration(out, layout);
  return out;
}

}  // namespace usblink_test
