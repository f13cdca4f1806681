// Test doubles for the seams: a scripted device that records every report,
// a clock that records every sleep and never sleeps, a counting pump.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/device_link.hpp"

namespace retaillink::testing {

using Bytes = std::vector<std::uint8_t>;

class ScriptedDevice final : public platform::CHIDDevice {
 public:
  std::uint32_t attached = 1;
  std::uint8_t openStatus = 0;
  std::uint16_t inputLength = 61;
  bool open = false;

  // Each read takes the next entry; nullopt is a failed read. When the
  // script is empty, reads fail.
  std::deque<std::optional<Bytes>> inputs;
  int readsAttempted = 0;
  // The buffer size passed to every read, in order.
  std::vector<std::uint32_t> readSizes;
  // Reports sent and taken, in order.
  std::vector<Bytes> sent;
  // How many more reports the device takes; none: no limit. Those it
  // refuses go to `refused`, not to `sent`.
  std::optional<std::size_t> takes;
  std::vector<Bytes> refused;
  // Every call, in order, for sequences that matter ("count", "open", ...).
  std::vector<std::string> calls;

  void QueueInput(Bytes report) { inputs.emplace_back(std::move(report)); }
  void QueueFailure() { inputs.emplace_back(std::nullopt); }

  std::uint32_t GetNumHidDevices(std::uint16_t vid, std::uint16_t pid) override {
    calls.push_back("count");
    return vid == link::kVendorId && pid == link::kProductId ? attached : 0;
  }
  std::uint8_t Open(std::uint32_t index, std::uint16_t vid, std::uint16_t pid,
                    std::uint16_t) override {
    calls.push_back("open " + std::to_string(index) + " " + std::to_string(vid) + " " +
                    std::to_string(pid));
    if (openStatus == 0) open = true;
    return openStatus;
  }
  bool IsOpened() override { return open; }
  std::uint8_t Close() override {
    calls.push_back("close");
    const bool wasOpen = open;
    open = false;
    return wasOpen ? 0 : 1;
  }
  std::uint16_t GetInputReportBufferLength() override { return inputLength; }
  std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t size, std::uint16_t,
                                        std::uint32_t* got) override {
    ++readsAttempted;
    readSizes.push_back(size);
    if (got) *got = 0;
    if (inputs.empty()) return 1;
    std::optional<Bytes> next = std::move(inputs.front());
    inputs.pop_front();
    if (!next) return 1;
    next->resize(size, 0);
    std::copy(next->begin(), next->end(), buffer);
    if (got) *got = size;
    return 0;
  }
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                         std::uint32_t length) override {
    if (takes && *takes == 0) {
      refused.emplace_back(buffer, buffer + length);
      return 1;
    }
    if (takes) --*takes;
    sent.emplace_back(buffer, buffer + length);
    return 0;
  }
};

class RecordingClock final : public platform::Clock {
 public:
  std::vector<std::uint32_t> sleeps;
  // Called at every sleep, for tests that check what happened before it.
  std::function<void(std::uint32_t)> onSleep;
  void Sleep(std::uint32_t ms) override {
    sleeps.push_back(ms);
    if (onSleep) onSleep(ms);
  }
};

class CountingPump final : public platform::MessagePump {
 public:
  int pumps = 0;
  void PumpMessages() override { ++pumps; }
};

// A 61-byte report from its leading bytes, zero-padded.
inline Bytes Report61(std::initializer_list<std::uint8_t> head) {
  Bytes r(head);
  r.resize(61, 0);
  return r;
}

}  // namespace retaillink::testing
