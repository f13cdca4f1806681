#include "platform/trace/link_trace.hpp"

#include <algorithm>
#include <charconv>

namespace retaillink::platform {

LinkTrace::LinkTrace(std::string path) : LinkTrace(MakeNativeTraceFile(std::move(path))) {}

LinkTrace::LinkTrace(std::unique_ptr<TraceSink> sink) : sink_(std::move(sink)) {}

void LinkTrace::Line(std::string_view word) {
  StartLine(word.size() + 1);
  Put(word);
  Put("\n");
}

void LinkTrace::Line(std::string_view word, std::uint32_t number) {
  std::array<char, 10> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  const std::string_view decimal(digits.data(), static_cast<std::size_t>(end - digits.data()));
  StartLine(word.size() + 1 + decimal.size() + 1);
  Put(word);
  Put(" ");
  Put(decimal);
  Put("\n");
}

void LinkTrace::Line(std::string_view word, std::span<const std::uint8_t> bytes) {
  StartLine(word.size() + 1 + 2 * bytes.size() + 1);
  Put(word);
  Put(" ");
  PutHex(bytes);
  Put("\n");
}

void LinkTrace::Flush() {
  if (size_ == 0) return;
  if (sink_) sink_->Write(std::string_view(pending_.data(), size_));
  size_ = 0;
}

void LinkTrace::StartLine(std::size_t length) {
  if (length > kPendingLimit - size_) Flush();
}

void LinkTrace::Put(std::string_view text) {
  while (!text.empty()) {
    if (size_ == kPendingLimit) Flush();
    const std::size_t n = std::min(text.size(), kPendingLimit - size_);
    std::copy_n(text.data(), n, pending_.data() + size_);
    size_ += n;
    text.remove_prefix(n);
  }
}

// Lower-case hexadecimal, two digits a byte, no blanks; a byte's two digits
// are never split between two writes.
void LinkTrace::PutHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  while (!bytes.empty()) {
    if (kPendingLimit - size_ < 2) Flush();
    const std::size_t n = std::min(bytes.size(), (kPendingLimit - size_) / 2);
    char* p = pending_.data() + size_;
    for (std::uint8_t b : bytes.first(n)) {
      *p++ = kDigits[b >> 4];
      *p++ = kDigits[b & 0x0F];
    }
    size_ += 2 * n;
    bytes = bytes.subspan(n);
  }
}

std::uint32_t TracedDevice::GetNumHidDevices(std::uint16_t vendorId, std::uint16_t productId) {
  const std::uint32_t n = inner_.GetNumHidDevices(vendorId, productId);
  trace_.Line("count", n);
  return n;
}

std::uint8_t TracedDevice::Open(std::uint32_t deviceIndex, std::uint16_t vendorId,
                                std::uint16_t productId, std::uint16_t numInputBuffers) {
  const std::uint8_t s = inner_.Open(deviceIndex, vendorId, productId, numInputBuffers);
  trace_.Line("open", s);
  return s;
}

std::uint8_t TracedDevice::Close() {
  const std::uint8_t s = inner_.Close();
  trace_.Line("close", s);
  return s;
}

// A read may wait for the device: what happened before it is written first.
std::uint8_t TracedDevice::GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t bufferSize,
                                                    std::uint16_t numReports,
                                                    std::uint32_t* bytesReturned) {
  trace_.Flush();
  const std::uint8_t s =
      inner_.GetInputReport_Interrupt(buffer, bufferSize, numReports, bytesReturned);
  if (s == kHidSuccess) {
    trace_.Line("in", std::span<const std::uint8_t>(buffer, bufferSize));
  } else {
    trace_.Line("in fail");
  }
  return s;
}

// The line says whether the device took the report.
std::uint8_t TracedDevice::SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                                     std::uint32_t length) {
  const std::uint8_t s = inner_.SetOutputReport_Interrupt(buffer, length);
  trace_.Line(s == kHidSuccess ? "out" : "out fail", std::span<const std::uint8_t>(buffer, length));
  return s;
}

// The sleep is in the file before it begins.
void TracedClock::Sleep(std::uint32_t milliseconds) {
  trace_.Line("sleep", milliseconds);
  trace_.Flush();
  inner_.Sleep(milliseconds);
}

// The host's window procedures run at a pump point, and may take their time.
void TracedPump::PumpMessages() {
  trace_.Line("pump");
  trace_.Flush();
  inner_.PumpMessages();
}

}  // namespace retaillink::platform
