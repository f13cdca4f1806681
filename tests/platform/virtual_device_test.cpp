// The virtual device's folder files and the link trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/trace/link_trace.hpp"
#include "platform/virtual/virtual_device.hpp"
#include "platform/virtual_device_bench.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"

namespace retaillink::testing {
namespace {

using ::testing::IsEmpty;
using ::testing::StartsWith;

class VirtualDeviceTest : public ::testing::Test {
 protected:
  TempDir dir;
  platform::VirtualDevice device{dir.path().string()};
  platform::LinkTrace trace{dir.File("trace")};
  platform::TracedDevice traced{device, trace};

  std::vector<std::string> Trace() {
    trace.Flush();
    std::vector<std::string> lines;
    std::istringstream in(ReadText(dir.File("trace")));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::uint8_t Read(Bytes& into) {
    into.assign(traced.GetInputReportBufferLength(), 0xEE);
    std::uint32_t got = 0;
    return traced.GetInputReport_Interrupt(into.data(), static_cast<std::uint32_t>(into.size()), 1,
                                           &got);
  }
};

TEST_F(VirtualDeviceTest, DefaultsWithoutFiles) {
  EXPECT_EQ(device.GetNumHidDevices(0x10C4, 0x8258), 1u);
  EXPECT_EQ(device.GetInputReportBufferLength(), 61);
  // Closing a device that is not open gives 1; the same call after a successful open gives 0.
  EXPECT_EQ(device.Close(), 1);
  EXPECT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 0);
  EXPECT_TRUE(device.IsOpened());
  EXPECT_EQ(device.Close(), 0);
}

TEST_F(VirtualDeviceTest, FolderFilesAreReadAtEveryEvent) {
  dir.Write("attached", "3\n");
  EXPECT_EQ(device.GetNumHidDevices(0x10C4, 0x8258), 3u);
  dir.Write("open-status", "7");
  EXPECT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 7);
  EXPECT_FALSE(device.IsOpened());
  dir.Write("input-length", "64");
  EXPECT_EQ(device.GetInputReportBufferLength(), 64);
}

TEST_F(VirtualDeviceTest, InputLinesAreTakenOneByOne) {
  ASSERT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 0);
  // Three lines for three outcomes: spaced hex in mixed case, a read told to fail, and 130 digits,
  // which are 65 bytes and so 4 more than a report holds.
  dir.Write("input", "01 05 AA bb\nfail\n" + std::string(130, 'f') + "\n");
  Bytes r;
  ASSERT_EQ(Read(r), 0);
  EXPECT_EQ(r, Report61({0x01, 0x05, 0xAA, 0xBB}));
  EXPECT_NE(Read(r), 0);
  ASSERT_EQ(Read(r), 0);
  EXPECT_EQ(r, Bytes(61, 0xFF));  // cut to the report length
  EXPECT_NE(Read(r), 0);          // nothing left
  // A traced report covers its full length: 4 bytes give 8 digits and 114 zeros, 122 digits for 61
  // bytes. The device was opened directly, so no "open" line comes first.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"in 0105aabb" + std::string(114, '0'), "in fail",
                                               "in " + std::string(122, 'f'), "in fail"}));
}

