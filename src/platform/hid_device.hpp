// The device seam: what the library asks of a HID device object.
#pragma once

#include <cstdint>

namespace retaillink::platform {

// Status bytes: 0 means success; any other value means the operation failed.
inline constexpr std::uint8_t kHidSuccess = 0;
inline constexpr std::uint8_t kHidFailure = 1;

class CHIDDevice {
 public:
  virtual ~CHIDDevice() = default;

  // Number of attached devices carrying these vendor and product ids.
  virtual std::uint32_t GetNumHidDevices(std::uint16_t vendorId, std::uint16_t productId) = 0;

  // Opens the device with this index among those counted; 0 = opened.
  virtual std::uint8_t Open(std::uint32_t deviceIndex, std::uint16_t vendorId,
                            std::uint16_t productId, std::uint16_t numInputBuffers) = 0;
  virtual bool IsOpened() = 0;
  // 0 when the device was open and is now closed.
  virtual std::uint8_t Close() = 0;

  // Length of one input report, 61 to 100 bytes.
  virtual std::uint16_t GetInputReportBufferLength() = 0;

  // Reads one input report into buffer (bufferSize bytes at most); 0 = read.
  virtual std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t bufferSize,
                                                std::uint16_t numReports,
                                                std::uint32_t* bytesReturned) = 0;

  // Sends one output report; the status is not examined by the library.
  virtual std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                                 std::uint32_t length) = 0;
};

}  // namespace retaillink::platform
