// The listener, frame check and control code exports of the built shared
// library, through the virtual device: input reports scripted in its input
// file, traces compared line by line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exports/library_loader.hpp"
#include "support/temp_dir.hpp"

namespace retaillink::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;

using IntFn = int();
using ListenerFn = int(unsigned char*);
using ListenerPosFn = int(unsigned char*, int);
using CheckDataFn = int(const unsigned char*, int);
using CodeFn = unsigned char*(unsigned char*);

std::string Hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 0x0F];
  }
  return s;
}

Bytes Padded(Bytes b, std::size_t size) {
  b.resize(size, 0);
  return b;
}

// A first report of `size` bytes: id 1, L, counting bytes, byte 60 the
// marker or a record byte.
Bytes First(std::uint8_t l, bool marker, std::size_t size = 61) {
  Bytes r(size);
  r[0] = 0x01;
  r[1] = l;
  // Each counting byte has a value of its own, so an acknowledgement shows which positions it was
  // built from: byte 11 is 0x2B. Byte 60 is set after the loop, over its counting value, so the
  // size must be at least 61.
  for (std::size_t i = 2; i < size; ++i) r[i] = static_cast<std::uint8_t>(0x20 + i);
  r[60] = marker ? 0xF0 : 0x61;
  return r;
}

Bytes Continuation(std::uint8_t n, bool marker, std::uint8_t seed) {
  Bytes r(61);
  r[0] = 0x01;
  r[1] = n;
  // The data bytes are filled whatever n says, so a copy of more than n bytes shows up in the
  // buffer.
  for (std::size_t i = 2; i < 61; ++i) r[i] = static_cast<std::uint8_t>(seed + i);
  // The seed must not be 0xB4 when no marker is wanted: 0xB4 + 60 is 0xF0, the marker itself.
  r[60] = marker ? 0xF0 : static_cast<std::uint8_t>(seed + 60);
  return r;
}

std::string Ack(std::uint8_t a0, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3) {
  return "out " + Hex(Padded({0x02, 0x04, a0, a1, a2, a3}, 61));
}

class ListenerExportsTest : public ::testing::Test {
 protected:
  LoadedLibrary& lib = LoadedLibrary::Get();
  // 119 is the 60 bytes kept from a first report plus the 59 of one full continuation. The 0xEE
  // filling shows where writing stopped.
  Bytes buffer = Bytes(119, 0xEE);
  // Room for 30 continuations: each marker is overwritten by the next report, so 29 of them add 58
  // bytes and the last adds 59, and 60 + 29 * 58 + 59 is 1801.
  Bytes longBuffer = Bytes(1801, 0xEE);

  void SetUp() override {
    lib.Resolve<IntFn>("USB_Close")();
    lib.ResetFolder();
    ASSERT_EQ(lib.Resolve<IntFn>("AttemptConnection")(), 0);
    lib.ClearTrace();
  }

  // One line per read: a report in hex, or "fail".
  void Script(const std::vector<std::string>& lines) {
    std::string content;
    for (const std::string& l : lines) content += l + "\n";
    lib.SetFile("input", content);
  }

  // A read on the open device takes its line out of the file, so the rest tells which reads were
  // not made.
  std::string InputLeft() { return ReadText(lib.DevicePath("input")); }
};

TEST_F(ListenerExportsTest, Listener2ReadsAContinuationAndAcknowledgesAfter1Ms) {
  const Bytes first = First(0x3B, true);
  const Bytes next = Continuation(20, false, 0x70);
  Script({Hex(first), Hex(next)});
  // The result is 2 + 59 + 20, two header bytes and byte 1 of each report. It counts the marker,
  // though the continuation is written over it at 60, so 80 bytes of the buffer are filled.
  EXPECT_EQ(lib.Resolve<ListenerFn>("Listener2")(buffer.data()), 81);
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 60, buffer.begin()));
  EXPECT_TRUE(std::equal(next.begin() + 2, next.begin() + 22, buffer.begin() + 60));
  EXPECT_EQ(buffer[80], 0xEE);
  // The last two acknowledged bytes are 11 and 12 of the first report; Listener3t takes 30 and 31
  // there and does not sleep.
  EXPECT_THAT(lib.TraceLines(), ElementsAre("in " + Hex(first), "in " + Hex(next), "sleep 1",
                                            Ack(first[2], first[3], first[11], first[12])));
}

TEST_F(ListenerExportsTest, ListenerUsbCmdSendsNothing) {
  // Blanks between the bytes and upper case are read as well.
  Script({"01 05 A1 A2 A3 A4 A5"});
  // The read fills the seven given bytes up with zeros, so byte 60 holds no marker and no second
  // read follows.
  EXPECT_EQ(lib.Resolve<ListenerFn>("ListenerUSBCMD")(buffer.data()), 7);
  EXPECT_THAT(lib.TraceLines(), ElementsAre("in " + Hex(Padded({1, 5, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}, 61))));
  EXPECT_EQ(buffer[6], 0xA5);
}