// A read of an empty input waits up to the read time-out, looking at the
// input at every poll; the waiting goes through the clock the device was
// given, and a line that comes meanwhile is read at the next poll.
TEST_F(VirtualDeviceTest, AReadOfAnEmptyInputWaitsOnItsClockForALine) {
  RecordingClock clock;
  platform::VirtualDevice waiting(dir.path().string(), &clock);
  platform::TracedDevice tracedWaiting(waiting, trace);
  ASSERT_EQ(waiting.Open(0, 0x10C4, 0x8258, 0), 0);
  Bytes r(61);
  std::uint32_t got = 0;
  constexpr std::uint32_t kPolls =
      platform::VirtualDevice::kReadTimeoutMs / platform::VirtualDevice::kReadPollMs;
  EXPECT_NE(tracedWaiting.GetInputReport_Interrupt(r.data(), 61, 1, &got), 0);
  EXPECT_EQ(clock.sleeps, std::vector<std::uint32_t>(kPolls, platform::VirtualDevice::kReadPollMs));
  // A feed from another process, during the third poll.
  clock.sleeps.clear();
  clock.onSleep = [&](std::uint32_t) {
    if (clock.sleeps.size() == 3) dir.Write("input", "01 02 03\n");
  };
  EXPECT_EQ(tracedWaiting.GetInputReport_Interrupt(r.data(), 61, 1, &got), 0);
  EXPECT_EQ(r, Report61({0x01, 0x02, 0x03}));
  EXPECT_EQ(clock.sleeps.size(), 3u);
  // A line there already is read at once; a closed device fails at once.
  clock.onSleep = nullptr;
  clock.sleeps.clear();
  dir.Write("input", "01 04\n");
  EXPECT_EQ(tracedWaiting.GetInputReport_Interrupt(r.data(), 61, 1, &got), 0);
  EXPECT_EQ(waiting.Close(), 0);
  EXPECT_NE(tracedWaiting.GetInputReport_Interrupt(r.data(), 61, 1, &got), 0);
  EXPECT_THAT(clock.sleeps, IsEmpty());
  // One trace line a read, whatever the wait.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"in fail", "in 010203" + std::string(116, '0'),
                                               "in 0104" + std::string(118, '0'), "in fail"}));
}

// The takes file counts the reports down; the report the device refuses is
// traced as not taken and adds nothing to the file being received; a
// closed device refuses every report without touching the count.
TEST_F(VirtualDeviceTest, TakesCountsDownAndARefusedReportIsTracedAsNotTaken) {
  ASSERT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 0);
  dir.Write("takes", "2");
  const Bytes command = Report61({0x04, 0x09, 0, 0, 0, 3});
  const Bytes data = Report61({0x02, 0x03, 'a', 'b', 'c'});
  EXPECT_EQ(traced.SetOutputReport_Interrupt(command.data(), 61), 0);
  EXPECT_EQ(ReadText(dir.File("takes")), "1\n");
  EXPECT_EQ(traced.SetOutputReport_Interrupt(command.data(), 61), 0);
  EXPECT_EQ(ReadText(dir.File("takes")), "0\n");
  EXPECT_NE(traced.SetOutputReport_Interrupt(data.data(), 61), 0);
  EXPECT_EQ(ReadText(dir.File("takes")), "0\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("received")));
  dir.Write("takes", "1");
  EXPECT_EQ(traced.SetOutputReport_Interrupt(data.data(), 61), 0);
  EXPECT_EQ(ReadText(dir.File("received/0001-c09.bin")), "abc");
  dir.Write("takes", "5");
  ASSERT_EQ(device.Close(), 0);
  EXPECT_NE(traced.SetOutputReport_Interrupt(command.data(), 61), 0);
  EXPECT_EQ(ReadText(dir.File("takes")), "5");
  const std::string zeros(110, '0');
  EXPECT_EQ(Trace(),
            (std::vector<std::string>{"out 040900000003" + zeros, "out 040900000003" + zeros,
                                      "out fail 0203616263" + std::string(112, '0'),
                                      "out 0203616263" + std::string(112, '0'),
                                      "out fail 040900000003" + zeros}));
  EXPECT_FALSE(std::filesystem::exists(dir.File("errors")));
}

TEST_F(VirtualDeviceTest, AClosedDeviceFailsReadsWithoutTakingALine) {
  dir.Write("input", "0102\n");
  Bytes r;
  EXPECT_NE(Read(r), 0);
  // The failed read must leave the line in place, or the read after the open below would find
  // nothing.
  EXPECT_EQ(ReadText(dir.File("input")), "0102\n");
  ASSERT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 0);
  EXPECT_EQ(Read(r), 0);
  EXPECT_EQ(ReadText(dir.File("input")), "");
}

