// CheckData over every kind of frame and every result, and the control
// codes. Each frame is passed in a heap block of exactly its length, so a
// read beyond it is caught by the address sanitizer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/device_link.hpp"
#include "support/fakes.hpp"

namespace retaillink::testing {
namespace {

int CheckExactly(const Bytes& frame) {
  // make_unique of an array allocates exactly frame.size() bytes.
  auto heap = std::make_unique<std::uint8_t[]>(frame.size());
  std::copy(frame.begin(), frame.end(), heap.get());
  return link::CheckData(std::span<const std::uint8_t>(heap.get(), frame.size()));
}

// A data frame FD FA b2 c k ... with its sum at c and c + 1 (c + 2 bytes).
Bytes DataFrame(std::uint8_t kind, std::uint8_t c, std::uint8_t fill = 0x00) {
  Bytes f(std::size_t{c} + 2, fill);
  f[0] = 0xFD;
  f[1] = 0xFA;
  f[2] = 0x00;
  f[3] = c;
  f[4] = kind;
  std::uint32_t sum = 0;
  for (std::size_t i = 2; i < c; ++i) sum += f[i];
  f[c] = static_cast<std::uint8_t>(sum >> 8);
  f[c + 1] = static_cast<std::uint8_t>(sum);
  return f;
}

Bytes With(Bytes f, std::size_t at, std::uint8_t value) {
  f[at] = value;
  return f;
}

Bytes Cut(Bytes f, std::size_t length) {
  f.resize(length);
  return f;
}

struct Case {
  std::string what;
  Bytes frame;
  int result;
};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      // Too short, whatever the bytes.
      {"empty", {}, 245},
      {"one byte", {0x01}, 245},
      {"two bytes FD FC", {0xFD, 0xFC}, 245},
      {"two bytes 01 03", {0x01, 0x03}, 245},
      // 03 and 93 frames.
      {"01 3B 03", {0x01, 0x3B, 0x03}, 131},
      {"01 FC 03 before anything else", {0x01, 0xFC, 0x03, 0x44}, 131},
      {"00 00 93", {0x00, 0x00, 0x93}, 19},
      {"01 00 93", {0x01, 0x00, 0x93}, 19},
      {"FD FA 93 is a 93 frame", {0xFD, 0xFA, 0x93, 0x06, 0x01, 0x00, 0x00, 0x07}, 19},
      {"FD FC 93 is a 93 frame", {0xFD, 0xFC, 0x93}, 19},
      {"02 00 03: 03 needs byte 0 = 01", {0x02, 0x00, 0x03}, 245},
      {"01 00 04", {0x01, 0x00, 0x04}, 245},
      // Control frames.
      {"open code", {0xFD, 0xFC, 0xFF}, 255},
      {"close code", {0xFD, 0xFC, 0x00}, 0},
      {"FD FC 01", {0xFD, 0xFC, 0x01}, 1},
      {"FD FC 02", {0xFD, 0xFC, 0x02}, 2},
      {"FD FC 03", {0xFD, 0xFC, 0x03}, 3},
      {"FD FC 04 with more bytes", {0xFD, 0xFC, 0x04, 0x99, 0x98}, 4},
      {"FD FC 05", {0xFD, 0xFC, 0x05}, 245},
      {"FD FC 80", {0xFD, 0xFC, 0x80}, 245},
      {"FD FC FE", {0xFD, 0xFC, 0xFE}, 245},
      // Neither control nor data.
      {"FD 00 00", {0xFD, 0x00, 0x00}, 245},
      {"FD FB 00", {0xFD, 0xFB, 0x00, 0x06, 0x01, 0x00, 0x00, 0x07}, 245},
      {"FC FD FF", {0xFC, 0xFD, 0xFF}, 245},
      {"00 FA 00", {0x00, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x07}, 245},
      // A good data frame and short or faulty ones.
      {"data frame, good sum", {0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x07}, 0x41},
      {"data frame, wrong sum", {0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x08}, 254},
      {"data frame, kind 05", {0xFD, 0xFA, 0x00, 0x06, 0x05, 0x00, 0x00, 0x0B}, 245},
      {"7 bytes FD FA", {0xFD, 0xFA, 0x00, 0x05, 0x01, 0x00, 0x06}, 245},
      {"3 bytes FD FA", {0xFD, 0xFA, 0x00}, 245},
  };