TEST_F(ListenerExportsTest, Listener3tRetriesFailedReads) {
  const Bytes first = First(0x3B, true);
  const Bytes next = Continuation(59, true, 0x30);  // its marker is not looked at
  Script({Hex(first), "fail", "fail", Hex(next), Hex(First(5, false))});
  EXPECT_EQ(lib.Resolve<ListenerFn>("Listener3t")(buffer.data()), 120);
  EXPECT_THAT(lib.TraceLines(),
              ElementsAre("in " + Hex(first), "in fail", "in fail", "in " + Hex(next),
                          Ack(first[2], first[3], first[30], first[31])));
  // Listener3t stops after one good continuation even if that one carries a marker, so the third
  // report is not read.
  EXPECT_EQ(InputLeft(), Hex(First(5, false)) + "\n");
}

TEST_F(ListenerExportsTest, ListenerPosWalksOverEachMarker) {
  const Bytes first = First(0x3B, true);
  const Bytes second = Continuation(59, true, 0x40);
  const Bytes third = Continuation(10, false, 0x90);
  Script({Hex(first), Hex(second), "fail", "fail", Hex(third)});
  // 2 + 59 + 59 + 10 is 130 with both markers counted, while the data ends before 128: the second
  // report puts 58 bytes at 60, and the third starts at 118, over the second marker. The argument
  // 119 is the buffer position of the last two acknowledged bytes, here bytes 3 and 4 of the third
  // report.
  EXPECT_EQ(lib.Resolve<ListenerPosFn>("ListenerPOS")(longBuffer.data(), 119), 130);
  EXPECT_TRUE(std::equal(second.begin() + 2, second.begin() + 60, longBuffer.begin() + 60));
  EXPECT_TRUE(std::equal(third.begin() + 2, third.begin() + 12, longBuffer.begin() + 118));
  EXPECT_EQ(longBuffer[128], 0xEE);
  EXPECT_THAT(lib.TraceLines(),
              ElementsAre("in " + Hex(first), "in " + Hex(second), "in fail", "in fail",
                          "in " + Hex(third), Ack(first[2], first[3], third[3], third[4])));
}

// Above 59, byte 1 of a continuation is taken as 59.
TEST_F(ListenerExportsTest, AnOversizedContinuationIsTakenAs59) {
  const Bytes first = First(0x3B, true);
  const Bytes next = Continuation(0xFF, false, 0x40);
  Script({Hex(first), Hex(next)});
  EXPECT_EQ(lib.Resolve<ListenerFn>("Listener2")(buffer.data()), 2 + 59 + 59);
  EXPECT_TRUE(std::equal(next.begin() + 2, next.end(), buffer.begin() + 60));
}

TEST_F(ListenerExportsTest, TenFailedContinuationReadsGiveMinus1) {
  std::vector<std::string> lines{Hex(First(0x3B, true))};
  for (int i = 0; i < 10; ++i) lines.push_back("fail");
  const Bytes late = Continuation(4, false, 0);
  lines.push_back(Hex(late));
  Script(lines);
  EXPECT_EQ(lib.Resolve<ListenerFn>("Listener2")(buffer.data()), -1);
  std::vector<std::string> expected{"in " + Hex(First(0x3B, true))};
  for (int i = 0; i < 10; ++i) expected.push_back("in fail");
  EXPECT_THAT(lib.TraceLines(), ElementsAreArray(expected));
  // The eleventh read is not made: the good report stays in the file, and no acknowledgement goes
  // out.
  EXPECT_EQ(InputLeft(), Hex(late) + "\n");
}

TEST_F(ListenerExportsTest, ListenerPosAllows30Reads) {
  const Bytes first = First(0x3B, true);
  std::vector<std::string> lines{Hex(first)};
  for (int i = 0; i < 29; ++i) lines.push_back("fail");
  const Bytes last = Continuation(3, false, 0x10);
  lines.push_back(Hex(last));
  Script(lines);
  // 29 failures and one good report use up the 30 reads, and 2 + 59 + 3 gives 64. The argument 60
  // picks the first two data bytes of the continuation for the acknowledgement, as they land
  // there.
  EXPECT_EQ(lib.Resolve<ListenerPosFn>("ListenerPOS")(longBuffer.data(), 60), 64);
  const auto trace = lib.TraceLines();
  ASSERT_EQ(trace.size(), 32u);
  EXPECT_EQ(trace[29], "in fail");
  EXPECT_EQ(trace[30], "in " + Hex(last));
  EXPECT_EQ(trace[31], Ack(first[2], first[3], last[2], last[3]));

  // Thirty failures: the record does not end.
  lib.ClearTrace();
  lines.back() = "fail";
  // This report would need a thirty-first read. The 31 trace lines are the first report and 30
  // failures.
  lines.push_back(Hex(last));
  Script(lines);
  EXPECT_EQ(lib.Resolve<ListenerPosFn>("ListenerPOS")(longBuffer.data(), 60), -1);
  EXPECT_EQ(lib.TraceLines().size(), 31u);
  EXPECT_EQ(lib.TraceLines().back(), "in fail");
}