TEST_F(VirtualDeviceTest, LongerInputReportsAreTracedWhole) {
  ASSERT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 0);
  dir.Write("input-length", "64");
  dir.Write("input", "0102\r\n");
  Bytes r;
  ASSERT_EQ(Read(r), 0);
  EXPECT_EQ(r.size(), 64u);
  // The line ending "\r\n" adds no bytes: 4 digits and 124 zeros make the 128 digits of a 64-byte
  // report.
  EXPECT_EQ(Trace(), std::vector<std::string>{"in 0102" + std::string(124, '0')});
}

TEST_F(VirtualDeviceTest, ARepeatedCommandReportChangesNothing) {
  ASSERT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 0);
  const Bytes command = Report61({0x04, 0x05, 0, 0, 0, 61});
  for (int i = 0; i < 3; ++i) device.SetOutputReport_Interrupt(command.data(), 61);
  Bytes data = Report61({0x02, 59});
  for (std::size_t i = 0; i < 59; ++i) data[2 + i] = static_cast<std::uint8_t>(i);
  device.SetOutputReport_Interrupt(data.data(), 61);
  // A repeat after data arrived is a new announcement.
  device.SetOutputReport_Interrupt(command.data(), 61);
  device.SetOutputReport_Interrupt(data.data(), 61);
  device.SetOutputReport_Interrupt(data.data(), 61);  // only 2 more bytes wanted
  device.SetOutputReport_Interrupt(data.data(), 61);  // no file being collected
  const Bytes first(data.begin() + 2, data.end());
  Bytes second = first;
  second.insert(second.end(), {0, 1});
  EXPECT_EQ(ReadBytes(dir.File("received/0001-c05.bin")), first);
  EXPECT_EQ(ReadBytes(dir.File("received/0002-c05.bin")), second);
  EXPECT_FALSE(std::filesystem::exists(dir.File("received/0003-c05.bin")));
}

// Each setting is a decimal number within its range; anything else is a
// device fault, and no value wraps into another.
TEST_F(VirtualDeviceTest, SettingsOutsideTheirRangeAreDeviceFaults) {
  const std::vector<std::pair<std::string, std::uint32_t>> attached{{"0", 0},
                                                                    {"1", 1},
                                                                    {" 2\r\n", 2},
                                                                    {"007", 7},
                                                                    {"4294967295", 4294967295u},
                                                                    {"4294967296", 0},
                                                                    {"4294967297", 0},
                                                                    {"18446744073709551617", 0},
                                                                    {"-1", 0},
                                                                    {"+1", 0},
                                                                    {"1.0", 0},
                                                                    {"0x1", 0},
                                                                    {"1 1", 0},
                                                                    {"one", 0},
                                                                    {"", 0}};
  for (const auto& [content, count] : attached) {
    dir.Write("attached", content);
    EXPECT_EQ(device.GetNumHidDevices(0x10C4, 0x8258), count) << "attached \"" << content << '"';
  }

  // Status 0 opens the device; a fault fails the open with status 1.
  const std::vector<std::pair<std::string, std::uint8_t>> openStatus{
      {"0", 0},          {"7", 7},  {"255", 255}, {"256", 1}, {"257", 1}, {"65536", 1},
      {"4294967296", 1}, {"-1", 1}, {"-255", 1},  {"x", 1},   {"", 1}};
  for (const auto& [content, status] : openStatus) {
    device.Close();
    dir.Write("open-status", content);
    EXPECT_EQ(device.Open(0, 0x10C4, 0x8258, 0), status) << "open-status \"" << content << '"';
    EXPECT_EQ(device.IsOpened(), status == 0) << "open-status \"" << content << '"';
  }
  std::filesystem::remove(dir.File("open-status"));

  // A faulty report length reads nothing and leaves the input as it is;
  // the length the readers size their buffers by stays 61.
  struct LengthCase {
    std::string content;
    std::uint16_t length;
    bool reads;
  };
  const std::vector<LengthCase> inputLength{
      {"61", 61, true},     {"100", 100, true},   {" 64\n", 64, true},       {"60", 61, false},
      {"101", 61, false},   {"65597", 61, false}, {"4294967357", 61, false}, {"-61", 61, false},
      {"sixty", 61, false}, {"", 61, false}};
  ASSERT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 0);
  for (const auto& c : inputLength) {
    dir.Write("input-length", c.content);
    dir.Write("input", "0102\n");
    EXPECT_EQ(device.GetInputReportBufferLength(), c.length)
        << "input-length \"" << c.content << '"';
    Bytes r(100, 0);
    std::uint32_t got = 0;
    EXPECT_EQ(device.GetInputReport_Interrupt(r.data(), 100, 1, &got) == 0, c.reads)
        << "input-length \"" << c.content << '"';
    EXPECT_EQ(got, c.reads ? c.length : 0u);
    EXPECT_EQ(ReadText(dir.File("input")), c.reads ? "" : "0102\n");
  }
}

