// Printing of the configuration descriptor tree as the library delivers it.
#pragma once

#include <usb.h>

void print_configuration(const struct usb_config_descriptor* config);
void print_interface(const struct usb_interface* interface);
void print_altsetting(const struct usb_interface_descriptor* interface);
void print_endpoint(const struct usb_endpoint_descriptor* endpoint);
