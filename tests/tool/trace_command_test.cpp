// trace on files that are no trace: the line and what is wrong with it, or
// a refusal of binary data, and nothing printed from the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/tool_runner.hpp"

namespace retaillink::testing {
namespace {

using ::testing::HasSubstr;

// A line as a message shows it: its first 60 characters.
std::string Shown(const std::string& line) {
  return "'" + line.substr(0, 60) + (line.size() > 60 ? "...'" : "'");
}

// A report's line: its word, then n bytes in hex, the first ones given.
std::string ReportLine(const std::string& word, std::size_t n, const std::string& first) {
  return word + " " + first + std::string(2 * n - first.size(), '0');
}

TEST(ToolTraceTest, AMalformedLineIsNamedWithItsNumber) {
  TempDir dir;
  // Reports of lengths the link never traces: output reports are 61 bytes,
  // input reports 61 to 100, and a data report carries 1 to 59 bytes.
  const std::string longLine(5000, 'a');
  const struct {
    std::string line;
    std::string what;
  } lengths[] = {
      {ReportLine("out", 60, "0401"), "an output report of 60 bytes: every output report is 61"},
      {ReportLine("out", 62, "0401"), "an output report of 62 bytes: every output report is 61"},
      {ReportLine("in", 60, "0103"),
       "an input report of 60 bytes: input reports are 61 to 100 bytes"},
      {ReportLine("in", 101, "0103"),
       "an input report of 101 bytes: input reports are 61 to 100 bytes"},
      {ReportLine("out", 61, "023c"),
       "a data report whose count byte is 60: a data report carries 1 to 59 bytes"},
      {ReportLine("out", 61, "02ff"),
       "a data report whose count byte is 255: a data report carries 1 to 59 bytes"},
      {ReportLine("out", 61, "0200"),
       "a data report whose count byte is 0: a data report carries 1 to 59 bytes"},
      {longLine, "longer than any line of a link trace (4096 bytes at most)"},
  };
  for (const auto& c : lengths) {
    const std::string file = dir.Write("t", "count 1\nopen 0\n" + c.line + "\npump\n");
    const ToolRun run = RunTool(dir, {"trace", file});
    EXPECT_EQ(run.exitCode, 4) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(run.err,
              "retaillink: trace: " + file + " line 3: " + Shown(c.line) + ": " + c.what + "\n");
  }
  // The longest of each is a trace line.
  const std::string file =
      dir.Write("t", ReportLine("out", 61, "023b") + "\n" + ReportLine("in", 100, "0102") + "\n" +
                         ReportLine("in", 61, "0102") + "\n");
  const ToolRun run = RunTool(dir, {"trace", file});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "data: 1 reports, 59 bytes\ninput report id 1, 2 bytes: 00 00 (x2)\n0 sleeps, 0 ms in "
            "all\n");

  struct Case {
    std::string line;
    std::string what;
  } cases[] = {
      {"sleep -1",
       "'sleep -1': the milliseconds of a sleep must be a whole number from 0 to 4294967295"},
      {"sleep 4294967296",
       "'sleep 4294967296': the milliseconds of a sleep must be a whole number"},
      {"sleep 1.5", "'sleep 1.5': the milliseconds of a sleep must be a whole number"},
      {"count", "'count': no event of a link trace (count, open, close, out, in, sleep, pump)"},
      {"count x", "'count x': a device count must be a whole number"},
      {"open 256", "'open 256': the status of an open must be a whole number from 0 to 255"},
      {"close -", "'close -': the status of a close must be a whole number from 0 to 255"},
      {"out 04zz",
       "'out 04zz': an output report with a character that is no hex digit at column 7"},
      {"out 041", "'out 041': an output report with an odd number of hex digits (3)"},
      {"in ", "'in ': an input report without its bytes"},
      {"pump 2", "'pump 2': no event of a link trace"},
      {"hello", "'hello': no event of a link trace"},
  };
  for (const Case& c : cases) {
    const std::string file = dir.Write("t", "count 1\nopen 0\n" + c.line + "\npump\n");
    const ToolRun run = RunTool(dir, {"trace", file});
    EXPECT_EQ(run.exitCode, 4) << c.line;
    EXPECT_EQ(run.out, "") << c.line;  // nothing before the error either
    EXPECT_THAT(run.err, HasSubstr("retaillink: trace: " + file + " line 3: " + c.what)) << c.line;
  }
}

TEST(ToolTraceTest, ABinaryFileIsRefusedUnshown) {
  TempDir dir;
  std::vector<std::uint8_t> bytes{'c', 'o', 'u', 'n',  't',  ' ', '1', '\n', 0x7F,
                                  'E', 'L', 'F', 0x00, 0x1B, '[', '2', 'J'};
  const std::string file = dir.Write("bin", bytes);
  const ToolRun run = RunTool(dir, {"trace", file});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "retaillink: trace: " + file +
                         " is not a link trace: line 2 holds the byte "
                         "0x7f at column 1 (binary data is not shown)\n");
}

TEST(ToolTraceTest, CarriageReturnsAndEmptyLinesAreNoFault) {
  TempDir dir;
  // The middle line holds nothing but its carriage return, so it is empty once that is dropped.
  // The one sleep makes up the whole total of 200 ms.
  const std::string file = dir.Write("t", "count 1\r\n\r\nsleep 200\r\n");
  const ToolRun run = RunTool(dir, {"trace", file});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "device count: 1, then 200 ms of sleep\n1 sleeps, 200 ms in all\n");
}

}  // namespace
}  // namespace retaillink::testing
