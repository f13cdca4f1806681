#include "platform/link_trace.hpp"

#include <cstdio>

namespace retaillink::platform {

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t start = out.size();
  out.resize(start + bytes.size() * 2);
  char* p = out.data() + start;
  for (std::uint8_t b : bytes) {
    *p++ = kDigits[b >> 4];
    *p++ = kDigits[b & 0x0F];
  }
}

void LinkTrace::Line(std::string_view word) {
  pending_.append(word);
  pending_.push_back('\n');
}

void LinkTrace::Line(std::string_view word, std::uint32_t number) {
  pending_.append(word);
  pending_.push_back(' ');
  pending_.append(std::to_string(number));
  pending_.push_back('\n');
}

void LinkTrace::Line(std::string_view word, std::span<const std::uint8_t> bytes) {
  pending_.append(word);
  pending_.push_back(' ');
  AppendHex(pending_, bytes);
  pending_.push_back('\n');
}

void LinkTrace::Flush() {
  if (pending_.empty()) return;
  if (std::FILE* f = std::fopen(path_.c_str(), "ab")) {
    std::fwrite(pending_.data(), 1, pending_.size(), f);
    std::fclose(f);
  }
  // A trace that cannot be written is dropped: it must never change what
  // the library does on the link.
  pending_.clear();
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

std::uint8_t TracedDevice::GetInputReport_Interrupt(std::uint8_t* buffer,
                                                    std::uint32_t bufferSize,
                                                    std::uint16_t numReports,
                                                    std::uint32_t* bytesReturned) {
  const std::uint8_t s =
      inner_.GetInputReport_Interrupt(buffer, bufferSize, numReports, bytesReturned);
  if (s == kHidSuccess) {
    trace_.Line("in", std::span<const std::uint8_t>(buffer, bufferSize));
  } else {
    trace_.Line("in fail");
  }
  return s;
}

std::uint8_t TracedDevice::SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                                     std::uint32_t length) {
  // Recorded before sending, so the line stands whatever status the send returns.
  trace_.Line("out", std::span<const std::uint8_t>(buffer, length));
  return inner_.SetOutputReport_Interrupt(buffer, length);
}

void TracedClock::Sleep(std::uint32_t milliseconds) {
  trace_.Line("sleep", milliseconds);
  inner_.Sleep(milliseconds);
}

void TracedPump::PumpMessages() {
  trace_.Line("pump");
  inner_.PumpMessages();
}

}  // namespace retaillink::platform
