// The link trace: one line per link event, appended to a file. Lines are
// kept in memory and appended when Flush is called, which the exports do
// before they return; the file is opened for each flush, so a reader may
// truncate it between two calls.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/hid_device.hpp"
#include "platform/message_pump.hpp"

namespace retaillink::platform {

class LinkTrace {
 public:
  explicit LinkTrace(std::string path) : path_(std::move(path)) {}
  ~LinkTrace() { Flush(); }
  LinkTrace(const LinkTrace&) = delete;
  LinkTrace& operator=(const LinkTrace&) = delete;

  void Line(std::string_view word);
  void Line(std::string_view word, std::uint32_t number);
  void Line(std::string_view word, std::span<const std::uint8_t> bytes);
  void Flush();

 private:
  std::string path_;
  std::string pending_;
};

// Lower-case hexadecimal, two digits a byte, no blanks.
void AppendHex(std::string& out, std::span<const std::uint8_t> bytes);

class TracedDevice final : public CHIDDevice {
 public:
  TracedDevice(CHIDDevice& inner, LinkTrace& trace) : inner_(inner), trace_(trace) {}

  std::uint32_t GetNumHidDevices(std::uint16_t vendorId, std::uint16_t productId) override;
  std::uint8_t Open(std::uint32_t deviceIndex, std::uint16_t vendorId, std::uint16_t productId,
                    std::uint16_t numInputBuffers) override;
  bool IsOpened() override { return inner_.IsOpened(); }
  std::uint8_t Close() override;
  std::uint16_t GetInputReportBufferLength() override {
    return inner_.GetInputReportBufferLength();
  }
  std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t bufferSize,
                                        std::uint16_t numReports,
                                        std::uint32_t* bytesReturned) override;
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                         std::uint32_t length) override;

 private:
  CHIDDevice& inner_;
  LinkTrace& trace_;
};

class TracedClock final : public Clock {
 public:
  TracedClock(Clock& inner, LinkTrace& trace) : inner_(inner), trace_(trace) {}
  void Sleep(std::uint32_t milliseconds) override;

 private:
  Clock& inner_;
  LinkTrace& trace_;
};

class TracedPump final : public MessagePump {
 public:
  TracedPump(MessagePump& inner, LinkTrace& trace) : inner_(inner), trace_(trace) {}
  void PumpMessages() override;

 private:
  MessagePump& inner_;
  LinkTrace& trace_;
};

}  // namespace retaillink::platform
