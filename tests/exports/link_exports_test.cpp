// The connection, command report and transfer exports of the built shared
// library, through the virtual device: traces line by line, received files
// byte by byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "exports/library_loader.hpp"
#include "support/temp_dir.hpp"

namespace retaillink::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

using IntFn = int();
using LengthCodeFn = int(int, int);
using LengthFn = int(int);
using PathFn = int(const char*);
using PathCodeFn = int(const char*, int);
using CodeFn = int(int);
using TransmitFn = void(const unsigned char*, unsigned int);
using TextFn = const char*();

// A test starts with the device closed and the folder reset. Tests that skip Connect therefore
// also pin down what the exports do on a closed device.
class LinkExportsTest : public ::testing::Test {
 protected:
  LoadedLibrary& lib = LoadedLibrary::Get();

  void SetUp() override {
    // The close has to come before the reset: closing a closed device traces "close 1", and tests
    // that compare the whole trace would find that line at the front.
    lib.Resolve<IntFn>("USB_Close")();
    lib.ResetFolder();
  }

  void Connect() {
    // A failed ASSERT leaves only this helper and the calling test runs on, so further failures
    // there may just follow from this one.
    ASSERT_EQ(lib.Resolve<IntFn>("AttemptConnection")(), 0);
    lib.ClearTrace();
  }

  std::string DataFile(const std::string& name, std::size_t size) {
    std::string content(size, '\0');
    // Full data reports carry 59 bytes, and 59 % 26 is 7, so the second report starts with H, not
    // A. Swapping neighbouring reports therefore changes the received file.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('A' + i % 26);
    lib.SetFile(name, content);
    return lib.DevicePath(name);
  }
};

TEST_F(LinkExportsTest, TestReturnsItsFixedText) {
  EXPECT_STREQ(lib.Resolve<TextFn>("test")(), "\xB2\xE2\xCA\xD4\xB3\xC9\xB9\xA6");
}

TEST_F(LinkExportsTest, AttemptConnectionTraces) {
  EXPECT_EQ(lib.Resolve<IntFn>("AttemptConnection")(), 0);
  // Open again: the library closes first.
  EXPECT_EQ(lib.Resolve<IntFn>("AttemptConnection")(), 0);
  EXPECT_THAT(lib.TraceLines(), ElementsAre("count 1", "open 0", "close 0", "count 1", "open 0"));
}

// Counts of 2 and 0 give -2 without an open line, as the count is tested first; a failed open
// gives -1. The count file is read with or without a line end.
TEST_F(LinkExportsTest, AttemptConnectionFailures) {
  auto attempt = lib.Resolve<IntFn>("AttemptConnection");
  auto close = lib.Resolve<IntFn>("USB_Close");
  lib.SetFile("attached", "2\n");
  EXPECT_EQ(attempt(), -2);
  lib.SetFile("attached", "0");
  EXPECT_EQ(attempt(), -2);
  lib.SetFile("attached", "1");
  lib.SetFile("open-status", "5");
  EXPECT_EQ(attempt(), -1);
  EXPECT_EQ(close(), 1);  // it stayed closed
  EXPECT_THAT(lib.TraceLines(),
              ElementsAre("count 2", "count 0", "count 1", "open 5", "close 1"));
}

TEST_F(LinkExportsTest, ATwoDeviceAttemptLeavesAnOpenDeviceClosed) {
  Connect();
  lib.SetFile("attached", "2");
  EXPECT_EQ(lib.Resolve<IntFn>("AttemptConnection")(), -2);
  EXPECT_EQ(lib.Resolve<IntFn>("USB_Close")(), 1);
  // The old connection is closed before the count is taken, so a failed attempt does not give it
  // back, and the extra USB_Close returns 1.
  EXPECT_THAT(lib.TraceLines(), ElementsAre("close 0", "count 2", "close 1"));
}