// With an input report length of 64 every read takes 64 bytes; the first
// report lands whole, and the continuation still at byte 60.
TEST_F(ListenerExportsTest, AnInputReportLengthOf64) {
  lib.SetFile("input-length", "64");
  const Bytes first = First(0x3B, true, 64);
  const Bytes next = Continuation(2, false, 0x50);
  Script({Hex(first), Hex(next)});
  // 2 + 59 + 2 is 63. The two continuation bytes replace 60 and 61 of the first report, whose
  // bytes 62 and 63 stay behind them.
  EXPECT_EQ(lib.Resolve<ListenerFn>("Listener3t")(buffer.data()), 63);
  const auto trace = lib.TraceLines();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0], "in " + Hex(first));
  EXPECT_EQ(trace[1], "in " + Hex(Padded(next, 64)));
  EXPECT_EQ(buffer[60], next[2]);
  EXPECT_EQ(buffer[61], next[3]);
  EXPECT_EQ(buffer[62], first[62]);
  EXPECT_EQ(buffer[63], first[63]);
  EXPECT_EQ(buffer[64], 0xEE);
}

TEST_F(ListenerExportsTest, FailuresOfTheFirstReport) {
  auto listen = lib.Resolve<ListenerFn>("Listener2");
  Bytes wrongId = First(5, false);
  wrongId[0] = 0x02;
  Script({Hex(wrongId), "fail"});
  // The first report is not retried: each call makes one read, and a wrong id gives the same -1 as
  // a failed read.
  EXPECT_EQ(listen(buffer.data()), -1);
  EXPECT_EQ(listen(buffer.data()), -1);
  EXPECT_EQ(listen(buffer.data()), -1);  // nothing left in the input file
  EXPECT_THAT(lib.TraceLines(), ElementsAre("in " + Hex(wrongId), "in fail", "in fail"));
}

TEST_F(ListenerExportsTest, AClosedDeviceFailsAtOnce) {
  lib.Resolve<IntFn>("USB_Close")();
  lib.ClearTrace();
  Script({Hex(First(5, false))});
  EXPECT_EQ(lib.Resolve<ListenerFn>("ListenerUSBCMD")(buffer.data()), -1);
  EXPECT_THAT(lib.TraceLines(), ElementsAre("in fail"));
  EXPECT_EQ(InputLeft(), Hex(First(5, false)) + "\n");
}

TEST_F(ListenerExportsTest, ANullBufferReadsNothing) {
  Script({Hex(First(5, false))});
  EXPECT_EQ(lib.Resolve<ListenerFn>("Listener2")(nullptr), -1);
  EXPECT_EQ(lib.Resolve<ListenerPosFn>("ListenerPOS")(nullptr, 2), -1);
  EXPECT_THAT(lib.TraceLines(), IsEmpty());
}

TEST_F(ListenerExportsTest, CheckDataAndTheControlCodes) {
  auto check = lib.Resolve<CheckDataFn>("CheckData");
  struct Case {
    Bytes frame;
    int result;
  } cases[] = {
      {{0x01, 0x3B, 0x03}, 131},
      {{0x00, 0x00, 0x93}, 19},
      {{0xFD, 0xFC, 0x02}, 2},
      {{0xFD, 0xFC, 0x05}, 245},
      {{0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x07}, 0x41},
      {{0xFD, 0xFA, 0x00, 0x06, 0x14, 0x00, 0x00, 0x1A}, 0x54},
      {{0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x08}, 254},
      {{0xFD, 0xFA, 0x00, 0x07, 0x01, 0x00, 0x00, 0x08}, 254},  // sum beyond the frame
      {{0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00}, 245},
  };
  // In the first two cases the result is byte 2 with its top bit flipped: 0x93 gives 0x13, 19. In
  // the FD FA frames byte 3 places the sum: 6 puts it at byte 7, and as 06 + 01 is 07, the result
  // is byte 4 plus 0x40, 0x41. A 7 puts it at byte 8, past the frame, so the result is 254
  // although 08 is the right total.
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.frame.data(), static_cast<int>(c.frame.size())), c.result) << Hex(c.frame);
  }
  const unsigned char open[] = {0x01, 0x3B, 0x03};
  // The length argument decides, not the bytes behind it: the same frame that gave 131 gives 245
  // when cut to two bytes.
  EXPECT_EQ(check(open, 2), 245);
  EXPECT_EQ(check(open, -1), 245);
  EXPECT_EQ(check(nullptr, 8), 245);

  // The fourth byte is a guard: each code writes three bytes and returns the pointer it was given.
  unsigned char code[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(lib.Resolve<CodeFn>("GetOpenCode")(code), code);
  EXPECT_THAT(code, ElementsAre(0xFD, 0xFC, 0xFF, 0xEE));
  EXPECT_EQ(check(code, 3), 255);
  EXPECT_EQ(lib.Resolve<CodeFn>("GetCloseCode")(code), code);
  EXPECT_THAT(code, ElementsAre(0xFD, 0xFC, 0x00, 0xEE));
  EXPECT_EQ(check(code, 3), 0);
  EXPECT_EQ(lib.Resolve<CodeFn>("GetOpenCode")(nullptr), nullptr);
  EXPECT_THAT(lib.TraceLines(), IsEmpty());
}

}  // namespace
}  // namespace retaillink::testing