TEST_F(VirtualDeviceTest, ASettingThatIsNoFileIsADeviceFault) {
  std::filesystem::create_directory(dir.File("attached"));
  std::filesystem::create_directory(dir.File("open-status"));
  // A folder in place of the file is not treated as a missing file, which would give the defaults:
  // count 1 and open status 0.
  EXPECT_EQ(device.GetNumHidDevices(0x10C4, 0x8258), 0u);
  EXPECT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 1);
  EXPECT_FALSE(device.IsOpened());
}

// A folder of its own for each bench: the good one shows what the faulty
// one must still give and trace.
class VirtualDeviceErrorsTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string Folder(const std::string& name) const {
    std::filesystem::create_directory(dir.path() / name);
    return dir.File(name);
  }
};

TEST_F(VirtualDeviceErrorsTest, AReceivedFolderThatIsAPlainFileIsRecorded) {
  VirtualDeviceBench good(Folder("good")), bad(Folder("bad"));
  const std::string received = bad.folder + "/received";
  { std::ofstream(received) << "not a folder"; }

  const std::string goods = Payload("goods", 5000), index = Payload("index", 100);
  // The 5000 bytes travel as 86 data reports, yet the lost file may add only one line to the
  // errors.
  EXPECT_EQ(bad.Download(goods, 1), good.Download(goods, 1));
  EXPECT_EQ(bad.Download(index, 4), good.Download(index, 4));
  EXPECT_EQ(bad.TraceLines(), good.TraceLines());

  EXPECT_EQ(ReadText(good.folder + "/received/0001-c01.bin"), goods);
  EXPECT_EQ(ReadText(good.folder + "/received/0002-c04.bin"), index);
  EXPECT_THAT(good.Errors(), IsEmpty());
  // One line for each file lost, with the system's reason.
  EXPECT_EQ(ReadText(received), "not a folder");
  const auto errors = bad.Errors();
  ASSERT_EQ(errors.size(), 2u) << ReadText(bad.folder + "/errors");
  EXPECT_THAT(errors[0], StartsWith("cannot write received/0001-c01.bin: "));
  // The number is still 0001 because the first file was never created; the good folder has reached
  // 0002 by then.
  EXPECT_THAT(errors[1], StartsWith("cannot write received/0001-c04.bin: "));
  // The 6 is the length of ".bin: ", so a line that ends there without a reason fails.
  for (const auto& line : errors) EXPECT_GT(line.size(), line.find(".bin: ") + 6) << line;
}

