// The input report length read from a HID report descriptor.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/native/hid_report_length.hpp"

namespace retaillink::testing {
namespace {

using platform::InputReportLength;
using Bytes = std::vector<std::uint8_t>;

// The device's descriptor: vendor page, input report 1 of `data` bytes,
// output reports 2 and 4 of 60 bytes each.
Bytes DeviceDescriptor(std::uint8_t data) {
  // Size 8 (0x75) is set once and carries over to both output reports, while each report sets its
  // own id and count. The input item (0x81, 0x02) ends at byte 22, which the test that cuts this
  // descriptor relies on; adding or removing an item before it moves that boundary.
  return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
          0x00, 0x75, 0x08, 0x85, 0x01, 0x95, data, 0x09, 0x01, 0x81, 0x02,  // input report 1
          0x85, 0x02, 0x95, 0x3C, 0x09, 0x02, 0x91, 0x02,                    // output report 2
          0x85, 0x04, 0x95, 0x3C, 0x09, 0x03, 0x91, 0x02,                    // output report 4
          0xC0};
}

// A fresh allocation of exactly the descriptor's bytes, so that any read
// past its end is one past the heap block (AddressSanitizer sees it).
std::optional<std::uint32_t> LengthOf(const Bytes& descriptor, std::uint8_t reportId = 1) {
  // The copy is made here because a vector grown by push_back may own spare capacity, and a read
  // past its size would then still land inside the heap block.
  const Bytes exact(descriptor.begin(), descriptor.end());
  return InputReportLength(exact, reportId);
}

TEST(HidReportLength, TheDevicesLengthsIncludeTheReportIdByte) {
  // The descriptor counts data bytes only, so 60 data bytes give 61 with the report id in front.
  for (const std::uint8_t length : {61, 65, 100}) {
    EXPECT_EQ(LengthOf(DeviceDescriptor(static_cast<std::uint8_t>(length - 1))), length);
  }
}

TEST(HidReportLength, CountsOnlyInputItemsOfTheAskedReport) {
  // The low two bits of an item's first byte give its data size: 0, 1, 2 or 4 bytes. Lengths are
  // the summed bits of report 1's input items, rounded up to bytes once, plus the id byte: 3 + 480
  // bits make 61 bytes, so 62; two items of 48 bytes make 97. In the push and pop row, an
  // unrestored state would leave report 2 with a count of 2 in force. The huge row has two input
  // items because one product of size and count still fits 64 bits, but the sum of two does not.
  const struct {
    const char* what;
    Bytes descriptor;
    std::optional<std::uint32_t> length;
  } cases[] = {
      {"input split into two items",
       {0x85, 0x01, 0x75, 0x08, 0x95, 0x20, 0x81, 0x02, 0x95, 0x20, 0x81, 0x02},
       65},
      {"bit fields rounded up to whole bytes",
       {0x85, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x75, 0x08, 0x95, 0x3C, 0x81, 0x02},
       62},
      {"input report 3 and feature report 1 not counted",
       {0x85, 0x03, 0x75, 0x08, 0x95, 0x10, 0x81, 0x02, 0x85, 0x01, 0x95, 0x40, 0x81, 0x02, 0x95,
        0x05, 0xB1, 0x02},
       65},
      {"report 1 declared twice",
       {0x85, 0x01, 0x75, 0x08, 0x95, 0x30, 0x81, 0x02, 0x85, 0x02, 0x81, 0x02, 0x85, 0x01, 0x95,
        0x30, 0x81, 0x02},
       97},
      {"two- and four-byte data",
       {0x86, 0x01, 0x00, 0x77, 0x08, 0x00, 0x00, 0x00, 0x96, 0x63, 0x00, 0x82, 0x02, 0x00},
       100},
      {"push and pop restore the report id and sizes",
       {0x85, 0x01, 0x75, 0x08, 0x95, 0x3C, 0xA4, 0x85, 0x02, 0x95, 0x02, 0x81, 0x02, 0xB4, 0x81,
        0x02},
       61},
      {"long item skipped whole",
       {0xFE, 0x03, 0x10, 0x81, 0x81, 0x81, 0x85, 0x01, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02},
       65},
      {"local and collection items change nothing",
       {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01, 0x19, 0x01, 0x29, 0x03, 0x75, 0x08, 0x95,
        0x3C, 0x81, 0x02, 0xC0},
       61},
      {"huge sizes saturate",
       {0x85, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0x81,
        0x02},
       UINT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(LengthOf(c.descriptor), c.length) << c.what;
}

TEST(HidReportLength, NothingForMalformedDescriptorsOrAMissingReport) {
  // The rows with a stray pop or a cut item hold a complete 60-byte input report 1 first, so a
  // parser that returned what it had gathered up to the error would answer 61 instead of nothing.
  const struct {
    const char* what;
    Bytes descriptor;
  } cases[] = {
      {"empty", {}},
      {"no report ids", {0x75, 0x08, 0x95, 0x3C, 0x81, 0x02}},
      {"no input report 1", {0x85, 0x02, 0x75, 0x08, 0x95, 0x3C, 0x81, 0x02}},
      {"report 1 only as output", {0x85, 0x01, 0x75, 0x08, 0x95, 0x3C, 0x91, 0x02}},
      {"report id 0", {0x85, 0x00, 0x75, 0x08, 0x95, 0x3C, 0x81, 0x02}},
      {"pop without push", {0x85, 0x01, 0x75, 0x08, 0x95, 0x3C, 0x81, 0x02, 0xB4}},
      {"two-byte item cut short", {0x85, 0x01, 0x75, 0x08, 0x95, 0x3C, 0x81, 0x02, 0x96, 0x01}},
      {"four-byte item cut short", {0x85, 0x01, 0x75, 0x08, 0x95, 0x3C, 0x81, 0x02, 0x97, 0x01}},
      {"long item cut short", {0x85, 0x01, 0x75, 0x08, 0x95, 0x3C, 0x81, 0x02, 0xFE, 0x05, 0x10}},
      {"long item without its size", {0x85, 0x01, 0x75, 0x08, 0x95, 0x3C, 0x81, 0x02, 0xFE}},
  };
  for (const auto& c : cases) EXPECT_EQ(LengthOf(c.descriptor), std::nullopt) << c.what;

  Bytes deep;
  // 0xA4 is a push without data bytes, so this makes 17 nested pushes with no pop between them.
  for (int i = 0; i < 17; ++i) deep.push_back(0xA4);
  EXPECT_EQ(LengthOf(deep), std::nullopt) << "pushes beyond the stack";
}

TEST(HidReportLength, EveryCutOfADescriptorStaysWithinIt) {
  const Bytes full = DeviceDescriptor(99);
  // Both ends are included: the empty descriptor and the whole one. The collection is still open
  // in every shorter cut, which alone does not make the length unavailable.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    const auto length = LengthOf(cut);
    // Once the input item is in, the cut descriptor still gives 100; before
    // it, or inside an item, nothing.
    if (length) {
      EXPECT_EQ(*length, 100u) << n << " bytes";
    }
  }
  // The boundary itself: 22 bytes end with the input item's data byte, while 21 stop right after
  // its 0x81 prefix.
  EXPECT_EQ(LengthOf(Bytes(full.begin(), full.begin() + 22)), 100u);
  EXPECT_EQ(LengthOf(Bytes(full.begin(), full.begin() + 21)), std::nullopt);
}

// Whether the descriptor reads at all, apart from the report asked for: a
// device is refused for lacking input report 1 only when its descriptor
// says so, not when it cannot be read.
TEST(HidReportLength, ADescriptorWithoutTheReportIsToldFromOneThatDoesNotRead) {
  // No row has a length for report 1, so wellFormed alone tells the two kinds apart. An empty
  // descriptor has no item that could be wrong and counts as well formed; 0x96 announces two data
  // bytes and only one follows.
  const struct {
    const char* what;
    Bytes descriptor;
    bool wellFormed;
  } cases[] = {
      {"input report 3 only", {0x85, 0x03, 0x75, 0x08, 0x95, 0x3C, 0x81, 0x02}, true},
      {"report 1 is an output report", {0x85, 0x01, 0x75, 0x08, 0x95, 0x3C, 0x91, 0x02}, true},
      {"no report ids", {0x75, 0x08, 0x95, 0x3C, 0x81, 0x02}, true},
      {"empty", {}, true},
      {"an item cut short", {0x85, 0x01, 0x75, 0x08, 0x96, 0x3C}, false},
      {"report id 0", {0x85, 0x00, 0x75, 0x08, 0x95, 0x3C, 0x81, 0x02}, false},
  };
  for (const auto& c : cases) {
    const Bytes exact(c.descriptor.begin(), c.descriptor.end());
    const platform::InputReportInfo info = platform::DescribeInputReport(exact, 1);
    EXPECT_EQ(info.wellFormed, c.wellFormed) << c.what;
    EXPECT_FALSE(info.length.has_value()) << c.what;
  }
  // The counterpart to the rows: a descriptor that reads and has the report gives both answers, 60
  // data bytes and the id byte making 61.
  const platform::InputReportInfo device = platform::DescribeInputReport(DeviceDescriptor(60), 1);
  EXPECT_TRUE(device.wellFormed);
  EXPECT_EQ(device.length, 61u);
}

}  // namespace
}  // namespace retaillink::testing
