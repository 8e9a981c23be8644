/*
 * Answers the usbfs requests of a client program from inside the test process. Each added device
 * becomes an EmulatedDevice, which attaches an ioctl handler and a generated device record to the
 * testbed. Requests reach handle(), which answers connection info itself and passes others to the
 * BoardDevice if there is one. A bulk transfer takes two requests: submit() gets the board's
 * answer and queues the URB for that client, and reap() later returns the oldest one. When the
 * interface is released, EmulatedUsb counts the descriptors that child processes still hold on the
 * other devices' nodes.
 */
#include "emulated_usb.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>  // before the usbfs header, which uses its macros
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace usblink_test {

namespace fs = std::filesystem;

namespace {

std::string upper_hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    // High nibble first, so 0x4B becomes "4B".
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

// Pads with zeros as the usbfs node names do: 7 becomes "007".
std::string three_digits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

// USBLINK_TEST_TRACE=1 lists every ioctl on stderr.
bool tracing() {
  // Read once, at the first call; the variable only has to exist, its value is not looked at.
  static const bool on = std::getenv("USBLINK_TEST_TRACE") != nullptr;
  return on;
}

// usbfs answers: a non-negative result, or -errno.
void finish(UMockdevIoctlClient* client, long result) {
  if (result < 0) {
    // The client receives result and errno separately: -EPIPE becomes a result of -1 with errno
    // EPIPE.
    umockdev_ioctl_client_complete(client, -1, static_cast<int>(-result));
  } else {
    umockdev_ioctl_client_complete(client, result, 0);
  }
}

// Follows the pointer stored at `offset` inside `data` and gives access to `length` bytes of
// client memory behind it. The caller owns the returned reference and must unref it; null means
// the failure has already been printed.
UMockdevIoctlData* resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length) {
  GError* error = nullptr;
  UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
  if (resolved == nullptr) {
    std::fprintf(stderr, "emulated usb: cannot reach client memory: %s\n", error->message);
    g_error_free(error);
  }
  return resolved;
}

// The ioctl argument is itself a pointer, so it is resolved at offset 0.
UMockdevIoctlData* resolve_arg(UMockdevIoctlClient* client, std::size_t length) {
  return resolve(umockdev_ioctl_client_get_arg(client), 0, length);
}

long unsigned_arg(UMockdevIoctlClient* client) {
  UMockdevIoctlData* data = resolve_arg(client, sizeof(unsigned));
  if (data == nullptr) return -1;
  // The value is copied out before the reference that keeps the memory alive is dropped.
  const unsigned value = *reinterpret_cast<const unsigned*>(data->data);
  g_object_unref(data);
  return value;
}

// A URB between submit and reap. The board answers at submit time (libusb
// 0.1 sees a failure only when the submit fails); IN data is copied into the
// client's buffer when the URB is reaped.
struct PendingUrb {
  // Both references belong to the queue entry. PendingUrb has no destructor, so whoever removes an
  // entry has to unref them.
  UMockdevIoctlData* urb;
  UMockdevIoctlData* buffer;
  std::vector<std::uint8_t> in_data;
  // Not negative once queued, because submit() reports failures at once and does not queue them.
  int actual_length;
};

struct UrbQueue {
  std::deque<PendingUrb> urbs;
  // Releases what a client submitted but never reaped.
  ~UrbQueue() {
    for (PendingUrb& pending : urbs) {
      g_object_unref(pending.buffer);
      g_object_unref(pending.urb);
    }
  }
};

// libusb opens a node more than once, so URBs are queued per open client.
UrbQueue& queue_of(UMockdevIoctlClient* client) {
  static const char key[] = "urb-queue";
  auto* queue = static_cast<UrbQueue*>(g_object_get_data(G_OBJECT(client), key));
  if (queue == nullptr) {
    queue = new UrbQueue;
    // Ties the queue to the client object: GLib calls the deleter when that object goes away, so
    // nothing else may delete the queue.
    g_object_set_data_full(G_OBJECT(client), key, queue,
                           [](gpointer p) { delete static_cast<UrbQueue*>(p); });
  }
  return *queue;
}

std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    // The kernel lists children per thread that started them, so every task of this process is
    // read. Grandchildren are not included.
    std::ifstream list(task.path() / "children");
    for (pid_t pid; list >> pid;) children.push_back(pid);
  }
  return children;
}

// How many descriptors of the child processes refer to one of `files`.
int open_descriptors_on(const std::vector<fs::path>& files) {
  int count = 0;
  for (pid_t pid : child_processes()) {
    std::error_code error;
    // With the error code, a process that has already ended yields an empty loop here instead of
    // an exception.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      const fs::path target = fs::read_symlink(fd.path(), error);
      // A descriptor closed between the listing and the reading of its link sets `error` and is
      // not counted.
      for (const fs::path& file : files) count += !error && target == file;
    }
  }
  return count;
}

}  // namespace

