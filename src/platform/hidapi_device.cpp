// The Linux HID backend, on hidapi's hidraw flavour.
#include <hidapi/hidapi.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/native_hid.hpp"

namespace retaillink::platform {
namespace {

constexpr int kReadTimeoutMs = 1000;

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
    if (d && d->path) handle_ = hid_open_path(d->path);
    hid_free_enumeration(list);
    return handle_ ? kHidSuccess : kHidFailure;
  }

  bool IsOpened() override { return handle_ != nullptr; }

  std::uint8_t Close() override {
    if (!handle_) return kHidFailure;
    hid_close(handle_);
    handle_ = nullptr;
    return kHidSuccess;
  }

  std::uint16_t GetInputReportBufferLength() override { return kMinInputReportLength; }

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

  bool initialised_ = false;
  hid_device* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<CHIDDevice> MakeNativeHidDevice() { return std::make_unique<HidapiDevice>(); }

}  // namespace retaillink::platform
