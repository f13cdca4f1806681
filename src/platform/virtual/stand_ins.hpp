// Backends that stand in for the real ones where nothing may wait or no
// device is to be reached: a clock that never waits, a device that is never
// attached.
#pragma once

#include <cstdint>

#include "platform/seams/clock.hpp"
#include "platform/seams/hid_device.hpp"

namespace retaillink::platform {

// Never waits; the sleeps are only seen in the trace.
class VirtualClock final : public Clock {
 public:
  void Sleep(std::uint32_t milliseconds) override;
};

// Count 0, every open and read fails, every write reaches nothing.
class AbsentDevice final : public CHIDDevice {
 public:
  std::uint32_t GetNumHidDevices(std::uint16_t vendorId, std::uint16_t productId) override;
  std::uint8_t Open(std::uint32_t deviceIndex, std::uint16_t vendorId, std::uint16_t productId,
                    std::uint16_t numInputBuffers) override;
  bool IsOpened() override;
  std::uint8_t Close() override;
  std::uint16_t GetInputReportBufferLength() override;
  std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t bufferSize,
                                        std::uint16_t numReports,
                                        std::uint32_t* bytesReturned) override;
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer, std::uint32_t length) override;
};

}  // namespace retaillink::platform
