// The four listeners on any sequence of input reports and failed reads,
// with any input report length the device gives, into buffers of exactly
// the size the header asks the caller for. What each listener returns,
// leaves in the buffer, reads and sends is what a plain reading of the
// record rules gives.
//
// Input: listener byte, input report length (2 bytes), ListenerPOS
// position (2 bytes), a byte the buffer is filled with, then the events:
// a byte with bit 7 set is a failed read; any other byte n is a report of
// the n bytes that follow (zero-padded or cut to the read length).
#include <optional>

#include "fuzz_support.hpp"
#include "support/fakes.hpp"

using namespace retaillink;
using namespace retaillink::fuzzing;

namespace {

enum Listener : std::uint8_t { kUsbCmd, kListener2, kListener3t, kPos };

struct Expected {
  int result = -1;
  Bytes buffer;
  int reads = 0;
  std::optional<Bytes> ack;  // the acknowledgement's four bytes
};

// The record rules, read by read.
Expected PlainListener(Listener kind, std::size_t reportLength, std::size_t position,
                       std::deque<std::optional<Bytes>> events, Bytes buffer) {
  Expected e;
  const auto read = [&](std::uint8_t* into) {
    ++e.reads;
    if (events.empty()) return false;
    std::optional<Bytes> next = std::move(events.front());
    events.pop_front();
    if (!next) return false;
    next->resize(reportLength, 0);
    std::copy(next->begin(), next->end(), into);
    return true;
  };
  const auto follows = [](const std::uint8_t* r) { return r[1] >= 59 && r[60] == 0xF0; };
  const auto finish = [&](int length) {
    e.result = length;
    const std::size_t at = kind == kListener2 ? 11 : kind == kListener3t ? 30 : position;
    if (kind != kUsbCmd) e.ack = Bytes{buffer[2], buffer[3], buffer[at], buffer[at + 1]};
    e.buffer = buffer;
    return e;
  };
  if (!read(buffer.data()) || buffer[0] != 1) {
    e.buffer = buffer;
    return e;
  }
  int length = buffer[1] + 2;
  if (!follows(buffer.data())) return finish(length);
  const int reads = kind == kPos ? 30 : 10;
  std::size_t at = 60;
  for (int r = 0; r < reads; ++r) {
    std::array<std::uint8_t, 100> work{};
    if (!read(work.data())) continue;
    const std::size_t n = std::min<std::size_t>(work[1], 59);
    std::copy_n(work.begin() + 2, n, buffer.begin() + static_cast<std::ptrdiff_t>(at));
    length += static_cast<int>(n);
    if (kind != kPos || !follows(work.data())) return finish(length);
    at += n - 1;
  }
  e.buffer = buffer;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const auto kind = static_cast<Listener>(in.Byte() % 4);
  const std::uint16_t inputLength = in.U16();
  const std::size_t bufferSize =
      kind == kPos ? link::kListenerPOSBufferSize : link::kListenerBufferSize;
  const std::size_t position = in.U16() % (bufferSize - 1);
  const Bytes start(bufferSize, in.Byte());
  std::deque<std::optional<Bytes>> events;
  while (!in.empty()) {
    const std::uint8_t n = in.Byte();
    if (n & 0x80) {
      events.emplace_back(std::nullopt);
    } else {
      const auto report = in.Take(n);
      events.emplace_back(Bytes(report.begin(), report.end()));
    }
  }
  const std::size_t reportLength = std::clamp<std::size_t>(inputLength, 61, 100);
  const Expected expected = PlainListener(kind, reportLength, position, events, start);

  testing::ScriptedDevice device;
  device.inputLength = inputLength;
  device.inputs = events;
  testing::RecordingClock clock;
  Bytes buffer = start;
  int result = -1;
  switch (kind) {
    case kUsbCmd: result = link::ListenerUSBCMD(device, buffer.data()); break;
    case kListener2: result = link::Listener2(device, clock, buffer.data()); break;
    case kListener3t: result = link::Listener3t(device, buffer.data()); break;
    case kPos:
      result = link::ListenerPOS(device, buffer.data(), static_cast<std::int32_t>(position));
      break;
  }
  FUZZ_CHECK(result == expected.result);
  FUZZ_CHECK(buffer == expected.buffer);
  FUZZ_CHECK(device.readsAttempted == expected.reads);
  FUZZ_CHECK(std::all_of(device.readSizes.begin(), device.readSizes.end(),
                         [&](std::uint32_t s) { return s == reportLength; }));
  if (expected.ack) {
    const link::Report ack = link::DataReport(*expected.ack);
    FUZZ_CHECK(device.sent.size() == 1 && Equal(device.sent[0], ack));
  } else {
    FUZZ_CHECK(device.sent.empty());
  }
  FUZZ_CHECK(clock.sleeps.size() == (kind == kListener2 && result >= 0 ? 1u : 0u));
  return 0;
}
