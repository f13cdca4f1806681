// What the fuzz programs share: the fuzzer's bytes read as arguments,
// buffers of exactly a given size on the heap (so that AddressSanitizer
// sees where they end), a device that takes every report and keeps the
// file bytes it is sent, a clock that never sleeps, and the check that
// stops the program on a broken rule.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "link/device_link.hpp"

namespace retaillink::fuzzing {

using Bytes = std::vector<std::uint8_t>;

// A broken rule: libFuzzer keeps the input that led to it.
[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition)                                                      \
  do {                                                                             \
    if (!(condition)) ::retaillink::fuzzing::Fail(#condition, __FILE__, __LINE__); \
  } while (0)

// The fuzzer's bytes, taken from the front; past the end every value is 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

  bool empty() const { return bytes_.empty(); }

  std::uint8_t Byte() {
    if (bytes_.empty()) return 0;
    const std::uint8_t b = bytes_.front();
    bytes_ = bytes_.subspan(1);
    return b;
  }
  std::uint16_t U16() {
    const std::uint16_t high = Byte();
    return static_cast<std::uint16_t>(high << 8 | Byte());
  }
  std::int32_t I32() {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u = u << 8 | Byte();
    return static_cast<std::int32_t>(u);
  }
  // At most n bytes.
  std::span<const std::uint8_t> Take(std::size_t n) {
    const auto taken = bytes_.first(std::min(n, bytes_.size()));
    bytes_ = bytes_.subspan(taken.size());
    return taken;
  }
  std::span<const std::uint8_t> Rest() { return Take(bytes_.size()); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Exactly n bytes on the heap: the first bytes of `from`, zeros after.
inline Bytes Exactly(std::span<const std::uint8_t> from, std::size_t n) {
  Bytes b(n, 0);
  std::copy_n(from.begin(), std::min(n, from.size()), b.begin());
  return b;
}

inline bool Equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

inline std::uint32_t LoadBE32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
inline std::uint16_t LoadBE16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// A device that is attached and opens (unless told otherwise), fails every
// read, and takes every output report: it checks the report's form, keeps
// each command report and gathers the payloads of the data reports.
class DeviceSink final : public platform::CHIDDevice {
 public:
  std::uint32_t attached = 1;
  std::uint8_t openStatus = 0;
  bool open = false;
  int deviceCalls = 0;                                           // count, open and close
  std::vector<std::pair<std::uint8_t, std::uint32_t>> commands;  // code, length
  Bytes payload;

  std::uint32_t GetNumHidDevices(std::uint16_t, std::uint16_t) override {
    ++deviceCalls;
    return attached;
  }
  std::uint8_t Open(std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t) override {
    ++deviceCalls;
    if (openStatus == 0) open = true;
    return openStatus;
  }
  bool IsOpened() override { return open; }
  std::uint8_t Close() override {
    ++deviceCalls;
    const bool was = open;
    open = false;
    return was ? 0 : 1;
  }
  std::uint16_t GetInputReportBufferLength() override { return 61; }
  std::uint8_t GetInputReport_Interrupt(std::uint8_t*, std::uint32_t, std::uint16_t,
                                        std::uint32_t*) override {
    return 1;
  }
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* r, std::uint32_t length) override {
    FUZZ_CHECK(length == link::kReportSize);
    if (r[0] == link::kCommandReportId) {
      FUZZ_CHECK(std::all_of(r + 6, r + length, [](std::uint8_t b) { return b == 0; }));
      commands.emplace_back(r[1], LoadBE32(std::span(r, length), 2));
    } else {
      FUZZ_CHECK(r[0] == link::kDataReportId);
      const std::size_t n = r[1];
      FUZZ_CHECK(n >= 1 && n <= link::kMaxPayload);
      FUZZ_CHECK(std::all_of(r + 2 + n, r + length, [](std::uint8_t b) { return b == 0; }));
      payload.insert(payload.end(), r + 2, r + 2 + n);
    }
    return 0;
  }
};

// Never sleeps; counts the sleeps asked for.
class NullClock final : public platform::Clock {
 public:
  std::size_t sleeps = 0;
  void Sleep(std::uint32_t) override { ++sleeps; }
};

class NullPump final : public platform::MessagePump {
 public:
  std::size_t pumps = 0;
  void PumpMessages() override { ++pumps; }
};

}  // namespace retaillink::fuzzing
