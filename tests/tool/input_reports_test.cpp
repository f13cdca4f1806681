// A record cut into the input reports the device sends for it.
#include <gtest/gtest.h>

#include <numeric>

#include "input_reports.hpp"

namespace retaillink::tool {
namespace {

std::vector<std::uint8_t> Record(std::size_t n, std::uint8_t last) {
  std::vector<std::uint8_t> r(n);
  std::iota(r.begin(), r.end(), std::uint8_t{1});
  if (n) r.back() = last;
  return r;
}

// The record as ListenerPOS puts it together: each payload from where the
// one before ended, over its marker.
std::vector<std::uint8_t> Reassembled(const std::vector<std::vector<std::uint8_t>>& reports) {
  std::vector<std::uint8_t> buffer(2000, 0);
  std::size_t at = 0;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const auto& r = reports[i];
    const std::size_t n = r[1];
    const bool followed = n >= 59 && r[60] == kContinuationMarker;
    EXPECT_EQ(followed, i + 1 < reports.size()) << "report " << i;
    if (i == 0) {
      std::copy(r.begin(), r.begin() + 61, buffer.begin());
      at = 60;
    } else {
      std::copy(r.begin() + 2, r.begin() + 2 + static_cast<long>(n),
                buffer.begin() + static_cast<long>(at));
      at += n - 1;
    }
  }
  return buffer;
}

TEST(InputReportsTest, SplitsAtTheMarkerAsTheListenersRead) {
  struct Case {
    std::size_t length;
    std::uint8_t last;
    std::size_t reports;
  } cases[] = {
      {1, 0x01, 1},    {58, 0xF0, 1},     // 58 bytes fit, whatever the last
      {59, 0x00, 1},   {59, 0xF0, 2},     // a 59th byte of 0xF0 would read as a marker
      {117, 0x00, 2},  {118, 0x00, 3},    // the most the first three listeners read: 117
      {117, 0xF0, 3},  {1799, 0x00, 31},  // the most ListenerPOS reads
      {1799, 0xF0, 0}, {1800, 0x00, 0},   // too long: no report at all
      {0, 0x00, 0},
  };
  for (const Case& c : cases) {
    const auto record = Record(c.length, c.last);
    const auto reports = InputReportsOf(record, 61);
    ASSERT_EQ(reports.size(), c.reports) << c.length << " bytes ending in " << int(c.last);
    if (reports.empty()) continue;
    for (const auto& r : reports) {
      EXPECT_EQ(r.size(), 61u);
      EXPECT_EQ(r[0], 1);
      EXPECT_LE(r[1], 59);
    }
    const auto buffer = Reassembled(reports);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), buffer.begin() + 2)) << c.length;
    // The returned length counts every marker.
    std::size_t length = 2;
    for (const auto& r : reports) length += r[1];
    EXPECT_EQ(length, 2 + c.length + reports.size() - 1);
  }
}

TEST(InputReportsTest, ReportsAreAsLongAsTheDevicesInputReports) {
  const auto reports = InputReportsOf(Record(100, 7), 100);
  ASSERT_EQ(reports.size(), 2u);
  for (const auto& r : reports) {
    ASSERT_EQ(r.size(), 100u);
    for (std::size_t i = 61; i < 100; ++i) EXPECT_EQ(r[i], 0) << i;
  }
}

}  // namespace
}  // namespace retaillink::tool