class EmulatedDevice {
 public:
  EmulatedDevice(const EmulatedDeviceSetup& setup, const std::string& root, std::function<void()> on_release)
      : setup_(setup),
        node_("/dev/bus/usb/" + three_digits(setup.bus) + "/" + three_digits(setup.address)),
        file_(root + node_),
        on_release_(std::move(on_release)),
        handler_(umockdev_ioctl_base_new()) {
    // Both signals carry a raw pointer to this object, so it must not move; EmulatedUsb therefore
    // keeps devices behind unique_ptr.
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(on_ioctl), this);
    g_signal_connect(handler_, "client-connected", G_CALLBACK(on_connected), this);
  }
  ~EmulatedDevice() { g_object_unref(handler_); }

  // The handler goes first: the node must be emulated from its creation on.
  void attach(UMockdevTestbed* testbed) const {
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, node_.c_str(), handler_, &error)) {
      throw std::runtime_error(std::string("cannot attach ioctl handler: ") + error->message);
    }
    if (!umockdev_testbed_add_from_string(testbed, record().c_str(), &error)) {
      throw std::runtime_error(std::string("cannot add device: ") + error->message);
    }
  }

  bool at(int bus, int address) const { return setup_.bus == bus && setup_.address == address; }
  bool is_board() const { return setup_.board != nullptr; }
  int opens() const { return opens_; }
  const fs::path& file() const { return file_; }

 private:
  std::string record() const {
    const std::string hex = upper_hex(descriptor_bytes(setup_.descriptors));
    const std::string bus = std::to_string(setup_.bus);
    const std::string address = std::to_string(setup_.address);
    // umockdev's text format. Bus 1, address 4 gives the path .../usb1/1-4 and the node
    // bus/usb/001/004. The node contents (N) and the descriptors attribute (H) carry the same
    // bytes. In the A lines the escaped \n belongs to the value and the real newline ends the
    // record line.
    return "P: /devices/pci0000:00/0000:00:14.0/usb" + bus + "/" + bus + "-" + address + "\n" +
           "N: " + node_.substr(std::string("/dev/").size()) + "=" + hex + "\n" +
           "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n" + "E: BUSNUM=" + three_digits(setup_.bus) + "\n" +
           "E: DEVNUM=" + three_digits(setup_.address) + "\n" + "E: DEVNAME=" + node_ + "\n" +
           "A: busnum=" + bus + "\\n\n" + "A: devnum=" + address + "\\n\n" +
           "A: speed=480\\n\nA: bConfigurationValue=1\\n\n" + "H: descriptors=" + hex + "\n";
  }

  static void on_connected(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer self) {
    // Counts connections, not programs: a client that opens the node twice adds two.
    ++static_cast<EmulatedDevice*>(self)->opens_;
  }

  static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<EmulatedDevice*>(self)->handle(client);
  }

  gboolean handle(UMockdevIoctlClient* client) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    if (tracing()) std::fprintf(stderr, "%s ioctl %lx\n", node_.c_str(), request);
    switch (request) {
      case USBDEVFS_CONNECTINFO:
        return connect_info(client);
      case USBDEVFS_IOCTL:
        // libusb's hub query, its last look at a device while enumerating.
        // Removing the node now makes every later open fail.
        if (setup_.refuse_open) ::unlink(file_.c_str());
        return FALSE;
      default:
        // Devices without a board leave the request unhandled, as FALSE tells umockdev.
        return setup_.board != nullptr && handle_board_request(client, request, *setup_.board);
    }
  }

  gboolean handle_board_request(UMockdevIoctlClient* client, gulong request, BoardDevice& board) {
    switch (request) {
      case USBDEVFS_SETCONFIGURATION:
        finish(client, board.set_configuration(static_cast<unsigned>(unsigned_arg(client))));
        return TRUE;
      case USBDEVFS_CLAIMINTERFACE:
        finish(client, board.claim_interface(static_cast<unsigned>(unsigned_arg(client))));
        return TRUE;
      case USBDEVFS_RELEASEINTERFACE:
        // Must come before finish(): once answered, the client goes on and may close the very
        // handles being counted.
        on_release_();
        finish(client, board.release_interface(static_cast<unsigned>(unsigned_arg(client))));
        return TRUE;
      case USBDEVFS_CONTROL:
        finish(client, -EPIPE);  // the board answers no control requests
        return TRUE;
      case USBDEVFS_SUBMITURB:
        return submit(client, board);
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY:
        return reap(client);
      case USBDEVFS_DISCARDURB:
        // The transfer already took place at submit, so nothing is undone; the URB stays queued
        // and can still be reaped.
        finish(client, queue_of(client).urbs.empty() ? -EINVAL : 0);
        return TRUE;
      default:
        return FALSE;
    }
  }

  gboolean connect_info(UMockdevIoctlClient* client) {
    UMockdevIoctlData* data = resolve_arg(client, sizeof(usbdevfs_connectinfo));
    if (data == nullptr) return FALSE;
    auto* info = reinterpret_cast<usbdevfs_connectinfo*>(data->data);
    // The structure is filled in before finish() answers the request, and unreferenced only
    // afterwards.
    info->devnum = static_cast<unsigned>(setup_.address);
    info->slow = 0;
    finish(client, 0);
    g_object_unref(data);
    return TRUE;
  }

  gboolean submit(UMockdevIoctlClient* client, BoardDevice& board) {
    UMockdevIoctlData* urb_data = resolve_arg(client, sizeof(usbdevfs_urb));
    if (urb_data == nullptr) return FALSE;
    const auto* urb = reinterpret_cast<const usbdevfs_urb*>(urb_data->data);
    // A negative length has to be refused before the cast below, which would turn it into a huge
    // size.
    if (urb->type != USBDEVFS_URB_TYPE_BULK || urb->buffer_length < 0) {
      finish(client, -EINVAL);
      g_object_unref(urb_data);
      return TRUE;
    }
    const auto length = static_cast<std::size_t>(urb->buffer_length);
    // The URB holds only the address of the data, so a second resolve follows its `buffer` member.
    UMockdevIoctlData* buffer = resolve(urb_data, G_STRUCT_OFFSET(usbdevfs_urb, buffer), length);
    if (buffer == nullptr) {
      g_object_unref(urb_data);
      return FALSE;
    }
    PendingUrb pending{urb_data, buffer, {}, 0};
    // Bit 0x80 of the endpoint address gives the direction: 0x82 goes to send(), 0x01 to
    // receive().
    if ((urb->endpoint & 0x80) != 0) {
      pending.in_data.resize(length);
      pending.actual_length = board.send(urb->endpoint, pending.in_data.data(), length);
    } else {
      pending.actual_length = board.receive(urb->endpoint, buffer->data, length);
    }
    // A stall is reported by the submit itself. Nothing was queued, so both references are dropped
    // here.
    if (pending.actual_length < 0) {
      finish(client, pending.actual_length);
      g_object_unref(buffer);
      g_object_unref(urb_data);
      return TRUE;
    }
    // From here on the queue owns urb_data and buffer.
    queue_of(client).urbs.push_back(std::move(pending));
    finish(client, 0);
    return TRUE;
  }

  gboolean reap(UMockdevIoctlClient* client) {
    UrbQueue& queue = queue_of(client);
    if (queue.urbs.empty()) {
      // Both reap requests get this answer on an empty queue, so even the blocking form does not
      // wait.
      finish(client, -EAGAIN);
      return TRUE;
    }
    // Resolved before the entry is taken out, so a failure leaves the URB in the queue.
    UMockdevIoctlData* target = resolve_arg(client, sizeof(gpointer));
    if (target == nullptr) return FALSE;
    PendingUrb pending = std::move(queue.urbs.front());
    queue.urbs.pop_front();
    auto* urb = reinterpret_cast<usbdevfs_urb*>(pending.urb->data);
    // Only bytes really sent are copied: 1000 received for a 16384-byte request copies 1000. For
    // OUT transfers in_data is empty and nothing is copied.
    std::copy_n(pending.in_data.begin(), std::min<std::size_t>(pending.in_data.size(), pending.actual_length),
                pending.buffer->data);
    urb->status = 0;
    urb->actual_length = pending.actual_length;
    // Hands back the address of the client's own URB, by which it recognises the finished
    // transfer.
    umockdev_ioctl_data_set_ptr(target, 0, pending.urb);
    finish(client, 0);
    g_object_unref(target);
    g_object_unref(pending.buffer);
    g_object_unref(pending.urb);
    return TRUE;
  }

  EmulatedDeviceSetup setup_;
  std::string node_;
  // The node's real path below the testbed root, needed for unlink and for comparing with /proc
  // links; node_ is the path the client uses.
  fs::path file_;
  std::function<void()> on_release_;
  UMockdevIoctlBase* handler_;
  std::atomic<int> opens_{0};
};

