// feed queues records as the device sends them; listen reads them back byte
// for byte: one report, one continuation, several (ListenerPOS).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tool/tool_runner.hpp"

namespace retaillink::testing {
namespace {

using ::testing::HasSubstr;

// Sends records through both ends of the virtual device: feed turns hexadecimal records into lines
// of the folder's input file, and listen takes those lines and prints the rebuilt buffer or the
// decoded fields. Hex writes test bytes in the two-digit form that serves both as the argument of
// feed and as the expected text. The runs of a test share one folder, so their order matters: feed
// appends to what is queued, and listen uses it up.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string hex;
  // Two digits and the terminating null.
  char b[3];
  for (auto x : bytes) {
    std::snprintf(b, sizeof b, "%02x", x);
    hex += b;
  }
  return hex;
}

std::vector<std::uint8_t> Record(std::size_t n, std::uint8_t last) {
  std::vector<std::uint8_t> r(n);
  // The bytes run 3, 10, 17 and so on, and repeat only after 256 of them, so a byte lost or moved
  // at a report boundary shows up in the comparison.
  for (std::size_t i = 0; i < n; ++i) r[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // The caller picks the last byte because it can decide the number of reports. n must be at least
  // 1.
  r.back() = last;
  return r;
}

std::size_t LineCount(const std::string& text) {
  // Counts line ends, so a last line without one is not counted.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class ToolFeedTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string device = "virtual:" + dir.path().string();
};

TEST_F(ToolFeedTest, ListenReadsBackWhatWasFed) {
  struct Case {
    std::size_t length;
    std::uint8_t last;
    std::string listener;
    std::size_t reports;
  } cases[] = {
      {11, 0x2a, "2", 1},  {58, 0xF0, "usbcmd", 1}, {59, 0x01, "3t", 1},   {59, 0xF0, "2", 2},
      {100, 0x11, "2", 2}, {117, 0x11, "3t", 2},    {300, 0x22, "pos", 6}, {1799, 0x33, "pos", 31},
  };
  for (const Case& c : cases) {
    const auto record = Record(c.length, c.last);
    std::filesystem::remove(dir.File("input"));
    ToolRun run = RunTool(dir, {"--device", device, "feed", "--record", Hex(record)});
    ASSERT_EQ(run.exitCode, 0) << c.length << run.err;
    EXPECT_THAT(run.out, HasSubstr("queued a record of " + std::to_string(c.length) + " bytes in " +
                                   std::to_string(c.reports) + " input report"));
    const std::string input = ReadText(dir.File("input"));
    EXPECT_EQ(LineCount(input), c.reports) << c.length;
    EXPECT_EQ(input.size(), c.reports * (61 * 2 + 1));  // whole reports, one a line

    run = RunTool(dir, {"--device", device, "listen", "--listener", c.listener, "--decode", "raw"});
    ASSERT_EQ(run.exitCode, 0) << c.length << run.err;
    // The buffer: report id 1, the first report's byte 1, the record; its
    // length counts each continuation's marker, which no record byte fills.
    const std::size_t continuations = c.reports - 1;
    const std::string first = c.reports == 1 ? Hex({static_cast<std::uint8_t>(c.length)}) : "3b";
    // listen shows at most its buffer of 1801 bytes.
    const std::string buffer =
        ("01" + first + Hex(record) + std::string(2 * continuations, '0')).substr(0, 2 * 1801);
    EXPECT_EQ(run.out, std::to_string(2 + c.length + continuations) + "\t" + buffer + "\n")
        << c.length;
    EXPECT_EQ(ReadText(dir.File("input")), "");  // every report was read
  }
}

TEST_F(ToolFeedTest, ATransactionRecordIsDecoded) {
  // Layout 1: kind 7, record number 42, texts ABC, xy, a<tab>b and QZ,
  // values 123.45 and -1.00.
  std::vector<std::uint8_t> r(38, 0);
  r[0] = 0x10, r[1] = 7, r[2] = 0x05, r[3] = 3, r[4] = 2, r[5] = 3, r[7] = 2, r[10] = 42;
  const std::uint8_t rest[] = {0x26, 0x12, 0x22, 0x15, 0x30, 0x00, 0,
                               0,    0x30, 0x39, 0xFF, 0xFF, 0xFF, 0x9C};
  std::copy(std::begin(rest), std::end(rest), r.begin() + 11);
  const std::string texts = "ABCxya\tbQZ";
  std::copy(texts.begin(), texts.end(), r.begin() + 25);
  r.resize(40, 0);
  ASSERT_EQ(RunTool(dir, {"--device", device, "feed", "--record", Hex(r)}).exitCode, 0);
  const ToolRun run = RunTool(dir, {"--device", device, "listen"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "ABC\txy\ta\tb\t\tQZ\t       -1.00\t      123.45\t5\t7\t42\t2026-12-22 15:30:00\n");
}

TEST_F(ToolFeedTest, RecordsFromWordsAndFilesQueueInOrder) {
  const std::string file = dir.Write("record.bin", std::vector<std::uint8_t>{0xAA, 0xBB});
  dir.Write("input", "fail");  // a last line without its line end
  ToolRun run = RunTool(dir, {"--device", device, "feed", "--file", file, "--record", "0x01",
                              "0x02", "--record", "03:04", "--input-length", "64"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string pad(2 * 60, '0');
  EXPECT_EQ(ReadText(dir.File("input")),
            "fail\n01020102" + pad + "\n01020304" + pad + "\n0102aabb" + pad + "\n");
  EXPECT_EQ(ReadText(dir.File("input-length")), "64\n");
  run = RunTool(dir, {"--device", device, "listen", "--decode", "raw", "--count", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "4\t01020102\n4\t01020304\n4\t0102aabb\n");
}

TEST_F(ToolFeedTest, NothingIsQueuedUnlessEveryRecordCanBe) {
  const std::string empty = dir.Write("empty.bin", "");
  // A record file longer than any record is refused by its size.
  const std::string longest = dir.Write("longest.bin", Record(1800, 0));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string error;
  } cases[] = {
      {{"--device", device, "feed", "--record", "01", "--record", Hex(Record(1800, 0))},
       4,
       "retaillink: feed: --record: a record of 1800 bytes needs more than the 31 input reports"},
      {{"--device", device, "feed", "--record", "01", "--file", empty},
       4,
       "retaillink: feed: " + empty + ": the record is empty"},
      {{"--device", device, "feed", "--record", "01", "--file", longest},
       4,
       "retaillink: feed: " + longest +
           ": a record of 1800 bytes needs more than the 31 input "
           "reports"},
      // An empty word is a record of no bytes, wherever it stands.
      {{"--device", device, "feed", "--record", ""},
       4,
       "retaillink: feed: --record: the record is empty\nhint: give the record's bytes in hex"},
      {{"--device", device, "feed", "--record", "01", "--record", ""},
       4,
       "retaillink: feed: --record: the record is empty\n"},
      {{"--device", device, "feed", "--record", "0g"},
       2,
       "retaillink: feed: not a hexadecimal byte string: 0g"},
      {{"--device", device, "feed"},
       2,
       "retaillink: feed: give the record with --record HEX... or --file FILE"},
      {{"--device", device, "feed", "--record", "01", "--input-length", "60"},
       2,
       "retaillink: feed: --input-length: Value 60 not in range 61 to 100"},
      {{"--device", "hid", "feed", "--record", "01"},
       2,
       "retaillink: feed: the records go to the virtual device's input: give --device virtual:DIR"},
      {{"--device", "virtual:" + dir.File("none"), "feed", "--record", "01"},
       2,
       "retaillink: feed: --device virtual:" + dir.File("none") + ": the virtual device's folder"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunToolArgs(dir, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.error;
    EXPECT_THAT(run.err, HasSubstr(c.error));
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.File("input"))) << c.error;
    EXPECT_FALSE(std::filesystem::exists(dir.File("input-length"))) << c.error;
  }
}

}  // namespace
}  // namespace retaillink::testing