// The report is 04, the low byte of the code (0x1FF goes out as ff), then the length in four
// bytes, high byte first: 1000 is 000003e8. BILL, MACHINE and COMPANY send the codes 06, 07 and
// 08. The two calls with length 0 return -2 and leave no line, hence five reports for seven calls.
TEST_F(LinkExportsTest, DownloadDataFamily) {
  Connect();
  EXPECT_EQ(lib.Resolve<LengthCodeFn>("DownloadDATA")(1000, 6), 0);
  EXPECT_EQ(lib.Resolve<LengthCodeFn>("DownloadDATA2")(0x01020304, 0x1FF), 0);
  EXPECT_EQ(lib.Resolve<LengthFn>("DownloadDATABILL")(1), 0);
  EXPECT_EQ(lib.Resolve<LengthFn>("DownloadDATAMACHINE")(2), 0);
  EXPECT_EQ(lib.Resolve<LengthFn>("DownloadDATACOMPANY")(3), 0);
  EXPECT_EQ(lib.Resolve<LengthCodeFn>("DownloadDATA")(0, 6), -2);
  EXPECT_EQ(lib.Resolve<LengthFn>("DownloadDATABILL")(0), -2);
  EXPECT_THAT(lib.TraceLines(),
              ElementsAre("out " + Hex61("0406000003e8"), "sleep 200",
                          "out " + Hex61("04ff01020304"), "sleep 200",
                          "out " + Hex61("040600000001"), "sleep 200",
                          "out " + Hex61("040700000002"), "sleep 200",
                          "out " + Hex61("040800000003"), "sleep 200"));
}

TEST_F(LinkExportsTest, DownloadCmdFamilyAnnouncesThreeTimes) {
  Connect();
  const std::string path = DataFile("data.bin", 5000);
  struct Case {
    const char* name;
    std::string code;
  } cases[] = {{"ItemDownloadCMD", "01"},  {"FIREDownloadCMD", "02"}, {"IndexDownloadCMD", "04"},
               {"LotDownloadCMD", "05"},   {"BillDataDownloadCMD", "09"}};
  for (const Case& c : cases) {
    lib.ClearTrace();
    EXPECT_EQ(lib.Resolve<PathFn>(c.name)(path.c_str()), 0) << c.name;
    const std::string out = "out " + Hex61("04" + c.code + "00001388");
    EXPECT_THAT(lib.TraceLines(), ElementsAre(out, "sleep 200", out, "sleep 200", out, "sleep 200"))
        << c.name;
  }
  lib.ClearTrace();
  EXPECT_EQ(lib.Resolve<PathCodeFn>("DownloadCMD")(path.c_str(), 0x33), 0);
  EXPECT_EQ(lib.TraceLines().front(), "out " + Hex61("043300001388"));
}

TEST_F(LinkExportsTest, DownloadCmdFailuresSendNothing) {
  auto download = lib.Resolve<PathCodeFn>("DownloadCMD");
  const std::string empty = DataFile("empty.bin", 0);
  const std::string tooLong = lib.DevicePath(std::string(270, 'z'));
  // An existing file of no bytes gives -2; the paths that lead to no file give -1.
  EXPECT_EQ(download(empty.c_str(), 1), -2);
  EXPECT_EQ(download(nullptr, 1), -1);
  EXPECT_EQ(download("", 1), -1);
  EXPECT_EQ(download(lib.DevicePath("missing").c_str(), 1), -1);
  EXPECT_EQ(download(tooLong.c_str(), 1), -1);
  // The device is closed here, but a report to a closed device is still traced, so an empty trace
  // means that none was tried.
  EXPECT_TRUE(lib.TraceLines().empty());
}

TEST_F(LinkExportsTest, UploadCommandsGoOutEvenWhenClosed) {
  EXPECT_EQ(lib.Resolve<IntFn>("ItemUploadCMD")(), 0);
  EXPECT_EQ(lib.Resolve<CodeFn>("UploadCMD")(0x0A), 0);
  const std::string up3 = "out " + Hex61("040300000000");
  const std::string upA = "out " + Hex61("040a00000000");
  EXPECT_THAT(lib.TraceLines(), ElementsAre(up3, "sleep 200", up3, "sleep 200", up3, "sleep 200",
                                            upA, "sleep 200", upA, "sleep 200", upA, "sleep 200"));
  EXPECT_FALSE(std::filesystem::exists(lib.Folder() / "received"));
}

TEST_F(LinkExportsTest, TransmitToDeviceBothNames) {
  const unsigned char block[] = {0xDE, 0xAD, 0xBE, 0xEF};
  // A data report is 02, the byte count, then the bytes. A count of 0 sends nothing, so three
  // calls leave two lines.
  lib.Resolve<TransmitFn>("TransmitToDevice")(block, 4);
  lib.Resolve<TransmitFn>("TransmitToDevice2")(block, 0);
  lib.Resolve<TransmitFn>("TransmitToDevice2")(block, 1);
  EXPECT_THAT(lib.TraceLines(),
              ElementsAre("out " + Hex61("0204deadbeef"), "out " + Hex61("0201de")));
}

