// The base data and bill import exports of the built shared library,
// through the virtual device: the trace line by line and the received
// files byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "exports/download_trace.hpp"
#include "exports/library_loader.hpp"
#include "support/temp_dir.hpp"

namespace retaillink::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

using IntFn = int();
using BaseFn = int(const char*, int, const char*, int);
using BillFn = int(const char*, int, const char*, int, int);

// Returns raw bytes, so line ends in the input texts reach the import unchanged.
Bytes Fixture(const std::string& name) {
  return ReadBytes(std::string(RETAILLINK_TEST_DATA) + "/" + name);
}


// The trace of a successful one-file download: reopening, then the file.
std::vector<std::string> DownloadTrace(std::uint8_t code, const Bytes& file) {
  // One device found and opened with status 0. No "close" line comes first, so this fits only an
  // import that starts with the device closed.
  std::vector<std::string> lines{"count 1", "open 0"};
  AddFileTrace(lines, code, file, 500);
  return lines;
}

class ImportExportsTest : public ::testing::Test {
 protected:
  LoadedLibrary& lib = LoadedLibrary::Get();
  TempDir dir;

  void SetUp() override {
    // Brings the device to the closed state that DownloadTrace() assumes, whatever the previous
    // test left behind.
    lib.Resolve<IntFn>("USB_Close")();
    lib.ResetFolder();
  }

