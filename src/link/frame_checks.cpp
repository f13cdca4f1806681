#include <algorithm>
#include <numeric>

#include "link/device_link.hpp"

namespace retaillink::link {
namespace {

constexpr std::size_t kMinFrame = 3;
constexpr std::size_t kMinDataFrame = 8;

// The 03 and 93 frames answer with their byte 2 with bit 7 inverted, a good
// data frame with its kind with bit 6 inverted.
constexpr std::uint8_t kFrameBit = 0x80;
constexpr std::uint8_t kKindBit = 0x40;

bool IsControlValue(std::uint8_t v) { return v == 0xFF || v <= 0x04; }

bool IsDataKind(std::uint8_t k) { return (k >= 0x01 && k <= 0x04) || (k >= 0x11 && k <= 0x14); }

// FD FA b2 c k ... s1 s2: bytes 2 to c - 1 summed, the sum at c and c + 1.
FrameKind CheckDataFrame(std::span<const std::uint8_t> frame) {
  if (frame.size() < kMinDataFrame) return kFrameNotRecognised;
  const std::uint8_t kind = frame[4];
  if (!IsDataKind(kind)) return kFrameNotRecognised;
  const std::size_t c = frame[3];
  // A frame that ends before its own sum cannot carry a right one; nothing
  // beyond its end is read.
  if (c + 1 >= frame.size()) return kFrameWrongSum;
  const std::uint16_t sum = FrameSum(frame.subspan(2, c > 2 ? c - 2 : 0));
  const bool good = frame[c] == (sum >> 8) && frame[c + 1] == (sum & 0xFF);
  return good ? static_cast<FrameKind>(kind ^ kKindBit) : kFrameWrongSum;
}

}  // namespace

std::uint16_t FrameSum(std::span<const std::uint8_t> range) {
  return static_cast<std::uint16_t>(std::accumulate(range.begin(), range.end(), std::uint32_t{0}));
}

FrameKind CheckData(std::span<const std::uint8_t> frame) {
  if (frame.size() < kMinFrame) return kFrameNotRecognised;
  // The 03 test comes first: 01 xx 03 is an 03 frame; then 93 in byte 2
  // makes a 93 frame whatever byte 0 is, FD included.
  if (frame[0] == 0x01 && frame[2] == 0x03) return static_cast<FrameKind>(frame[2] ^ kFrameBit);
  if (frame[2] == 0x93) return static_cast<FrameKind>(frame[2] ^ kFrameBit);
  if (frame[0] != 0xFD) return kFrameNotRecognised;
  if (frame[1] == 0xFC) {
    return IsControlValue(frame[2]) ? static_cast<FrameKind>(frame[2]) : kFrameNotRecognised;
  }
  if (frame[1] == 0xFA) return CheckDataFrame(frame);
  return kFrameNotRecognised;
}

void GetOpenCode(std::span<std::uint8_t, 3> code) { std::ranges::copy(kOpenCode, code.begin()); }

void GetCloseCode(std::span<std::uint8_t, 3> code) { std::ranges::copy(kCloseCode, code.begin()); }

}  // namespace retaillink::link
