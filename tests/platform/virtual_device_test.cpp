// The virtual device's folder files and the link trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/link_trace.hpp"
#include "platform/virtual_device.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"

namespace retaillink::testing {
namespace {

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
    return traced.GetInputReport_Interrupt(into.data(), static_cast<std::uint32_t>(into.size()), 1, &got);
  }
};

TEST_F(VirtualDeviceTest, DefaultsWithoutFiles) {
  EXPECT_EQ(device.GetNumHidDevices(0x10C4, 0x8258), 1u);
  EXPECT_EQ(device.GetInputReportBufferLength(), 61);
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
  dir.Write("input", "01 05 AA bb\nfail\n" + std::string(130, 'f') + "\n");
  Bytes r;
  ASSERT_EQ(Read(r), 0);
  EXPECT_EQ(r, Report61({0x01, 0x05, 0xAA, 0xBB}));
  EXPECT_NE(Read(r), 0);
  ASSERT_EQ(Read(r), 0);
  EXPECT_EQ(r, Bytes(61, 0xFF));  // cut to the report length
  EXPECT_NE(Read(r), 0);          // nothing left
  EXPECT_EQ(Trace(), (std::vector<std::string>{"in 0105aabb" + std::string(114, '0'), "in fail",
                                               "in " + std::string(122, 'f'), "in fail"}));
}

TEST_F(VirtualDeviceTest, AClosedDeviceFailsReadsWithoutTakingALine) {
  dir.Write("input", "0102\n");
  Bytes r;
  EXPECT_NE(Read(r), 0);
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
  EXPECT_EQ(Trace(), std::vector<std::string>{"in 0102" + std::string(124, '0')});
}

TEST_F(VirtualDeviceTest, ARepeatedCommandReportChangesNothing) {
  ASSERT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 0);
  const Bytes command = Report61({0x04, 0x05, 0, 0, 0, 61});
  for (int i = 0; i < 3; ++i) device.SetOutputReport_Interrupt(command.data(), 61);
  Bytes data = Report61({0x02, 59});
  for (int i = 0; i < 59; ++i) data[2 + i] = static_cast<std::uint8_t>(i);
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

TEST(LinkTraceTest, LinesAndHex) {
  TempDir dir;
  platform::LinkTrace trace(dir.File("t"));
  trace.Line("count", 1);
  trace.Line("out", Bytes{0x00, 0xAB, 0x0F});
  trace.Line("pump");
  trace.Flush();
  trace.Line("sleep", 200);
  trace.Flush();
  EXPECT_EQ(ReadText(dir.File("t")), "count 1\nout 00ab0f\npump\nsleep 200\n");
}

}  // namespace
}  // namespace retaillink::testing