  // Every data kind with a good sum gives the kind with bit 6 inverted; every
  // kind next to the lists is no frame.
  for (int k : {0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14}) {
    cases.push_back(
        {"kind " + std::to_string(k), DataFrame(static_cast<std::uint8_t>(k), 10), k ^ 0x40});
  }
  for (int k : {0x00, 0x05, 0x10, 0x15, 0x41, 0x81, 0xFF}) {
    cases.push_back(
        {"no kind " + std::to_string(k), DataFrame(static_cast<std::uint8_t>(k), 10), 245});
  }

  // Sums: a sum above 255 needs both bytes; either wrong gives 254.
  const Bytes big = DataFrame(0x12, 40, 0xFF);  // 35 bytes of FF and more: sum 0x2317
  cases.push_back({"high sum byte", big, 0x52});
  cases.push_back({"high sum byte wrong", With(big, 40, big[40] ^ 0x01), 254});
  cases.push_back({"low sum byte wrong", With(big, 41, big[41] ^ 0x80), 254});
  cases.push_back({"summed byte changed", With(big, 20, 0x00), 254});
  // The longest range: 253 bytes of FF.
  cases.push_back({"c = 255", DataFrame(0x04, 255, 0xFF), 0x44});
  // Bytes after the sum are not looked at.
  Bytes trailing = DataFrame(0x03, 8);
  trailing.insert(trailing.end(), {0x01, 0x02, 0x03});
  cases.push_back({"bytes after the sum", trailing, 0x43});
  // Byte 2 is inside the range.
  Bytes b2 = DataFrame(0x01, 8);
  b2[2] = 0x20;
  b2[9] = static_cast<std::uint8_t>(b2[9] + 0x20);
  cases.push_back({"byte 2 summed, good", b2, 0x41});
  cases.push_back(
      {"byte 2 summed, left out", With(b2, 9, static_cast<std::uint8_t>(b2[9] - 0x20)), 254});

  // The sum must lie inside the frame: c + 1 below length, else 254, and
  // nothing at or beyond length is read.
  const Bytes eight = DataFrame(0x01, 6);
  cases.push_back({"sum in the last two bytes", eight, 0x41});
  cases.push_back({"c = 7 in 8 bytes", With(eight, 3, 7), 254});
  cases.push_back({"c = 8 in 8 bytes", With(eight, 3, 8), 254});
  cases.push_back({"c = 255 in 8 bytes", With(eight, 3, 255), 254});
  cases.push_back({"c = 255 in 256 bytes", Cut(DataFrame(0x04, 255, 0xFF), 256), 254});
  cases.push_back({"c = 200 in 201 bytes", Cut(DataFrame(0x02, 200, 0x01), 201), 254});
  cases.push_back({"c = 200 in 202 bytes", DataFrame(0x02, 200, 0x01), 0x42});
  // An index at or before the range: the sum is 0 and the bytes it points
  // at do not hold 00 00.
  for (std::uint8_t c : {0, 1, 2}) {
    cases.push_back({"c = " + std::to_string(c), With(eight, 3, c), 254});
  }
  return cases;
}

TEST(CheckData, EveryKindOfFrame) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(CheckExactly(c.frame), c.result) << c.what;
  }
}

TEST(CheckData, FrameSumIsTheByteSumModulo65536) {
  EXPECT_EQ(link::FrameSum({}), 0);
  const Bytes bytes{0x00, 0x06, 0x01, 0x00};
  EXPECT_EQ(link::FrameSum(bytes), 7);
  const Bytes many(300, 0xFF);  // 76500: wraps
  EXPECT_EQ(link::FrameSum(many), 76500 % 65536);
}

TEST(ControlCodes, WriteThreeBytesThatCheckDataRecognises) {
  std::array<std::uint8_t, 5> open;
  open.fill(0xEE);
  link::GetOpenCode(std::span(open).first<3>());
  EXPECT_EQ(open, (std::array<std::uint8_t, 5>{0xFD, 0xFC, 0xFF, 0xEE, 0xEE}));
  EXPECT_EQ(link::CheckData(std::span(open).first(3)), 255);

  std::array<std::uint8_t, 5> close;
  close.fill(0xEE);
  link::GetCloseCode(std::span(close).first<3>());
  EXPECT_EQ(close, (std::array<std::uint8_t, 5>{0xFD, 0xFC, 0x00, 0xEE, 0xEE}));
  EXPECT_EQ(link::CheckData(std::span(close).first(3)), 0);
}

}  // namespace
}  // namespace retaillink::testing
