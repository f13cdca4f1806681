// The Linux HID backend, on hidapi's hidraw flavour.
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/native/hid_report_length.hpp"
#include "platform/native/native_backends.hpp"

namespace retaillink::platform {
namespace {

constexpr int kReadTimeoutMs = 1000;

// hidapi keeps process-wide state (whether it is initialised, the text of
// its last error) that it does not guard itself. Every call that touches it
// (initialising and leaving, enumerating, opening) holds this lock, so
// devices opened by two threads never race on it; reads and writes on
// opened devices touch only their own device and need no lock. hidapi is
// left when the last backend object that initialised it goes.
class HidapiUse {
 public:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  // With Lock() held.
  bool Acquire() {
    if (acquired_) return true;
    if (Users() == 0 && hid_init() != 0) return false;
    ++Users();
    acquired_ = true;
    return true;
  }
  ~HidapiUse() {
    if (!acquired_) return;
    const std::lock_guard<std::mutex> held(Lock());
    if (--Users() == 0) hid_exit();
  }

 private:
  static int& Users() {
    static int users = 0;
    return users;
  }
  bool acquired_ = false;
};

// hidapi gives its strings as wide characters (UTF-32 on Linux).
std::string Utf8(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  for (; *text; ++text) {
    auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(*text));
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// 0 when the node opens for reading and writing now, else open(2)'s errno.
// Nothing is read or written, and a hidraw node sends nothing to the device
// for an open.
int OpenErrorOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

std::string SystemWords(int error) { return std::generic_category().message(error); }

// What the report descriptor of the device behind a hidraw node (hidapi's
// path is the node, /dev/hidrawN) says of its input report 1, from the
// descriptor that the kernel shows in sysfs; reading it opens nothing on the
// device. Not well formed when the path is no hidraw node or the descriptor
// cannot be read or understood.
InputReportInfo InputReportOfNode(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string node = slash == std::string::npos ? path : path.substr(slash + 1);
  if (node.rfind("hidraw", 0) != 0) return {};
  std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
  if (!in) return {};
  const std::vector<std::uint8_t> descriptor((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return DescribeInputReport(descriptor, kInputReportId);
}

// The device with the library's ids at the given place: the index-th of the
// enumeration, or the one at a path.
class HidapiDevice final : public BoundHidDevice {
 public:
  HidapiDevice() = default;
  explicit HidapiDevice(std::string path) : boundPath_(std::move(path)) {}
  ~HidapiDevice() override { Close(); }

  std::uint32_t GetNumHidDevices(std::uint16_t vendorId, std::uint16_t productId) override {
    const std::lock_guard<std::mutex> held(HidapiUse::Lock());
    if (!use_.Acquire()) return 0;
    std::uint32_t n = 0;
    hid_device_info* list = hid_enumerate(vendorId, productId);
    for (hid_device_info* d = list; d; d = d->next) {
      if (!boundPath_ || (d->path && *boundPath_ == d->path)) ++n;
    }
    hid_free_enumeration(list);
    return n;
  }

  std::uint8_t Open(std::uint32_t deviceIndex, std::uint16_t vendorId, std::uint16_t productId,
                    std::uint16_t) override {
    Close();
    const std::lock_guard<std::mutex> held(HidapiUse::Lock());
    openFailure_.clear();
    if (!use_.Acquire()) {
      openFailure_ = "the system's HID library could not be initialised";
      return kHidFailure;
    }
    std::string path;
    if (boundPath_) {
      path = *boundPath_;
    } else {
      hid_device_info* list = hid_enumerate(vendorId, productId);
      hid_device_info* d = list;
      for (std::uint32_t i = 0; d && i < deviceIndex; ++i) d = d->next;
      if (d && d->path) path = d->path;
      hid_free_enumeration(list);
    }
    if (path.empty()) {
      openFailure_ = "no device with the library's ids to open";
      return kHidFailure;
    }
    // A device whose descriptor gives no input report 1 sends no record the
    // library could read: it is refused, as the Windows backend refuses it.
    // One whose descriptor cannot be read is opened, and read at the
    // device's report length.
    const InputReportInfo input = InputReportOfNode(path);
    if (input.wellFormed && !input.length) {
      openFailure_ = path +
                     ": its report descriptor gives no input report 1, in which the "
                     "device sends its records";
      return kHidNoInputReport;
    }
    handle_ = hid_open_path(path.c_str());
    if (!handle_) {
      const int error = OpenErrorOf(path);
      openFailure_ =
          path + ": " +
          (error != 0 ? SystemWords(error) : std::string("the HID library cannot use it"));
      return kHidFailure;
    }
    path_ = path;
    inputLength_ = ClampedLength(input.length.value_or(kMinInputReportLength));
    return kHidSuccess;
  }

  bool IsOpened() override { return handle_ != nullptr; }

  std::uint8_t Close() override {
    if (!handle_) return kHidFailure;
    hid_close(handle_);
    handle_ = nullptr;
    path_.clear();
    inputLength_ = kMinInputReportLength;
    return kHidSuccess;
  }

  // The device's own input report length, as the Windows backend takes it
  // from the device's capabilities: hidraw hands over whole reports, cut to
  // the buffer, so a shorter buffer would drop bytes without a sign. Read
  // from the descriptor at the open. When the descriptor cannot be read (the
  // node went away, sysfs is not mounted), the readers get 61, the length of
  // the device's reports.
  std::uint16_t GetInputReportBufferLength() override {
    return handle_ ? inputLength_ : kMinInputReportLength;
  }

  std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t bufferSize,
                                        std::uint16_t, std::uint32_t* bytesReturned) override {
    if (bytesReturned) *bytesReturned = 0;
    if (!handle_ || bufferSize == 0) return kHidFailure;
    std::memset(buffer, 0, bufferSize);
    // hidraw hands numbered reports over with their report id in byte 0.
    const int n = hid_read_timeout(handle_, buffer, bufferSize, kReadTimeoutMs);
    if (n <= 0) return kHidFailure;
    if (bytesReturned) *bytesReturned = static_cast<std::uint32_t>(n);
    return kHidSuccess;
  }

  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                         std::uint32_t length) override {
    if (!handle_) return kHidFailure;
    return hid_write(handle_, buffer, length) == static_cast<int>(length) ? kHidSuccess
                                                                          : kHidFailure;
  }

  std::string OpenFailure() const override { return openFailure_; }

 private:
  static std::uint16_t ClampedLength(std::uint32_t length) {
    return static_cast<std::uint16_t>(
        std::clamp<std::uint32_t>(length, kMinInputReportLength, kMaxInputReportLength));
  }

  HidapiUse use_;
  std::optional<std::string> boundPath_;  // the one path this object opens, when bound
  hid_device* handle_ = nullptr;
  std::string path_;                                   // the open device's hidraw node
  std::uint16_t inputLength_ = kMinInputReportLength;  // its input report length
  std::string openFailure_;
};

}  // namespace

std::unique_ptr<CHIDDevice> MakeNativeHidDevice() { return std::make_unique<HidapiDevice>(); }

std::unique_ptr<BoundHidDevice> MakeNativeHidDeviceAt(std::string path) {
  return std::make_unique<HidapiDevice>(std::move(path));
}

std::vector<HidDeviceEntry> ListNativeHidDevices(bool probe) {
  std::vector<HidDeviceEntry> devices;
  HidapiUse use;
  const std::lock_guard<std::mutex> held(HidapiUse::Lock());
  if (!use.Acquire()) return devices;
  hid_device_info* list = hid_enumerate(kVendorId, kProductId);
  for (hid_device_info* i = list; i; i = i->next) {
    HidDeviceEntry d;
    d.path = i->path ? i->path : "";
    d.vendorId = i->vendor_id;
    d.productId = i->product_id;
    d.serial = Utf8(i->serial_number);
    d.manufacturer = Utf8(i->manufacturer_string);
    d.product = Utf8(i->product_string);
    d.interfaceNumber = i->interface_number;
    if (probe) {
      d.openError = OpenErrorOf(d.path);
      if (d.openError != 0) d.openFailure = SystemWords(d.openError);
    }
    devices.push_back(std::move(d));
  }
  hid_free_enumeration(list);
  return devices;
}

}  // namespace retaillink::platform
