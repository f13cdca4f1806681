// connect, close, send, upload and trace, run as processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tool/tool_runner.hpp"

namespace retaillink::testing {
namespace {

using ::testing::HasSubstr;

// Each test gets a fresh fixture, so the received files, trace and settings that one test leaves
// in dir do not reach the next. A test steers the virtual device by writing files into dir, runs
// the tool as a process, then reads back what the device recorded.
class ToolLinkTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Must stay declared after dir: members are initialised in declaration order and this one reads
  // dir's path.
  std::string device = "virtual:" + dir.path().string();
};

TEST_F(ToolLinkTest, SendAnnouncesWaitsAndTransfers) {
  const std::string file = dir.Write("data.bin", std::string(5000, 'x'));
  const ToolRun run = RunTool(dir, {"--device", device, "send", file, "--code", "9"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("5000 bytes"));
  EXPECT_EQ(ReadText(dir.File("received/0001-c09.bin")), std::string(5000, 'x'));
  const std::string trace = ReadText(dir.File("trace"));
  // Connect, three announcements, the 500 ms pause, the transfer.
  EXPECT_THAT(trace, HasSubstr("count 1\nopen 0\nout 0409000013"));
  // 3b is 59, the data bytes in a full report. Finding it straight after the two sleeps shows that
  // no data goes out before the pause is over.
  EXPECT_THAT(trace, HasSubstr("sleep 200\nsleep 500\nout 023b"));
}

TEST_F(ToolLinkTest, TraceSummarisesTheLink) {
  const std::string file = dir.Write("data.bin", std::string(5000, 'x'));
  ASSERT_EQ(RunTool(dir, {"--device", device, "send", file, "--code", "1"}).exitCode, 0);
  const ToolRun run = RunTool(dir, {"trace", dir.File("trace")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The first 1100 ms are 3 x 200 after the announcements plus the 500 pause; two more sleeps add
  // 200, which makes 6 sleeps and 1300 ms. The 86 reports fit a file sent in blocks of 4096: 69 x
  // 59 + 25 takes 70 reports, and the remaining 904 = 15 x 59 + 19 takes 16.
  EXPECT_EQ(run.out,
            "device count: 1\n"
            "open: status 0 (opened)\n"
            "command report: goods file, length 5000 (x3), then 1100 ms of sleep\n"
            "data: 86 reports, 5000 bytes, then 200 ms of sleep\n"
            "6 sleeps, 1300 ms in all\n");
}

TEST_F(ToolLinkTest, UploadAndTheTraceFlag) {
  const std::string trace = dir.File("other-trace");
  const ToolRun run = RunTool(dir, {"--device", device, "--trace", trace, "upload", "--code", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string lines = ReadText(trace);
  // The count and open lines, then three command reports with a sleep after each: 2 + 3 x 2 = 8.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 8);
}

TEST_F(ToolLinkTest, FailuresAreExplainedInWords) {
  dir.Write("attached", "2");
  ToolRun run = RunTool(dir, {"--device", device, "connect"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_THAT(run.err, HasSubstr("not exactly one device is attached"));

  // Back to one device, so that the count of 2 cannot be what makes the send fail.
  dir.Write("attached", "1");
  const std::string empty = dir.Write("empty.bin", "");
  run = RunTool(dir, {"--device", device, "send", empty, "--code", "1"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_THAT(run.err, HasSubstr("the file is empty"));

  // A device value that names no device is a usage error, not a device
  // that is missing.
  run = RunTool(dir, {"--device", "bogus", "connect"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.err, HasSubstr("'bogus' is no device: give hid or virtual:DIR"));
}

TEST_F(ToolLinkTest, BadArgumentsPrintTheUsage) {
  // The first element spells out its type so that the loop can deduce one; the other two lists
  // convert to it. The empty list runs the tool with no arguments.
  for (auto args : {std::initializer_list<std::string>{"bogus"}, {"send"}, {}}) {
    const ToolRun run = RunTool(dir, args);
    EXPECT_NE(run.exitCode, 0);
    // Both streams are joined, so the test does not fix which of them carries the usage.
    EXPECT_THAT(run.out + run.err, HasSubstr("Usage")) << run.out << run.err;
  }
}

// Two devices on one bus: each is chosen by its serial number or its path
// and gets what is sent to it alone; a device that none is, or a choice
// without its path or serial number, is said in words.
TEST_F(ToolLinkTest, ADeviceIsChosenByItsSerialNumberOrPath) {
  const std::string bus = dir.File("bus");
  for (const char* name : {"a", "b"}) std::filesystem::create_directories(bus + "/" + name);
  dir.Write("bus/a/serial", "S-1");
  dir.Write("bus/b/serial", "S-2");
  const std::string file = dir.Write("data.bin", std::string(100, 'x'));
  ToolRun run =
      RunTool(dir, {"--device", "virtual:serial=S-2@" + bus, "send", file, "--code", "9"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadText(bus + "/b/received/0001-c09.bin"), std::string(100, 'x'));
  EXPECT_FALSE(std::filesystem::exists(bus + "/a/received"));
  run = RunTool(dir, {"upload", "--code", "3", "--device", "virtual:" + bus + "/a"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The count is 1 although the bus holds two devices: a chosen path narrows what is counted.
  EXPECT_THAT(ReadText(bus + "/a/trace"), HasSubstr("count 1\nopen 0\nout 0403"));
  // The earlier send left b a trace of its own, with code 9, so this searches a trace with
  // content.
  EXPECT_EQ(ReadText(bus + "/b/trace").find("out 0403"), std::string::npos);

  // Exit code 3 is for a well-formed choice that matches no device, 2 for a value that is itself
  // incomplete.
  struct Case {
    std::string device;
    int exitCode;
    std::string says;
  } const cases[] = {
      {"virtual:serial=S-9@" + bus, 3,
       "retaillink: connect: --device virtual:serial=S-9@" + bus + ": no virtual device under " +
           bus + " has the serial number 'S-9'"},
      {"hid:serial=no-such-serial", 3,
       "retaillink: connect: no device with the library's ids 10c4:8258 is attached with the "
       "serial number 'no-such-serial'"},
      {"hid:/no/such/hidraw", 3,
       "retaillink: connect: no device with the library's ids 10c4:8258 is attached at "
       "/no/such/hidraw"},
      {"hid:", 2, "retaillink: connect: --device: hid: needs the device's path or serial number"},
  };
  for (const Case& c : cases) {
    run = RunTool(dir, {"--device", c.device, "connect"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.device;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << c.device;
    EXPECT_EQ(run.out, "") << c.device;
  }
  EXPECT_THAT(RunTool(dir, {"--help"}).out,
              HasSubstr("hid:serial=S (the one with serial number S)"));
}

// An open connection does not outlive its process, so close has nothing to act on; status 1
// reports that and still counts as success.
TEST_F(ToolLinkTest, CloseInAFreshProcessFindsNothingOpen) {
  const ToolRun run = RunTool(dir, {"--device", device, "close"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, HasSubstr("close status 1"));
}

}  // namespace
}  // namespace retaillink::testing