TEST_F(LinkExportsTest, AnnouncedFileIsReceivedByTheVirtualDevice) {
  Connect();
  const std::string path = DataFile("goods.txtG", 5000);
  EXPECT_EQ(lib.Resolve<PathFn>("ItemDownloadCMD")(path.c_str()), 0);
  EXPECT_EQ(lib.Resolve<PathFn>("Transferfile")(path.c_str()), 0);
  const auto lines = lib.TraceLines();
  // Six lines announce the file. The data goes out in blocks of up to 4096 bytes, each followed by
  // a sleep. 4096 is 69 * 59 + 25, so 70 reports, the last with 0x19 bytes; the other 904 bytes
  // are 15 * 59 + 19, so 16 reports, the last with 0x13.
  ASSERT_EQ(lines.size(), 6u + 70 + 1 + 16 + 1);
  EXPECT_EQ(lines[6].substr(0, 8), "out 023b");
  EXPECT_EQ(lines[75].substr(0, 8), "out 0219");
  EXPECT_EQ(lines[76], "sleep 100");
  EXPECT_EQ(lines[92].substr(0, 8), "out 0213");
  EXPECT_EQ(lines[93], "sleep 100");
  EXPECT_EQ(ReadBytes(lib.DevicePath("received/0001-c01.bin")), ReadBytes(path));

  // A second file gets the next number.
  const std::string small = DataFile("small.bin", 10);
  EXPECT_EQ(lib.Resolve<PathCodeFn>("DownloadCMD")(small.c_str(), 0x1C), 0);
  EXPECT_EQ(lib.Resolve<PathFn>("Transferfile")(small.c_str()), 0);
  EXPECT_EQ(ReadBytes(lib.DevicePath("received/0002-c1c.bin")), ReadBytes(small));
}

TEST_F(LinkExportsTest, ACommandReportEndsAShortFile) {
  Connect();
  const unsigned char block[] = {1, 2, 3};
  EXPECT_EQ(lib.Resolve<LengthCodeFn>("DownloadDATA")(10, 6), 0);
  lib.Resolve<TransmitFn>("TransmitToDevice")(block, 3);
  EXPECT_EQ(lib.Resolve<LengthCodeFn>("DownloadDATA")(4, 7), 0);  // ends the first
  EXPECT_EQ(lib.Resolve<LengthCodeFn>("DownloadDATA")(4, 8), 0);  // the second got nothing
  lib.Resolve<TransmitFn>("TransmitToDevice")(block, 3);
  // The first file was announced with 10 bytes and keeps the 3 that came. Code 7 got no data, so
  // it makes no file and uses up no number: code 8 follows as 0002, readable with 3 of its 4
  // bytes.
  EXPECT_EQ(ReadBytes(lib.DevicePath("received/0001-c06.bin")), Bytes({1, 2, 3}));
  EXPECT_EQ(ReadBytes(lib.DevicePath("received/0002-c08.bin")), Bytes({1, 2, 3}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(lib.Folder() / "received"),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(LinkExportsTest, AClosedDeviceReceivesNothing) {
  const std::string path = DataFile("closed.bin", 100);
  EXPECT_EQ(lib.Resolve<PathFn>("ItemDownloadCMD")(path.c_str()), 0);
  EXPECT_EQ(lib.Resolve<PathFn>("Transferfile")(path.c_str()), 0);
  // 100 bytes take two data reports, of 59 and 41, and one sleep after the six announcing lines.
  // Results and trace do not show that the device is closed.
  EXPECT_EQ(lib.TraceLines().size(), 6u + 2 + 1);
  EXPECT_FALSE(std::filesystem::exists(lib.Folder() / "received"));
}

// The codes differ from those of DownloadCMD: an empty file is a success with nothing sent, a null
// or empty path gives -2, and a file that cannot be opened gives -3.
TEST_F(LinkExportsTest, TransferfileResults) {
  auto transfer = lib.Resolve<PathFn>("Transferfile");
  const std::string empty = DataFile("empty.bin", 0);
  EXPECT_EQ(transfer(empty.c_str()), 0);
  EXPECT_EQ(transfer(nullptr), -2);
  EXPECT_EQ(transfer(""), -2);
  EXPECT_EQ(transfer(lib.DevicePath("missing").c_str()), -3);
  EXPECT_EQ(transfer(lib.DevicePath(std::string(261, 'q')).c_str()), -3);
  EXPECT_TRUE(lib.TraceLines().empty());
}

}  // namespace
}  // namespace retaillink::testing