// Whether this runs under Wine, whose files do not tell that they were
// removed while they are still open.
bool UnderWine() {
#if defined(_WIN32)
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// A received file is written through the one handle that created it until
// it is complete. Renamed while it is collected, it is filled under its new
// name, whole, and nothing is recorded. Removed while it is collected, it
// gets nothing more, and that is recorded; the results and the trace are
// those of a device whose files nobody touches.
TEST_F(VirtualDeviceErrorsTest, AReceivedFileRenamedOrRemovedWhileCollected) {
  VirtualDeviceBench bench(Folder("device")), good(Folder("good"));
  const std::string content = Payload("goods", 200);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(content.data()), 200);
  const std::string received = bench.folder + "/received/";
  for (VirtualDeviceBench* b : {&bench, &good}) ASSERT_EQ(link::AttemptConnection(b->traced), 0);
  const auto sendInTwo = [&](VirtualDeviceBench& b, const std::function<void()>& between) {
    EXPECT_EQ(link::DownloadDATA(b.Link(), 200, 1), 0);
    link::TransmitToDevice(b.traced, bytes.first(100));
    between();
    link::TransmitToDevice(b.traced, bytes.subspan(100));
  };

  sendInTwo(bench,
            [&] { std::filesystem::rename(received + "0001-c01.bin", received + "renamed.bin"); });
  EXPECT_EQ(ReadText(received + "renamed.bin"), content);
  EXPECT_FALSE(std::filesystem::exists(received + "0001-c01.bin"));
  EXPECT_THAT(bench.Errors(), IsEmpty());

  // The number is free again once the first file took another name.
  sendInTwo(bench, [&] { ASSERT_TRUE(std::filesystem::remove(received + "0001-c01.bin")); });
  EXPECT_FALSE(std::filesystem::exists(received + "0001-c01.bin"));
  EXPECT_EQ(ReadText(received + "renamed.bin"), content);
  if (UnderWine()) {
    // The removed file took the rest, and went once it was complete.
    EXPECT_THAT(bench.Errors(), IsEmpty());
  } else {
    EXPECT_THAT(bench.Errors(), ::testing::ElementsAre("cannot write received/0001-c01.bin: it "
                                                       "was removed while it was received"));
  }

  for (int i = 0; i < 2; ++i) sendInTwo(good, [] {});
  EXPECT_EQ(bench.TraceLines(), good.TraceLines());
}

// Closing the device in the middle of a file lets the file go, so that the
// host may empty the folder then. Once the device is open again, the rest
// goes to the file when its name still leads to it; when it was removed
// meanwhile, the rest goes nowhere, and that is recorded.
TEST_F(VirtualDeviceErrorsTest, AReceivedFileIsLetGoWhileTheDeviceIsClosed) {
  VirtualDeviceBench bench(Folder("device"));
  const std::string content = Payload("goods", 200);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(content.data()), 200);
  const std::string received = bench.folder + "/received";
  const auto sendAroundAClose = [&](const std::function<void()>& whileClosed) {
    ASSERT_EQ(link::AttemptConnection(bench.traced), 0);
    EXPECT_EQ(link::DownloadDATA(bench.Link(), 200, 1), 0);
    link::TransmitToDevice(bench.traced, bytes.first(100));
    EXPECT_EQ(bench.traced.Close(), 0);
    whileClosed();
    ASSERT_EQ(link::AttemptConnection(bench.traced), 0);
    link::TransmitToDevice(bench.traced, bytes.subspan(100));
  };

  sendAroundAClose([] {});
  EXPECT_EQ(ReadText(received + "/0001-c01.bin"), content);
  EXPECT_THAT(bench.Errors(), IsEmpty());

  sendAroundAClose([&] { EXPECT_GT(std::filesystem::remove_all(received), 0u); });
  EXPECT_FALSE(std::filesystem::exists(received));
  EXPECT_THAT(bench.Errors(), ::testing::ElementsAre("cannot write received/0002-c01.bin: it "
                                                     "was removed while it was received"));
}

TEST(LinkTraceTest, LinesAndHex) {
  TempDir dir;
  platform::LinkTrace trace(dir.File("t"));
  trace.Line("count", 1);
  trace.Line("out", Bytes{0x00, 0xAB, 0x0F});
  trace.Line("pump");
  trace.Flush();
  // Written after the first flush, so the comparison also shows that a later flush adds to the
  // file and does not replace it.
  trace.Line("sleep", 200);
  trace.Flush();
  EXPECT_EQ(ReadText(dir.File("t")), "count 1\nout 00ab0f\npump\nsleep 200\n");
}

}  // namespace
}  // namespace retaillink::testing
