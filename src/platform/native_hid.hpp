// The platform's real HID backend, and a device that is never attached.
#pragma once

#include <memory>

#include "platform/hid_device.hpp"

namespace retaillink::platform {

// Builds the backend object; it does no I/O until it is asked to.
std::unique_ptr<CHIDDevice> MakeNativeHidDevice();

// Count 0, every open and read fails, every write reaches nothing.
class AbsentDevice final : public CHIDDevice {
 public:
  std::uint32_t GetNumHidDevices(std::uint16_t, std::uint16_t) override { return 0; }
  std::uint8_t Open(std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t) override {
    return kHidFailure;
  }
  bool IsOpened() override { return false; }
  std::uint8_t Close() override { return kHidFailure; }
  std::uint16_t GetInputReportBufferLength() override { return kMinInputReportLength; }
  std::uint8_t GetInputReport_Interrupt(std::uint8_t*, std::uint32_t, std::uint16_t,
                                        std::uint32_t* bytesReturned) override {
    if (bytesReturned) *bytesReturned = 0;
    return kHidFailure;
  }
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t*, std::uint32_t) override {
    return kHidFailure;
  }
};

}  // namespace retaillink::platform