EmulatedUsb::EmulatedUsb() : testbed_(umockdev_testbed_new()) {
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  root_ = root;
  // The getter returns an allocated string, which is freed once root_ has its copy.
  g_free(root);
}

// The body runs before the members are destroyed, so this reference to the testbed is dropped
// while the devices still exist.
EmulatedUsb::~EmulatedUsb() { g_object_unref(testbed_); }

void EmulatedUsb::add_device(const EmulatedDeviceSetup& setup) {
  auto device = std::make_unique<EmulatedDevice>(setup, root_, [this] { note_release(); });
  // Attached before it is stored: if attach() throws, the device is destroyed and never listed.
  device->attach(testbed_);
  devices_.push_back(std::move(device));
}

// Runs while the client waits for its release request to be answered.
void EmulatedUsb::note_release() {
  std::vector<fs::path> others;
  for (const auto& device : devices_) {
    if (!device->is_board()) others.push_back(device->file());
  }
  // A later release overwrites the count; 0 means that every other node was closed.
  others_open_at_release_ = open_descriptors_on(others);
}

int EmulatedUsb::opens(int bus, int address) const {
  for (const auto& device : devices_) {
    if (device->at(bus, address)) return device->opens();
  }
  // Throws rather than returning 0, so a wrong address in a test cannot pass for a device that was
  // never opened.
  throw std::out_of_range("no emulated device at that address");
}

}  // namespace usblink_test
