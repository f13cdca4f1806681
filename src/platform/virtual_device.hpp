// The virtual device: a device whose whole state lives in a folder, so the
// library runs without hardware. The folder is read at every event, so a
// test may change its files between two calls.
//
//   attached       decimal count of attached devices (default 1)
//   open-status    decimal status byte that Open returns (default 0)
//   input-length   decimal input report length, 61 to 100 (default 61)
//   input          one input report per line in hex; "fail" fails that read;
//                  each read takes and removes the first line
//   received/      NNNN-cCC.bin: the data the device was sent after each
//                  command report that announced a length
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid_device.hpp"

namespace retaillink::platform {

class VirtualDevice final : public CHIDDevice {
 public:
  explicit VirtualDevice(std::string folder);

  std::uint32_t GetNumHidDevices(std::uint16_t vendorId, std::uint16_t productId) override;
  std::uint8_t Open(std::uint32_t deviceIndex, std::uint16_t vendorId, std::uint16_t productId,
                    std::uint16_t numInputBuffers) override;
  bool IsOpened() override { return open_; }
  std::uint8_t Close() override;
  std::uint16_t GetInputReportBufferLength() override;
  std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t bufferSize,
                                        std::uint16_t numReports,
                                        std::uint32_t* bytesReturned) override;
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                         std::uint32_t length) override;

 private:
  std::string FilePath(const char* name) const;
  long ReadNumber(const char* name, long fallback) const;
  bool TakeInputLine(std::string& line);
  void OnCommandReport(const std::uint8_t* report);
  void OnDataReport(const std::uint8_t* report);
  void EndCollection();
  std::string NextReceivedName();

  std::string folder_;
  bool open_ = false;

  // The file being collected after a command report with a length.
  bool collecting_ = false;
  std::vector<std::uint8_t> command_;  // the report that opened it
  std::uint32_t expected_ = 0;
  std::uint32_t collected_ = 0;
  std::string receivedPath_;  // empty until its first byte arrives
};

}  // namespace retaillink::platform
