// board_gadget: plays the board's side of the USB link on a Linux USB device
// controller through gadgetfs, answering usblink's command blocks with the
// same board model the emulated tests use.
//
//   board_gadget [GADGETFS_DIR [CONTROLLER]]   serve (default /dev/gadget dummy_udc)
//   board_gadget --write-image FILE            write the flash image the board sends

#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/gadgetfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "board_device.h"
#include "usb_descriptors.h"

namespace {

using usblink_test::BoardDevice;
using Bytes = std::vector<std::uint8_t>;

// descriptor_bytes puts the device descriptor first, so this is also the offset at which the
// configuration tree starts.
constexpr std::size_t device_descriptor_length = 18;
constexpr std::size_t chunk = 16384;

// A write may take only part of the data, so this advances and repeats until nothing is left. An
// interrupted write is retried, other errors or a write of 0 bytes give false, and a size of 0
// succeeds without any write.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void append(Bytes& out, const Bytes& part) { out.insert(out.end(), part.begin(), part.end()); }

// The board's descriptors with bulk packets of `packet_size` bytes.
Bytes board_descriptors(std::uint16_t packet_size) {
  usblink_test::DeviceLayout layout = usblink_test::board_layout();
  for (auto& endpoint : layout.endpoints) endpoint.max_packet_size = packet_size;
  return usblink_test::descriptor_bytes(layout);
}

// Controller set-up for ep0: tag 0, full-speed and high-speed configuration
// trees, then the device descriptor.
Bytes controller_setup() {
  const Bytes full = board_descriptors(64);
  const Bytes high = board_descriptors(512);
  // The leading zeros are the 32-bit tag. With the board's 32-byte configuration tree the whole
  // block is 4 + 32 + 32 + 18 = 86 bytes.
  Bytes out = {0, 0, 0, 0};
  out.insert(out.end(), full.begin() + device_descriptor_length, full.end());
  out.insert(out.end(), high.begin() + device_descriptor_length, high.end());
  out.insert(out.end(), high.begin(), high.begin() + device_descriptor_length);
  return out;
}

// Endpoint set-up: tag 1, then its full-speed and high-speed descriptors.
Bytes endpoint_setup(std::uint8_t address) {
  Bytes out = {1, 0, 0, 0};
  // The packet size is stored low byte first: 64, 0 is 64 at full speed, and 0, 2 below is 0x0200
  // = 512 at high speed.
  append(out, {7, USB_DT_ENDPOINT, address, USB_ENDPOINT_XFER_BULK, 64, 0, 0});
  append(out, {7, USB_DT_ENDPOINT, address, USB_ENDPOINT_XFER_BULK, 0, 2, 0});
  return out;
}

// Returns a descriptor ready for transfers, or -1 after printing the reason. The set-up must be
// the first thing written, since gadgetfs takes later I/O on the same descriptor as endpoint data.
int open_endpoint(const std::string& path, std::uint8_t address) {
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) {
    std::perror(path.c_str());
    return -1;
  }
  const Bytes setup = endpoint_setup(address);
  if (!write_all(fd, setup.data(), setup.size())) {
    std::perror(("configure " + path).c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

// Command blocks and command 1's data come in on endpoint 1; whatever the
// board then has to send goes out on endpoint 2.
void serve_link(int out_fd, int in_fd) {
  // One board model serves the whole life of the thread, so its state carries over from one read
  // to the next.
  BoardDevice board;
  Bytes buffer(chunk);
  for (;;) {
    // A read returns at most one chunk, so command 1's 262144 bytes need at least 16 reads.
    const ssize_t n = ::read(out_fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == ESHUTDOWN || errno == ECONNRESET) continue;
      std::perror("read endpoint 1");
      return;
    }
    board.receive(0x01, buffer.data(), static_cast<std::size_t>(n));
    // The board's whole answer goes out before the next read. A refused send or failed write
    // abandons this answer, but the outer loop goes on to read again.
    while (board.sending()) {
      const int count = board.send(0x82, buffer.data(), buffer.size());
      if (count < 0 || !write_all(in_fd, buffer.data(), static_cast<std::size_t>(count))) break;
    }
  }
}

// A zero-length read completes the status stage of a control request that carries no data.
void acknowledge(int ep0) {
  if (::read(ep0, nullptr, 0) < 0) std::perror("ep0 status");
}

// I/O against the request's direction stalls it.
void stall(int ep0, const usb_ctrlrequest& setup) {
  // An IN request would normally be answered by a write, so a read refuses it, and the other way
  // round for OUT. The result is dropped because gadgetfs reports an error even when the stall
  // succeeds.
  if ((setup.bRequestType & USB_DIR_IN) != 0) {
    [[maybe_unused]] const ssize_t ignored = ::read(ep0, nullptr, 0);
  } else {
    [[maybe_unused]] const ssize_t ignored = ::write(ep0, nullptr, 0);
  }
}

int serve(const std::string& folder, const std::string& controller) {
  const std::string ep0_path = folder + "/" + controller;
  const int ep0 = ::open(ep0_path.c_str(), O_RDWR);
  if (ep0 < 0) {
    std::perror(ep0_path.c_str());
    return 1;
  }
  const Bytes setup = controller_setup();
  if (!write_all(ep0, setup.data(), setup.size())) {
    std::perror("configure controller");
    return 1;
  }
  std::fprintf(stderr, "board_gadget: waiting for the host\n");

  // The endpoints are opened and the thread started only once. When the host selects configuration
  // 1 again, the request is just acknowledged, as a second thread would compete for the same data.
  bool link_running = false;
  for (;;) {
    usb_gadgetfs_event events[5];
    const ssize_t n = ::read(ep0, events, sizeof events);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("read ep0");
      return 1;
    }
    // One read can deliver several events, up to the five that fit, so the byte count is turned
    // into a number of events.
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof events[0]; ++i) {
      const usb_gadgetfs_event& event = events[i];
      if (event.type != GADGETFS_SETUP) continue;
      const usb_ctrlrequest& request = event.u.setup;
      // The mask leaves out the recipient bits: 0x00 (device) and 0x01 (interface, as
      // SET_INTERFACE uses) both pass, while 0x80 (IN) and 0x40 (vendor) do not.
      const bool standard_out = (request.bRequestType & (USB_DIR_IN | USB_TYPE_MASK)) == 0;
      if (standard_out && request.bRequest == USB_REQ_SET_CONFIGURATION) {
        if (!link_running && request.wValue == 1) {
          const int out_fd = open_endpoint(folder + "/ep1out-bulk", 0x01);
          const int in_fd = open_endpoint(folder + "/ep2in-bulk", 0x82);
          if (out_fd < 0 || in_fd < 0) return 1;
          // The thread gets both descriptors by value and is detached, since serve does not wait
          // for it.
          std::thread(serve_link, out_fd, in_fd).detach();
          link_running = true;
        }
        // Acknowledging comes after the endpoints are set up, so the host does not see the
        // configuration succeed before the link can take its data.
        acknowledge(ep0);
      } else if (standard_out && request.bRequest == USB_REQ_SET_INTERFACE) {
        acknowledge(ep0);
      } else {
        stall(ep0, request);
      }
    }
  }
}

int write_image(const char* path) {
  Bytes image(usblink_test::flash_size);
  // This is the same pattern the emulated tests expect, so a flash.bin read over the link can be
  // compared with this file.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = usblink_test::pattern_byte(i);
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::perror(path);
    return 1;
  }
  const bool ok = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // also reports data that could not be flushed.
  return (std::fclose(file) == 0 && ok) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-image") == 0) return write_image(argv[2]);
  // A lone --write-image without a file name also ends here, because it starts with a dash.
  if (argc > 3 || (argc > 1 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: board_gadget [GADGETFS_DIR [CONTROLLER]] | --write-image FILE\n");
    return 2;
  }
  return serve(argc > 1 ? argv[1] : "/dev/gadget", argc > 2 ? argv[2] : "dummy_udc");
}
