/*
 * Prints a configuration depth first: its own fields, then each interface, each alternate setting
 * and each endpoint. Every level indents by the same single space, so only the order of the lines
 * shows what belongs to what. The pointers must not be null.
 */
#include "descriptors.h"

#include <cstdio>

void print_endpoint(const struct usb_endpoint_descriptor* endpoint) {
  // In hex because bit 7 is the direction: 81h is endpoint 1 towards the host.
  std::printf(" bEndpointAddress: %02xh\n", endpoint->bEndpointAddress);
  std::printf(" bmAttributes: %02xh\n", endpoint->bmAttributes);
  std::printf(" wMaxPacketSize: %d\n", endpoint->wMaxPacketSize);
  std::printf(" bInterval: %d\n", endpoint->bInterval);
  std::printf(" bRefresh: %d\n", endpoint->bRefresh);
  std::printf(" bSynchAddress: %d\n", endpoint->bSynchAddress);
}

void print_altsetting(const struct usb_interface_descriptor* interface) {
  std::printf(" bInterfaceNumber: %d\n", interface->bInterfaceNumber);
  std::printf(" bAlternateSetting: %d\n", interface->bAlternateSetting);
  std::printf(" bNumEndpoints: %d\n", interface->bNumEndpoints);
  std::printf(" bInterfaceClass: %d\n", interface->bInterfaceClass);
  std::printf(" bInterfaceSubClass: %d\n", interface->bInterfaceSubClass);
  std::printf(" bInterfaceProtocol: %d\n", interface->bInterfaceProtocol);
  std::printf(" iInterface: %d\n", interface->iInterface);
  // The count leaves out endpoint zero, so it may be 0 and nothing follows.
  for (int i = 0; i < interface->bNumEndpoints; ++i) {
    print_endpoint(&interface->endpoint[i]);
  }
}

void print_interface(const struct usb_interface* interface) {
  // Covers all alternate settings, not just the active one.
  for (int i = 0; i < interface->num_altsetting; ++i) {
    print_altsetting(&interface->altsetting[i]);
  }
}

void print_configuration(const struct usb_config_descriptor* config) {
  std::printf(" wTotalLength: %d\n", config->wTotalLength);
  std::printf(" bNumInterfaces: %d\n", config->bNumInterfaces);
  std::printf(" bConfigurationValue: %d\n", config->bConfigurationValue);
  std::printf(" iConfiguration: %d\n", config->iConfiguration);
  std::printf(" bmAttributes: %02xh\n", config->bmAttributes);
  // Raw descriptor units, not milliamperes: at USB 2.0 speeds 50 means 100 mA.
  std::printf(" MaxPower: %d\n", config->MaxPower);
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    print_interface(&config->interface[i]);
  }
}
