// The link trace: one line per link event, appended to a file. Lines are
// gathered in a buffer of a fixed size and handed to the operating system
// when the next line does not fit, before every blocking read, pacing sleep
// and pump point (the traced decorators below see to that), and at Flush,
// which the exports call before they return. So the trace costs the same
// memory whatever the transfer, and a process killed or hung in the middle
// of a call leaves every event up to its last blocking point in the file.
// Every write lands at the file's current end, so a reader may truncate it
// between two calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/native/native_backends.hpp"
#include "platform/seams/clock.hpp"
#include "platform/seams/hid_device.hpp"
#include "platform/seams/message_pump.hpp"

namespace retaillink::platform {

class LinkTrace {
 public:
  // The most text held before it is written. A line is written whole when
  // it fits (every event's line does); a longer one goes in pieces.
  static constexpr std::size_t kPendingLimit = 4096;

  explicit LinkTrace(std::string path);
  explicit LinkTrace(std::unique_ptr<TraceSink> sink);
  ~LinkTrace() { Flush(); }
  LinkTrace(const LinkTrace&) = delete;
  LinkTrace& operator=(const LinkTrace&) = delete;

  void Line(std::string_view word);
  void Line(std::string_view word, std::uint32_t number);
  void Line(std::string_view word, std::span<const std::uint8_t> bytes);
  // Writes the text not yet written.
  void Flush();

 private:
  // Makes room for a line of that length: writes the pending text first
  // when the line would not fit behind it.
  void StartLine(std::size_t length);
  void Put(std::string_view text);
  void PutHex(std::span<const std::uint8_t> bytes);

  std::unique_ptr<TraceSink> sink_;
  std::array<char, kPendingLimit> pending_{};
  std::size_t size_ = 0;
};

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
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer, std::uint32_t length) override;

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
