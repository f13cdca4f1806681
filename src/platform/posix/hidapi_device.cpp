// The Linux HID backend, on hidapi's hidraw flavour.
#include <hidapi/hidapi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/native/hid_report_length.hpp"
#include "platform/native/native_backends.hpp"

namespace retaillink::platform {
namespace {

constexpr int kReadTimeoutMs = 1000;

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

class HidapiDevice final : public CHIDDevice {
 public:
  ~HidapiDevice() override {
    Close();
    if (initialised_) hid_exit();
  }

  std::uint32_t GetNumHidDevices(std::uint16_t vendorId, std::uint16_t productId) override {
    if (!Init()) return 0;
    std::uint32_t n = 0;
    hid_device_info* list = hid_enumerate(vendorId, productId);
    for (hid_device_info* d = list; d; d = d->next) ++n;
    hid_free_enumeration(list);
    return n;
  }

  std::uint8_t Open(std::uint32_t deviceIndex, std::uint16_t vendorId, std::uint16_t productId,
                    std::uint16_t) override {
    if (!Init()) return kHidFailure;
    Close();
    hid_device_info* list = hid_enumerate(vendorId, productId);
    hid_device_info* d = list;
    for (std::uint32_t i = 0; d && i < deviceIndex; ++i) d = d->next;
    std::uint8_t status = kHidFailure;
    if (d && d->path) {
      // A device whose descriptor gives no input report 1 sends no record
      // the library could read: it is refused, as the Windows backend
      // refuses it. One whose descriptor cannot be read is opened, and read
      // at the device's report length.
      const InputReportInfo input = InputReportOfNode(d->path);
      if (input.wellFormed && !input.length) {
        status = kHidNoInputReport;
      } else if ((handle_ = hid_open_path(d->path)) != nullptr) {
        path_ = d->path;
        inputLength_ = ClampedLength(input.length.value_or(kMinInputReportLength));
        status = kHidSuccess;
      }
    }
    hid_free_enumeration(list);
    return status;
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

 private:
  bool Init() {
    if (!initialised_) initialised_ = hid_init() == 0;
    return initialised_;
  }

  static std::uint16_t ClampedLength(std::uint32_t length) {
    return static_cast<std::uint16_t>(
        std::clamp<std::uint32_t>(length, kMinInputReportLength, kMaxInputReportLength));
  }

  bool initialised_ = false;
  hid_device* handle_ = nullptr;
  std::string path_;                                   // the open device's hidraw node
  std::uint16_t inputLength_ = kMinInputReportLength;  // its input report length
};

}  // namespace

std::unique_ptr<CHIDDevice> MakeNativeHidDevice() { return std::make_unique<HidapiDevice>(); }

}  // namespace retaillink::platform
