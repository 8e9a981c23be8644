// usblink: finds the board's USB link, prints its descriptors, measures bulk
// transfer rates in both directions and saves the board's flash to ./flash.bin.
//
// Every failing step prints a "- Unable to ..." line and the program carries
// on with the next step; the exit status tells whether every step succeeded.

#include <sys/time.h>
#include <usb.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "command_block.h"
#include "descriptors.h"
#include "flash_file.h"

namespace {

constexpr std::uint16_t board_vendor = 0x04B4;
constexpr std::uint16_t board_product = 0x7200;
constexpr int board_configuration = 1;
constexpr int board_interface = 0;
constexpr int out_endpoint = 1;
constexpr int in_endpoint = 2;

constexpr std::uint32_t command_write = 1;
constexpr std::uint32_t command_read = 2;
constexpr std::uint32_t command_read_flash = 3;

constexpr int link_test_length = 0x40000;
constexpr int flash_length = 0x800000;
constexpr int command_timeout_ms = 5000;
constexpr int link_test_timeout_ms = 5000;
constexpr int flash_timeout_ms = 500000;

constexpr const char* flash_path = "./flash.bin";

constexpr int exit_success = 0;
constexpr int exit_step_failed = 1;
constexpr int exit_no_board = 2;

// Remembers whether any step failed while the run carries on.
class Outcome {
 public:
  void fail(const char* message) {
    std::puts(message);
    failed_ = true;
  }
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

using Buffer = std::unique_ptr<char[]>;

Buffer allocate_zeroed(std::size_t size) { return Buffer(new (std::nothrow) char[size]()); }

double now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// KiB per second, always from the requested length.
void print_rate(double requested_bytes, double t0, double t1) {
  std::printf("Data rate: %.2f kbyte/s\n", requested_bytes / (t1 - t0) * 0.0009765625);
}

bool is_board(const struct usb_device* device) {
  return device->descriptor.idVendor == board_vendor && device->descriptor.idProduct == board_product;
}

void print_configurations(const struct usb_device* device) {
  if (device->config == nullptr) return;
  for (int i = 0; i < device->descriptor.bNumConfigurations; ++i) {
    print_configuration(&device->config[i]);
  }
}

// Lists the devices up to and including the board and returns the board's
// handle; every other device opened on the way is closed again.
usb_dev_handle* find_board() {
  for (struct usb_bus* bus = usb_busses; bus != nullptr; bus = bus->next) {
    for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
      std::printf("%s/%s %04X/%04X\n", bus->dirname, device->filename, device->descriptor.idVendor,
                  device->descriptor.idProduct);
      usb_dev_handle* handle = usb_open(device);
      if (handle == nullptr) continue;
      if (is_board(device)) {
        print_configurations(device);
        return handle;
      }
      usb_close(handle);
    }
  }
  return nullptr;
}

void configure(usb_dev_handle* board, Outcome& outcome) {
  if (usb_set_configuration(board, board_configuration) < 0) {
    outcome.fail("- Unable to set configuration");
  }
  if (usb_claim_interface(board, board_interface) < 0) {
    outcome.fail("- Unable to claim interface");
  }
}

void send_command(usb_dev_handle* board, const usblink::CommandBlock& block, Outcome& outcome) {
  if (usb_bulk_write(board, out_endpoint, block.data(), static_cast<int>(block.size()), command_timeout_ms) <
      0) {
    outcome.fail("- Unable to send");
  }
}

void test_host_to_device(usb_dev_handle* board, const char* buffer, Outcome& outcome) {
  std::puts("Send command 1");
  send_command(board, usblink::make_command_block(command_write, link_test_length), outcome);
  const double t0 = now();
  const int sent = usb_bulk_write(board, out_endpoint, buffer, link_test_length, link_test_timeout_ms);
  const double t1 = now();
  if (sent < 0) outcome.fail("- Unable to send");
  print_rate(link_test_length, t0, t1);
}

void test_device_to_host(usb_dev_handle* board, char* buffer, Outcome& outcome) {
  std::puts("Send command 2");
  send_command(board, usblink::make_command_block(command_read, link_test_length), outcome);
  std::puts("Read command 2");
  const double t0 = now();
  const int received = usb_bulk_read(board, in_endpoint, buffer, link_test_length, link_test_timeout_ms);
  const double t1 = now();
  if (received < 0) {
    outcome.fail("- Unable to receive");
    return;
  }
  std::printf("Received %d bytes\n", received);
  print_rate(link_test_length, t0, t1);
}

// The link test needs the transfer buffer; without it both commands are
// skipped so the board is never left waiting for data that does not come.
void test_link(usb_dev_handle* board, Buffer transfer_buffer, Outcome& outcome) {
  if (!transfer_buffer) return;
  test_host_to_device(board, transfer_buffer.get(), outcome);
  test_device_to_host(board, transfer_buffer.get(), outcome);
}

void save_flash(const char* image, Outcome& outcome) {
  if (!usblink::replace_file(flash_path, reinterpret_cast<const unsigned char*>(image), flash_length)) {
    outcome.fail("- Unable to write ./flash.bin");
  }
}

// Bytes that are not received stay zero; the file always holds the whole
// flash size.
void read_flash(usb_dev_handle* board, Outcome& outcome) {
  std::puts("Read Flash");
  const Buffer image = allocate_zeroed(flash_length);
  if (!image) {
    outcome.fail("- Unable to allocate the 8388608-byte flash buffer");
    return;
  }
  send_command(board, usblink::make_command_block(command_read_flash, flash_length), outcome);
  const double t0 = now();
  const int received = usb_bulk_read(board, in_endpoint, image.get(), flash_length, flash_timeout_ms);
  const double t1 = now();
  if (received < 0) {
    outcome.fail("- Unable to receive");
  } else {
    std::printf("Received %d bytes\n", received);
    print_rate(flash_length, t0, t1);
  }
  save_flash(image.get(), outcome);
}

void release_and_close(usb_dev_handle* board, Outcome& outcome) {
  if (usb_release_interface(board, board_interface) < 0) {
    outcome.fail("- Unable to release interface");
  }
  std::puts("Close");
  usb_close(board);
}

}  // namespace

int main() {
  // Line by line, so a log shows how far a long transfer has got.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  usb_init();
  usb_find_busses();
  usb_find_devices();
  usb_get_busses();
  std::puts("bus/device idVendor/idProduct");

  Outcome outcome;
  Buffer transfer_buffer = allocate_zeroed(link_test_length);
  if (!transfer_buffer) outcome.fail("- Unable to allocate the 262144-byte transfer buffer");

  usb_dev_handle* board = find_board();
  if (board == nullptr) {
    std::puts("- Unable to find device 04B4/7200");
    return exit_no_board;
  }

  configure(board, outcome);
  test_link(board, std::move(transfer_buffer), outcome);
  read_flash(board, outcome);
  release_and_close(board, outcome);
  return outcome.failed() ? exit_step_failed : exit_success;
}
