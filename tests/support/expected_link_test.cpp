// The expected link sequences against worked examples of the device rules,
// written out byte by byte: every other test compares the library with
// these sequences, so they are pinned here once.
#include "support/expected_link.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace retaillink::testing {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

// Pads independently of the code under test, so a missing or misplaced zero shows up as a
// difference.
Bytes Report(std::initializer_list<std::uint8_t> head) {
  Bytes r(head);
  r.resize(61, 0);
  return r;
}

// A 61-byte report as a trace line: its leading bytes in hex, zeros after.
std::string Out(const std::string& head) {
  // 61 bytes make 122 digits; head must not be longer, or the unsigned subtraction wraps.
  return "out " + head + std::string(122 - head.size(), '0');
}

// The trace lines of what build adds to a fresh sequence.
std::vector<std::string> TraceOf(void (*build)(ExpectedLink*)) {
  // Takes a plain function pointer, so the lambdas passed in cannot capture. The lines are copied
  // into strings before the events are freed.
  ExpectedLink link{};
  build(&link);
  std::vector<std::string> lines;
  char line[kLinkTraceLineSize];
  for (std::size_t i = 0; i < link.count; ++i) {
    LinkEventTraceLine(&link.events[i], line);
    lines.emplace_back(line);
  }
  FreeExpectedLink(&link);
  return lines;
}

TEST(ExpectedLink, DownloadDataOf1000WithCode6IsOneReportAndItsPause) {
  EXPECT_THAT(TraceOf([](ExpectedLink* l) { ExpectDownloadData(l, 6, 1000); }),
              ElementsAre(Out("0406000003e8"), "sleep 200"));
}

TEST(ExpectedLink, ACommandCarriesTheCodesLowByteAndTheLengthBigEndian) {
  ExpectedSequence s;
  // Every byte of the length differs, so a swapped order would show, and 0x12 of the code must not
  // appear.
  s.Announcement(0x1234, 0xA1B2C3D4u);
  const Bytes r = Report({0x04, 0x34, 0xA1, 0xB2, 0xC3, 0xD4});
  EXPECT_THAT(s.Reports(), ElementsAre(r, r, r));
  EXPECT_THAT(s.Sleeps(), ElementsAre(200, 200, 200));
}

TEST(ExpectedLink, BlocksAreCutInto59BytePayloadsBackToBack) {
  EXPECT_THAT(TraceOf([](ExpectedLink* l) {
                const std::uint8_t four[] = {0xDE, 0xAD, 0xBE, 0xEF};
                ExpectBlock(l, four, 4);
                // A block of no bytes adds no event, which is why just one line is expected.
                ExpectBlock(l, four, 0);
              }),
              ElementsAre(Out("0204deadbeef")));
  Bytes sixty(60);
  // Values run from 1 to 60, so a payload byte names its own position: 59 ends the first report
  // and 60 is alone in the second.
  for (std::size_t i = 0; i < sixty.size(); ++i) sixty[i] = static_cast<std::uint8_t>(i + 1);
  ExpectedSequence s;
  s.Transfer(sixty);
  const auto reports = s.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0][1], 59);
  EXPECT_EQ(reports[0][60], 59);
  EXPECT_EQ(reports[1], Report({0x02, 0x01, 60}));
}

TEST(ExpectedLink, A5000ByteFileGoesOutIn70And16ReportsEachFollowedBy100Ms) {
  Bytes file(5000);
  // i * 7 repeats every 256 bytes; adding i / 256 makes neighbouring stretches differ, so data
  // taken from the wrong offset is noticed.
  for (std::size_t i = 0; i < file.size(); ++i)
    file[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  ExpectedSequence s;
  s.Transfer(file);
  const auto lines = s.TraceLines();
  // The pauses sit at index 70, after the first chunk's reports, and at 87, the last line.
  ASSERT_EQ(lines.size(), 70u + 1 + 16 + 1);
  EXPECT_EQ(lines[70], "sleep 100");
  EXPECT_EQ(lines[87], "sleep 100");
  const auto reports = s.Reports();
  EXPECT_EQ(reports[68][1], 59);
  EXPECT_EQ(reports[69][1], 25);
  // 69 full payloads cover 4071 bytes, leaving 25 of the first chunk.
  EXPECT_EQ(reports[69][2], file[69 * 59]);
  // The second chunk is cut afresh, from byte 4096 on.
  EXPECT_EQ(reports[70][1], 59);
  EXPECT_EQ(reports[70][2], file[4096]);
  EXPECT_EQ(reports[85][1], 19);
  // The second chunk's 904 bytes are 15 full payloads and 19 bytes; after the two header bytes,
  // the last one lies at index 20.
  EXPECT_EQ(reports[85][20], file[4999]);
  // An empty file sends nothing and does not pause.
  ExpectedSequence empty;
  empty.Transfer({});
  EXPECT_TRUE(empty.TraceLines().empty());
}

TEST(ExpectedLink, AcknowledgementsAndInputReports) {
  EXPECT_THAT(TraceOf([](ExpectedLink* l) {
                const std::uint8_t report[] = {0x01, 0x05, 0xA1};
                ExpectAcknowledgement(l, 0x10, 0x07, 0x00, 0x2A);
                // The input length of 64 differs from the 61 of output reports: 3 bytes and 61
                // zeros, hence 122 zero digits.
                ExpectIn(l, report, 3, 64);
                ExpectInFail(l);
              }),
              ElementsAre(Out("02041007002a"), "in 0105a1" + std::string(122, '0'), "in fail"));
}

TEST(ExpectedLink, TheDownloadStepPausesBeforeEveryFile) {
  const Bytes a(5000, 'a'), empty, c(3, 'c');
  ExpectedSequence s;
  s.Connection(true);
  s.FileDownload(true, 1, a).FileDownload(false, 4, empty).FileDownload(false, 5, c, 250);
  EXPECT_THAT(s.DeviceCalls(), ElementsAre("close", "count", "open 0 4292 33368"));
  // The empty file is pumped for too.
  EXPECT_EQ(s.PumpCount(), 3);
  // One row per file: the first has two chunk pauses, the empty one only its opening pause, and
  // the third its further 250 before the announcement.
  EXPECT_THAT(s.Sleeps(), ElementsAre(500, 200, 200, 200, 500, 100, 100,  //
                                      2000,                               //
                                      2000, 250, 200, 200, 200, 500, 100));
  const auto reports = s.Reports();
  // Three announcements, 70 and 16 data reports, then three announcements and one data report. The
  // third file's therefore start at index 89, and its data is at 92.
  ASSERT_EQ(reports.size(), 3u + 70 + 16 + 3 + 1);
  EXPECT_EQ(reports[0], Report({0x04, 0x01, 0x00, 0x00, 0x13, 0x88}));
  EXPECT_EQ(reports[89], Report({0x04, 0x05, 0x00, 0x00, 0x00, 0x03}));
  EXPECT_EQ(reports[92], Report({0x02, 0x03, 'c', 'c', 'c'}));
  const auto lines = s.TraceLines();
  // Stops the test before begin() + 6 could pass the end.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_THAT(
      std::vector<std::string>(lines.begin(), lines.begin() + 6),
      ElementsAre("close 0", "count 1", "open 0", "pump", "sleep 500", Out("040100001388")));
}

}  // namespace
}  // namespace retaillink::testing
