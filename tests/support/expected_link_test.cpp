// The expected link sequences against the design's own worked examples,
// written out byte by byte: every other test compares the library with
// these sequences, so they are pinned here once.
#include "support/expected_link.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace retaillink::testing {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

Bytes Report(std::initializer_list<std::uint8_t> head) {
  Bytes r(head);
  r.resize(61, 0);
  return r;
}

TEST(ExpectedLink, DownloadDataOf1000WithCode6IsOneReportAndItsPause) {
  ExpectedLink link{};
  ExpectDownloadData(&link, 6, 1000);
  ASSERT_EQ(link.count, 2u);
  char line[kLinkTraceLineSize];
  LinkEventTraceLine(&link.events[0], line);
  EXPECT_EQ(std::string(line), "out 0406000003e8" + std::string(110, '0'));
  LinkEventTraceLine(&link.events[1], line);
  EXPECT_EQ(std::string(line), "sleep 200");
  FreeExpectedLink(&link);
}

TEST(ExpectedLink, ACommandCarriesTheCodesLowByteAndTheLengthBigEndian) {
  ExpectedSequence s;
  s.Announcement(0x1234, 0xA1B2C3D4u);
  const Bytes r = Report({0x04, 0x34, 0xA1, 0xB2, 0xC3, 0xD4});
  EXPECT_THAT(s.Reports(), ElementsAre(r, r, r));
  EXPECT_THAT(s.Sleeps(), ElementsAre(200, 200, 200));
}

TEST(ExpectedLink, BlocksAreCutInto59BytePayloads) {
  ExpectedLink link{};
  const std::uint8_t four[] = {0xDE, 0xAD, 0xBE, 0xEF};
  ExpectBlock(&link, four, 4);
  Bytes sixty(60);
  for (std::size_t i = 0; i < sixty.size(); ++i) sixty[i] = static_cast<std::uint8_t>(i);
  ExpectBlock(&link, sixty.data(), 59);
  ExpectBlock(&link, sixty.data(), 60);
  ExpectBlock(&link, sixty.data(), 0);
  ASSERT_EQ(link.count, 4u);
  EXPECT_EQ(Bytes(link.events[0].bytes, link.events[0].bytes + 61),
            Report({0x02, 0x04, 0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(link.events[1].bytes[1], 59);
  EXPECT_EQ(link.events[1].bytes[60], 58);
  EXPECT_EQ(link.events[2].bytes[1], 59);
  EXPECT_EQ(Bytes(link.events[3].bytes, link.events[3].bytes + 61), Report({0x02, 0x01, 59}));
  FreeExpectedLink(&link);
}

TEST(ExpectedLink, A5000ByteFileGoesOutIn70And16ReportsEachFollowedBy100Ms) {
  Bytes file(5000);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  ExpectedLink link{};
  ExpectTransfer(&link, file.data(), file.size());
  ASSERT_EQ(link.count, 70u + 1 + 16 + 1);
  EXPECT_EQ(link.events[68].bytes[1], 59);
  EXPECT_EQ(link.events[69].bytes[1], 25);
  EXPECT_EQ(link.events[69].bytes[2], file[69 * 59]);
  EXPECT_EQ(link.events[70].kind, kLinkSleep);
  EXPECT_EQ(link.events[70].value, 100u);
  // The second chunk is cut afresh, from byte 4096 on.
  EXPECT_EQ(link.events[71].bytes[1], 59);
  EXPECT_EQ(link.events[71].bytes[2], file[4096]);
  EXPECT_EQ(link.events[86].bytes[1], 19);
  EXPECT_EQ(link.events[86].bytes[20], file[4999]);
  EXPECT_EQ(link.events[87].kind, kLinkSleep);
  // An empty file sends nothing and does not pause.
  ExpectedLink empty{};
  ExpectTransfer(&empty, file.data(), 0);
  EXPECT_EQ(empty.count, 0u);
  FreeExpectedLink(&link);
}

TEST(ExpectedLink, AnAcknowledgementIsAFourByteBlock) {
  ExpectedLink link{};
  ExpectAcknowledgement(&link, 0x10, 0x07, 0x00, 0x2A);
  char line[kLinkTraceLineSize];
  LinkEventTraceLine(&link.events[0], line);
  EXPECT_EQ(std::string(line), "out 02041007002a" + std::string(110, '0'));
  FreeExpectedLink(&link);
}

TEST(ExpectedLink, InputReportsAreTracedAtTheInputReportLength) {
  ExpectedLink link{};
  const std::uint8_t report[] = {0x01, 0x05, 0xA1};
  ExpectIn(&link, report, 3, 64);
  ExpectInFail(&link);
  char line[kLinkTraceLineSize];
  LinkEventTraceLine(&link.events[0], line);
  EXPECT_EQ(std::string(line), "in 0105a1" + std::string(122, '0'));
  LinkEventTraceLine(&link.events[1], line);
  EXPECT_EQ(std::string(line), "in fail");
  FreeExpectedLink(&link);
}

TEST(ExpectedLink, TheDownloadStepPausesBeforeEveryFile) {
  const Bytes a(5000, 'a'), empty, c(3, 'c');
  ExpectedSequence s;
  s.Connection(true);
  s.FileDownload(true, 1, a).FileDownload(false, 4, empty).FileDownload(false, 5, c, 250);
  EXPECT_THAT(s.DeviceCalls(), ElementsAre("close", "count", "open 0 4292 33368"));
  EXPECT_EQ(s.PumpCount(), 3);
  EXPECT_THAT(s.Sleeps(), ElementsAre(500, 200, 200, 200, 500, 100, 100,  //
                                      2000,                               //
                                      2000, 250, 200, 200, 200, 500, 100));
  const auto reports = s.Reports();
  ASSERT_EQ(reports.size(), 3u + 70 + 16 + 3 + 1);
  EXPECT_EQ(reports[0], Report({0x04, 0x01, 0x00, 0x00, 0x13, 0x88}));
  EXPECT_EQ(reports[89], Report({0x04, 0x05, 0x00, 0x00, 0x00, 0x03}));
  EXPECT_EQ(reports[92], Report({0x02, 0x03, 'c', 'c', 'c'}));
  const auto lines = s.TraceLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              ElementsAre("close 0", "count 1", "open 0", "pump", "sleep 500",
                          "out 040100001388" + std::string(110, '0')));
}

}  // namespace
}  // namespace retaillink::testing
