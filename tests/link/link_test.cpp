// Connection, command reports and file transfer against a scripted device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "link/device_link.hpp"
#include "platform/native/native_backends.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {
namespace {

using ::testing::ElementsAre;

// Shared fixture for the link tests. GoogleTest builds a new one for each test, so the recorded
// calls, reports and sleeps don't carry over between tests. Members are initialised in declaration
// order, so files must stand before link, whose initialiser dereferences it. The member named link
// doesn't get in the way of link:: in the test bodies, because lookup before :: considers only
// namespaces, types and templates.
class LinkTest : public ::testing::Test {
 protected:
  ScriptedDevice device;
  RecordingClock clock;
  CountingPump pump;
  std::unique_ptr<platform::FileSystem> files = platform::MakeNativeFileSystem(EagerWorkers());
  link::LinkServices link{device, clock, EagerWorkers(), pump, *files};
  TempDir dir;

  // Byte i is (i * 7 + 3) mod 256, so the file starts 3, 10, 17. As 7 is odd, the pattern repeats
  // only after 256 bytes, and a report cut at the wrong offset shows up as different bytes.
  std::string FileOfSize(std::size_t n, const std::string& name = "f.bin") {
    Bytes content(n);
    for (std::size_t i = 0; i < n; ++i) content[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return dir.Write(name, content);
  }
};

TEST_F(LinkTest, CommandReportLayout) {
  const auto plain = link::CommandReport(6, 1000);
  EXPECT_EQ(Bytes(plain.begin(), plain.end()), Report61({0x04, 0x06, 0x00, 0x00, 0x03, 0xE8}));
  // The code's low byte; the length big-endian.
  const auto r = link::CommandReport(0x1234, 0xA1B2C3D4);
  // Code 0x1234 is cut to 0x34, while all four bytes of the length are kept.
  EXPECT_EQ(Bytes(r.begin(), r.end()), Report61({0x04, 0x34, 0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST_F(LinkTest, AttemptConnectionOpensIndexZeroWithTheIds) {
  EXPECT_EQ(link::AttemptConnection(device), 0);
  EXPECT_TRUE(device.open);
  EXPECT_THAT(device.calls, ElementsAre("count", "open 0 4292 33368"));
}

// The close comes before the count, so an open device is given up even if the new attempt then
// fails.
TEST_F(LinkTest, AttemptConnectionOnAnOpenDeviceClosesAndReopens) {
  device.open = true;
  EXPECT_EQ(link::AttemptConnection(device), 0);
  EXPECT_THAT(device.calls, ElementsAre("close", "count", "open 0 4292 33368"));
  EXPECT_TRUE(device.open);
}

// None and several attached devices give the same -2. No open is tried, and the device that was
// open beforehand stays closed.
TEST_F(LinkTest, AttemptConnectionNeedsExactlyOneDevice) {
  for (std::uint32_t attached : {0u, 2u}) {
    device.calls.clear();
    device.open = true;
    device.attached = attached;
    EXPECT_EQ(link::AttemptConnection(device), -2) << attached;
    EXPECT_FALSE(device.open);
    EXPECT_THAT(device.calls, ElementsAre("close", "count"));
  }
}

// The device's own status 3 is not passed on; the caller sees -1, distinct from the -2 of a wrong
// device count.
TEST_F(LinkTest, AttemptConnectionReportsAFailedOpen) {
  device.openStatus = 3;
  EXPECT_EQ(link::AttemptConnection(device), -1);
  EXPECT_FALSE(device.open);
}

TEST_F(LinkTest, UsbCloseReturnsTheCloseStatus) {
  device.open = true;
  EXPECT_EQ(link::USB_Close(device), 0);
  EXPECT_EQ(link::USB_Close(device), 1);
}

// DownloadDATA takes the length before the code, the reverse of CommandReport: 1000 becomes 03 E8
// and 6 lands in byte 1.
TEST_F(LinkTest, DownloadDataSendsOnceAndSleeps200) {
  EXPECT_EQ(link::DownloadDATA(link, 1000, 6), 0);
  EXPECT_THAT(device.sent, ElementsAre(Report61({0x04, 0x06, 0x00, 0x00, 0x03, 0xE8})));
  EXPECT_THAT(clock.sleeps, ElementsAre(200));
}

TEST_F(LinkTest, DownloadDataOfLengthZeroSendsNothing) {
  EXPECT_EQ(link::DownloadDATA(link, 0, 6), -2);
  EXPECT_TRUE(device.sent.empty());
  EXPECT_TRUE(clock.sleeps.empty());
}

// Only a length of zero is refused. -1 is converted to 0xFFFFFFFF and sent as four FF bytes.
TEST_F(LinkTest, DownloadDataTakesANegativeLengthAsItsBits) {
  EXPECT_EQ(link::DownloadDATA(link, -1, 7), 0);
  EXPECT_THAT(device.sent, ElementsAre(Report61({0x04, 0x07, 0xFF, 0xFF, 0xFF, 0xFF})));
}

// The file's size is the announced length: 5000 is 0x1388. A sleep of 200 follows every send, the
// last one included.
TEST_F(LinkTest, DownloadCmdAnnouncesAFileThreeTimes) {
  const std::string path = FileOfSize(5000);
  EXPECT_EQ(link::DownloadCMD(link, path.c_str(), 1), 0);
  const Bytes expected = Report61({0x04, 0x01, 0x00, 0x00, 0x13, 0x88});
  EXPECT_THAT(device.sent, ElementsAre(expected, expected, expected));
  EXPECT_THAT(clock.sleeps, ElementsAre(200, 200, 200));
}

// -2 means the file was found but is empty; -1 covers a path that is missing, blank or can't be
// opened as a file. The path strings are named locals because the table keeps only their c_str
// pointers.
TEST_F(LinkTest, DownloadCmdFailures) {
  const std::string empty = FileOfSize(0);
  const std::string longPath = dir.File(std::string(300, 'x'));
  const std::string folder = dir.path().string();
  struct Case {
    const char* path;
    int result;
  } cases[] = {
      {empty.c_str(), -2},    {nullptr, -1},        {"", -1}, {"/no/such/file", -1},
      {longPath.c_str(), -1}, {folder.c_str(), -1},  // a directory is no file
  };
  for (const Case& c : cases) {
    EXPECT_EQ(link::DownloadCMD(link, c.path, 1), c.result) << (c.path ? c.path : "(null)");
  }
  EXPECT_TRUE(device.sent.empty());
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(LinkTest, UploadCmdSendsLengthZeroThreeTimesEvenWhenClosed) {
  EXPECT_EQ(link::UploadCMD(link, 3), 0);
  const Bytes expected = Report61({0x04, 0x03});
  EXPECT_THAT(device.sent, ElementsAre(expected, expected, expected));
  EXPECT_THAT(clock.sleeps, ElementsAre(200, 200, 200));
}

// A report has 61 bytes: 02, the payload size, then up to 59 payload bytes. A block of 119
// therefore becomes 59, 59 and 1, and an empty block sends no report at all.
TEST_F(LinkTest, TransmitCutsBlocksInto59ByteReports) {
  struct Case {
    std::size_t length;
    std::vector<std::uint8_t> sizes;
  } cases[] = {{0, {}}, {4, {4}}, {59, {59}}, {60, {59, 1}}, {118, {59, 59}}, {119, {59, 59, 1}}};
  for (const Case& c : cases) {
    device.sent.clear();
    Bytes block(c.length);
    // Values run from 1 to at most 119, so no payload byte is zero and the padding check below
    // can't mistake data for padding.
    for (std::size_t i = 0; i < c.length; ++i) block[i] = static_cast<std::uint8_t>(i + 1);
    link::TransmitToDevice(device, block);
    ASSERT_EQ(device.sent.size(), c.sizes.size()) << c.length;
    std::size_t at = 0;
    for (std::size_t r = 0; r < c.sizes.size(); ++r) {
      const Bytes& report = device.sent[r];
      ASSERT_EQ(report.size(), 61u);
      EXPECT_EQ(report[0], 0x02);
      EXPECT_EQ(report[1], c.sizes[r]);
      const auto first = block.begin() + static_cast<std::ptrdiff_t>(at);
      EXPECT_TRUE(
          std::equal(first, first + static_cast<std::ptrdiff_t>(c.sizes[r]), report.begin() + 2));
      EXPECT_TRUE(std::all_of(report.begin() + 2 + c.sizes[r], report.end(),
                              [](auto b) { return b == 0; }));
      at += c.sizes[r];
    }
  }
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(LinkTest, TransmitFourBytes) {
  const Bytes block{0xAA, 0xBB, 0xCC, 0xDD};
  link::TransmitToDevice(device, block);
  EXPECT_THAT(device.sent, ElementsAre(Report61({0x02, 0x04, 0xAA, 0xBB, 0xCC, 0xDD})));
}

// Sizes of the reports Transferfile sends, and its sleeps.
TEST_F(LinkTest, TransferfileSendsChunksOf4096) {
  // The expected counts follow from cutting each chunk separately. 4096 is 69 * 59 + 25, giving 70
  // reports; the other 904 bytes of 5000 are 15 * 59 + 19, giving 16 more, 86 in all. There is one
  // sleep per chunk, not per report.
  struct Case {
    std::size_t size;
    std::size_t reports;
    std::vector<std::uint32_t> sleeps;
    std::uint8_t lastSize;
  } cases[] = {
      {0, 0, {}, 0},         {59, 1, {100}, 59},         {60, 2, {100}, 1},
      {4096, 70, {100}, 25}, {5000, 86, {100, 100}, 19},
  };
  for (const Case& c : cases) {
    device.sent.clear();
    clock.sleeps.clear();
    const std::string path = FileOfSize(c.size, "t" + std::to_string(c.size));
    EXPECT_EQ(link::Transferfile(link, path.c_str()), 0) << c.size;
    ASSERT_EQ(device.sent.size(), c.reports) << c.size;
    EXPECT_EQ(clock.sleeps, c.sleeps) << c.size;
    if (c.reports == 0) continue;
    EXPECT_EQ(device.sent.back()[1], c.lastSize) << c.size;
    // The bytes, in order, are the file.
    Bytes received;
    // Byte 1 limits what is taken from each report, which keeps the zero padding out of the
    // comparison.
    for (const Bytes& r : device.sent)
      received.insert(received.end(), r.begin() + 2, r.begin() + 2 + r[1]);
    EXPECT_EQ(received, ReadBytes(path)) << c.size;
  }
}

// A cut running on across the chunks would need only 85 reports for 5000 bytes, the last holding
// 44.
TEST_F(LinkTest, TransferfileRestartsTheCutAtEveryChunk) {
  const std::string path = FileOfSize(5000);
  ASSERT_EQ(link::Transferfile(link, path.c_str()), 0);
  ASSERT_EQ(device.sent.size(), 86u);
  EXPECT_EQ(device.sent[68][1], 59);
  EXPECT_EQ(device.sent[69][1], 25);  // end of the first chunk
  EXPECT_EQ(device.sent[70][1], 59);  // the second chunk starts afresh
  EXPECT_EQ(device.sent[85][1], 19);
}

// The codes differ from DownloadCMD: a null or blank path gives -2 here, and one that can't be
// opened gives -3.
TEST_F(LinkTest, TransferfilePathFailures) {
  const std::string longPath = dir.File(std::string(300, 'y'));
  EXPECT_EQ(link::Transferfile(link, nullptr), -2);
  EXPECT_EQ(link::Transferfile(link, ""), -2);
  EXPECT_EQ(link::Transferfile(link, "/no/such/file"), -3);
  EXPECT_EQ(link::Transferfile(link, longPath.c_str()), -3);
  EXPECT_TRUE(device.sent.empty());
  EXPECT_TRUE(clock.sleeps.empty());
}

// A file system whose files report a size larger than what can be read,
// as when a file shrinks during the transfer.
class ShrinkingFiles final : public platform::FileSystem {
 public:
  // Has no default, so a test must set it before the file's size is asked for.
  std::uint64_t claimedSize;
  Bytes content;
  bool failRead = false;

  platform::NativePath ConvertPath(const char* p) override {
    // A string_view must not be built from a null pointer, hence the blank string in its place.
    const std::string_view bytes = p ? p : "";
    return platform::NativePath(bytes.begin(), bytes.end());
  }
  bool Exists(const platform::NativePath&) override { return true; }
  bool Remove(const platform::NativePath&) override { return true; }
  // The path is ignored, and each opened file starts at offset 0. The file refers back to this
  // object, which must outlive it.
  std::unique_ptr<platform::InputFile> OpenForReading(const platform::NativePath&) override {
    struct File final : platform::InputFile {
      ShrinkingFiles& fs;
      std::size_t at = 0;
      explicit File(ShrinkingFiles& f) : fs(f) {}
      bool Size(std::uint64_t& s) override {
        s = fs.claimedSize;
        return true;
      }
      bool Read(std::span<std::uint8_t> into, std::size_t& got) override {
        if (fs.failRead) return false;
        // At the end of the content this yields 0 bytes and still succeeds; only failRead makes a
        // read fail. As at never passes content.size(), the subtraction can't wrap.
        got = std::min(into.size(), fs.content.size() - at);
        std::copy_n(fs.content.begin() + static_cast<std::ptrdiff_t>(at), got, into.begin());
        at += got;
        return true;
      }
    };
    return std::make_unique<File>(*this);
  }
  std::unique_ptr<platform::OutputFile> CreateNew(const platform::NativePath&) override {
    return nullptr;
  }
  bool Rename(const platform::NativePath&, const platform::NativePath&) override { return false; }
};

TEST_F(LinkTest, TransferfileOfAShrunkFileSendsWhatWasReadAndFails) {
  ShrinkingFiles shrinking;
  shrinking.claimedSize = 5000;
  shrinking.content = Bytes(4200, 0x11);
  // Uses the fixture's device and clock, so the reports and sleeps are still recorded there.
  link::LinkServices s{device, clock, EagerWorkers(), pump, shrinking};
  EXPECT_EQ(link::Transferfile(s, "x"), -1);
  // 4096 bytes in 70 reports, a pause, then the 104 bytes left in 2.
  ASSERT_EQ(device.sent.size(), 72u);
  EXPECT_EQ(device.sent[70][1], 59);
  EXPECT_EQ(device.sent[71][1], 45);
  // Only the full chunk is followed by a pause; the short one ends the transfer with -1 before a
  // second.
  EXPECT_THAT(clock.sleeps, ElementsAre(100));
}

TEST_F(LinkTest, TransferfileReadErrorSendsNothingMore) {
  ShrinkingFiles failing;
  failing.claimedSize = 100;
  failing.failRead = true;
  link::LinkServices s{device, clock, EagerWorkers(), pump, failing};
  EXPECT_EQ(link::Transferfile(s, "x"), -1);
  EXPECT_TRUE(device.sent.empty());
  EXPECT_TRUE(clock.sleeps.empty());
}

// 2^32 + 10 is treated as 10, so ten bytes of content satisfy the whole transfer and it returns 0.
TEST_F(LinkTest, FileLengthsAreTakenAsTheirLow32Bits) {
  ShrinkingFiles big;
  big.claimedSize = (std::uint64_t{1} << 32) + 10;
  big.content = Bytes(10, 0x22);
  link::LinkServices s{device, clock, EagerWorkers(), pump, big};
  EXPECT_EQ(link::DownloadCMD(s, "x", 1), 0);
  EXPECT_EQ(device.sent[0], Report61({0x04, 0x01, 0x00, 0x00, 0x00, 0x0A}));
  // Drops the announcements sent by DownloadCMD, leaving only the transfer's reports to compare.
  device.sent.clear();
  EXPECT_EQ(link::Transferfile(s, "x"), 0);
  EXPECT_THAT(device.sent, ElementsAre(Report61({0x02, 0x0A, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22,
                                                 0x22, 0x22, 0x22, 0x22})));
  big.claimedSize = std::uint64_t{1} << 32;  // exactly 4 GiB counts as empty
  EXPECT_EQ(link::DownloadCMD(s, "x", 1), -2);
}

}  // namespace
}  // namespace retaillink::testing