  // The path is a std::string here and cannot be null, so the null case has to resolve the export
  // itself.
  int Base(const std::string& path, int header, const char* separator, int code) {
    return lib.Resolve<BaseFn>("ImportTextBase")(path.c_str(), header, separator, code);
  }
  int Bill(const std::string& path, int header, const char* separator, int code, int tag) {
    return lib.Resolve<BillFn>("ImportTextBill")(path.c_str(), header, separator, code, tag);
  }
  Bytes Received(const std::string& name) { return ReadBytes(lib.DevicePath("received/" + name)); }
  std::size_t ReceivedCount() {
    const auto folder = lib.Folder() / "received";
    // The folder is missing until a file has been received, and iterating over it would throw.
    if (!std::filesystem::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
  }
};

TEST_F(ImportExportsTest, BaseDataExample) {
  const std::string path = dir.Write("base.txt", Fixture("base_data.txt"));
  EXPECT_EQ(Base(path, 0, ",", 7), 2);
  const Bytes expected = Fixture("base_data_expected.bin");
  // The device file is written beside the source with a D added to its name; the bill import adds
  // a B.
  EXPECT_EQ(ReadBytes(path + "D"), expected);
  EXPECT_THAT(lib.TraceLines(), ElementsAreArray(DownloadTrace(7, expected)));
  EXPECT_EQ(Received("0001-c07.bin"), expected);
  EXPECT_EQ(ReceivedCount(), 1u);
}

TEST_F(ImportExportsTest, BillExample) {
  const std::string path = dir.Write("bill.txt", Fixture("bill_data.txt"));
  EXPECT_EQ(Bill(path, 0, ",", 9, 1), 3);
  const Bytes expected = Fixture("bill_data_expected.bin");
  EXPECT_EQ(ReadBytes(path + "B"), expected);
  const std::vector<std::string> trace = lib.TraceLines();
  EXPECT_THAT(trace, ElementsAreArray(DownloadTrace(9, expected)));
  // Four lines for count, open, pump and pause, six for the three announcements with their pauses,
  // one for the pause after them, three data reports and the chunk's closing pause: 15. The check
  // also keeps the indexes below in range.
  ASSERT_EQ(trace.size(), 4u + 6 + 1 + 3 + 1);
  // Index 11 = 4 + 6 + 1 is the first data report: report number 02, then the length 3b, which is
  // 59. The last one, at index 13, carries 4, so the file has 59 + 59 + 4 = 122 bytes.
  EXPECT_EQ(trace[11].substr(0, 8), "out 023b");
  EXPECT_EQ(trace[13].substr(0, 8), "out 0204");
  EXPECT_EQ(Received("0001-c09.bin"), expected);
}

TEST_F(ImportExportsTest, CrOnlyLinesAndAHeaderGiveTheSameFiles) {
  // The same records as in the fixture, but ended by a lone CR and preceded by a header that the
  // argument 1 skips.
  const std::string base = dir.Write("base.txt", "header\rA,BB,CCC\rD,E,F\r");
  EXPECT_EQ(Base(base, 1, ",", 7), 2);
  EXPECT_EQ(Received("0001-c07.bin"), Fixture("base_data_expected.bin"));
  const std::string bill =
      dir.Write("bill.txt", "h\rK1,AB,Z,1.5,2,NAME,X,Y\rK1,,D,,,,,\rK2,E,F,0,-0.25,G,,\r");
  EXPECT_EQ(Bill(bill, 1, ",", 9, 1), 3);
  // Number 0002, because the folder is not reset between the two imports.
  EXPECT_EQ(Received("0002-c09.bin"), Fixture("bill_data_expected.bin"));
}

TEST_F(ImportExportsTest, ALargerFileGoesOutInChunksAndPumpsWhileReading) {
  // 1000 lines: two pumps while reading, one before the announcement; a
  // device file of several chunks.
  std::string text;
  // Ten lines in a row share a key, which gives 100 keys for the 1000 lines.
  for (int i = 0; i < 1000; ++i)
    text += "K" + std::to_string(i / 10) + ",text" + std::to_string(i) + ",more,1.25,-3,six,x,y\r\n";
  const std::string path = dir.Write("big.txt", text);
  EXPECT_EQ(Bill(path, 0, ",", 0x21, 0x7F), 1000);
  const Bytes file = ReadBytes(path + "B");
  // More than 12288 bytes, so at least four chunks go out.
  ASSERT_GT(file.size(), 3u * 4096);
  std::vector<std::string> expected{"pump", "pump"};
  const std::vector<std::string> download = DownloadTrace(0x21, file);
  expected.insert(expected.end(), download.begin(), download.end());
  EXPECT_THAT(lib.TraceLines(), ElementsAreArray(expected));
  EXPECT_EQ(Received("0001-c21.bin"), file);
}

TEST_F(ImportExportsTest, NoRecordReopensTheDeviceAndAnnouncesNothing) {
  const std::string path = dir.Write("empty.txt", "");
  EXPECT_EQ(Base(path, 0, ",", 7), 0);
  EXPECT_EQ(Bill(path, 0, ",", 9, 1), 0);
  // The device file is created even when there is no record to put into it.
  EXPECT_TRUE(std::filesystem::exists(path + "D"));
  EXPECT_TRUE(ReadBytes(path + "B").empty());
  // The second import finds the device left open by the first, so its part begins with "close 0".
  // Each part ends after the pause, as an empty file is not announced.
  EXPECT_THAT(lib.TraceLines(), ElementsAre("count 1", "open 0", "pump", "sleep 500",  //
                                            "close 0", "count 1", "open 0", "pump", "sleep 500"));
  EXPECT_EQ(ReceivedCount(), 0u);
}

TEST_F(ImportExportsTest, FailuresBeforeTheDownloadLeaveTheDeviceAlone) {
  const std::string path = dir.Write("base.txt", Fixture("base_data.txt"));
  EXPECT_EQ(Base("", 0, ",", 7), -1);
  EXPECT_EQ(lib.Resolve<BaseFn>("ImportTextBase")(nullptr, 0, ",", 7), -1);
  EXPECT_EQ(Base(dir.File("missing.txt"), 0, ",", 7), -1);
  // Occupies the name of the bill's device file, so the import cannot create it and gives -2; the
  // directory must survive.
  std::filesystem::create_directory(path + "B");
  EXPECT_EQ(Bill(path, 0, ",", 9, 1), -2);
  EXPECT_TRUE(std::filesystem::is_directory(path + "B"));
  // Not even a count of devices is recorded, as all these failures come before the device is
  // looked for.
  EXPECT_TRUE(lib.TraceLines().empty());
}

TEST_F(ImportExportsTest, ADeviceThatCannotBeOpenedGivesMinus4AfterTheFileIsWritten) {
  const std::string path = dir.Write("base.txt", Fixture("base_data.txt"));
  lib.SetFile("attached", "0");
  EXPECT_EQ(Base(path, 0, ",", 7), -4);
  EXPECT_EQ(ReadBytes(path + "D"), Fixture("base_data_expected.bin"));
  // Two devices are refused like none: the count has to be exactly 1 before an open is tried.
  lib.SetFile("attached", "2");
  EXPECT_EQ(Bill(path, 0, ",", 9, 1), -4);
  // Back to one device, so that the last failure comes from the open status alone.
  lib.SetFile("attached", "1");
  lib.SetFile("open-status", "1");
  EXPECT_EQ(Base(path, 0, ",", 7), -4);
  // Three imports give four lines, because only the third gets as far as opening.
  EXPECT_THAT(lib.TraceLines(), ElementsAre("count 0", "count 2", "count 1", "open 1"));
  EXPECT_EQ(ReceivedCount(), 0u);
}

}  // namespace
}  // namespace retaillink::testing
