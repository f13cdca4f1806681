// The goods import exports of the built shared library, through the
// virtual device: the trace line by line and the received files byte for
// byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "exports/download_trace.hpp"
#include "exports/library_loader.hpp"
#include "support/temp_dir.hpp"

namespace retaillink::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

using IntFn = int();
using GoodsFn = int(const char*, int, const char*, int, int, int);
using Goods2Fn = int(const char*, int, const char*);
using K8Fn = int(const char*, int, const char*, int, int);

std::string Fixture(const std::string& name) {
  return ReadText(std::string(RETAILLINK_TEST_DATA) + "/" + name);
}

// Hexadecimal bytes, blanks anywhere, comments from '#' to the line's end.
Bytes HexFixture(const std::string& name) {
  // Digits are collected over the whole file before they are paired, so the two digits of a byte
  // may stand on different lines.
  Bytes out;
  std::string digits;
  std::istringstream in(Fixture(name));
  for (std::string line; std::getline(in, line);) {
    // Without a '#', find gives npos and substr keeps the whole line. The cast is needed because
    // isxdigit is undefined for negative char values.
    for (char ch : line.substr(0, line.find('#')))
      if (std::isxdigit(static_cast<unsigned char>(ch))) digits += ch;
  }
  // Takes whole pairs and drops an odd last digit: "0A f" gives the digits 0Af and the single byte
  // 0x0A.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}


std::vector<std::string> Pumps(int n) { return std::vector<std::string>(static_cast<std::size_t>(n), "pump"); }

// Appends what opening the device adds to the trace: the number of devices found, then the status
// of the open, where 0 is success. It takes a copy, so the pumps made while reading can be passed
// in directly.
std::vector<std::string> Reopen(std::vector<std::string> before) {
  before.push_back("count 1");
  before.push_back("open 0");
  return before;
}

class GoodsImportExportsTest : public ::testing::Test {
 protected:
  LoadedLibrary& lib = LoadedLibrary::Get();
  TempDir dir;

  void SetUp() override {
    // Closing comes before the reset. An import that finds the device open closes it first, which
    // would put "close 0" ahead of the expected "count 1".
    lib.Resolve<IntFn>("USB_Close")();
    lib.ResetFolder();
  }

  // Names are a four-digit running number and the file code in two hexadecimal digits, such as
  // 0002-c04.bin for the second file, sent with code 4.
  Bytes Received(const std::string& name) { return ReadBytes(lib.DevicePath("received/" + name)); }
  std::vector<std::string> ReceivedNames() {
    std::vector<std::string> names;
    const auto folder = lib.Folder() / "received";
    // No folder means that nothing was received; directory_iterator would throw on a missing one.
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    // The iterator gives no fixed order; sorted by the leading number, the names stand in the
    // order of arrival.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(GoodsImportExportsTest, ImportText2WorkedExample) {
  const std::string path = dir.Write("goods.txt", Fixture("goods_example.txt"));
  // The 1 skips the header line, and the result 7 counts the records without it.
  EXPECT_EQ(lib.Resolve<Goods2Fn>("ImportText2")(path.c_str(), 1, ","), 7);
  const Bytes goods = HexFixture("goods_example.G.hex");
  const Bytes index = HexFixture("goods_example.I.hex");
  const Bytes lots = HexFixture("goods_example.L.hex");
  // Guards against a fixture that parses to nothing, which would equal an empty output file.
  ASSERT_EQ(goods.size(), 246u);
  EXPECT_EQ(ReadBytes(path + "G"), goods);
  EXPECT_EQ(ReadBytes(path + "I"), index);
  EXPECT_EQ(ReadBytes(path + "L"), lots);

  // The lot walk and the index walk pump once each, then the download:
  // 7 lines give a further 3 ms before the index file.
  std::vector<std::string> expected = Reopen(Pumps(2));
  // ImportText2 takes no codes and sends with 1, 4 and 5. The 246 bytes go out as five data
  // reports, four of 59 bytes and one of 10.
  AddFileTrace(expected, 1, goods, 500);
  // The further pause is half the number of lines, rounded down: 7 / 2 = 3.
  AddFileTrace(expected, 4, index, 2000, 3);
  AddFileTrace(expected, 5, lots, 2000);
  EXPECT_THAT(lib.TraceLines(), ElementsAreArray(expected));
  EXPECT_THAT(ReceivedNames(), ElementsAre("0001-c01.bin", "0002-c04.bin", "0003-c05.bin"));
  EXPECT_EQ(Received("0001-c01.bin"), goods);
  EXPECT_EQ(Received("0002-c04.bin"), index);
  EXPECT_EQ(Received("0003-c05.bin"), lots);
}

TEST_F(GoodsImportExportsTest, ImportTextCmdAndItsSecondNameUseTheGivenCodes) {
  const std::string path = dir.Write("goods.txt", Fixture("goods_example.txt"));
  for (const char* name : {"ImportTextCMD", "ImportTextCMDi"}) {
    // Restarts the numbering of received files, so that both names can expect 0001 to 0003. The
    // device may stay open from the first pass, as no trace is compared here.
    lib.ResetFolder();
    // 0x134 does not fit into a byte: its low byte 0x34 is what arrives, as the name 0002-c34.bin
    // shows.
    EXPECT_EQ(lib.Resolve<GoodsFn>(name)(path.c_str(), 1, ",", 0x31, 0x134, 0x35), 7) << name;
    EXPECT_THAT(ReceivedNames(), ElementsAre("0001-c31.bin", "0002-c34.bin", "0003-c35.bin")) << name;
    EXPECT_EQ(Received("0001-c31.bin"), HexFixture("goods_example.G.hex")) << name;
    EXPECT_EQ(Received("0002-c34.bin"), HexFixture("goods_example.I.hex")) << name;
    EXPECT_EQ(Received("0003-c35.bin"), HexFixture("goods_example.L.hex")) << name;
  }
}

TEST_F(GoodsImportExportsTest, K8AndT4WorkedExample) {
  const std::string path = dir.Write("k8.txt", Fixture("k8_example.txt"));
  const Bytes goods = HexFixture("k8_example.G.hex");
  const Bytes index = HexFixture("k8_example.I.hex");
  ASSERT_EQ(goods.size(), 163u);
  for (const char* name : {"ImportTextCMDK8", "ImportTextCMDT4"}) {
    lib.ResetFolder();
    // The first pass leaves the device open, and the second would then begin its trace with a
    // close. Closing here avoids that, and ClearTrace() removes what the closing itself recorded.
    lib.Resolve<IntFn>("USB_Close")();
    lib.ClearTrace();
    EXPECT_EQ(lib.Resolve<K8Fn>(name)(path.c_str(), 0, ",", 1, 4), 7) << name;
    EXPECT_EQ(ReadBytes(path + "G"), goods) << name;
    EXPECT_EQ(ReadBytes(path + "I"), index) << name;
    // These two exports write and send no lot file, which is why only two downloads are expected.
    EXPECT_FALSE(std::filesystem::exists(path + "L")) << name;
    // The index walk pumps once; no further pause before the index file.
    std::vector<std::string> expected = Reopen(Pumps(1));
    AddFileTrace(expected, 1, goods, 500);
    AddFileTrace(expected, 4, index, 2000);
    EXPECT_THAT(lib.TraceLines(), ElementsAreArray(expected)) << name;
    EXPECT_THAT(ReceivedNames(), ElementsAre("0001-c01.bin", "0002-c04.bin")) << name;
    EXPECT_EQ(Received("0001-c01.bin"), goods) << name;
    EXPECT_EQ(Received("0002-c04.bin"), index) << name;
  }
}

TEST_F(GoodsImportExportsTest, ALargerListPausesLongerAndPumpsWhileReading) {
  // 1001 lines with a header: pumps at lines 500 and 1000, the lot walk
  // over 1000 lots at 0, 500 and 1000, the index walk likewise; a further
  // 500 ms before the index file.
  std::string text = "key,group,text,a,b,price,c7,c8,lot,t1,t2,c12\r\n";
  for (int i = 0; i < 1000; ++i) {
    text += "K" + std::to_string(i) + ",G" + std::to_string(i / 100) + ",Name " + std::to_string(i) +
            ",left,right," + std::to_string(i) + ".25,1,2,LOT" + std::to_string(i % 3) + ",first,second,\r\n";
  }
  const std::string path = dir.Write("big.txt", text);
  EXPECT_EQ(lib.Resolve<Goods2Fn>("ImportText2")(path.c_str(), 1, ","), 1000);
  // The expected trace is built from the files as written, so this test checks that what was sent
  // equals what is on disk, not the format.
  const Bytes goods = ReadBytes(path + "G"), index = ReadBytes(path + "I"), lots = ReadBytes(path + "L");
  // More than ten chunks of goods and more than one of lots, so the pause after each chunk is
  // repeated; it also makes the index 4095 below valid.
  ASSERT_GT(goods.size(), 10u * 4096);
  ASSERT_GT(lots.size(), 4096u);
  std::vector<std::string> expected = Reopen(Pumps(2 + 3 + 3));
  AddFileTrace(expected, 1, goods, 500);
  // Half of 1000 lines, by the same rule that gives 3 for 7 lines.
  AddFileTrace(expected, 4, index, 2000, 500);
  AddFileTrace(expected, 5, lots, 2000);
  EXPECT_THAT(lib.TraceLines(), ElementsAreArray(expected));
  EXPECT_EQ(Received("0001-c01.bin"), goods);
  EXPECT_EQ(Received("0002-c04.bin"), index);
  EXPECT_EQ(Received("0003-c05.bin"), lots);
  // Page fill: no record crosses a 4096-byte boundary; the fill is zeros.
  EXPECT_EQ(goods[4095], 0);
}

TEST_F(GoodsImportExportsTest, EmptyLotFileIsSkippedAndTheNextStillFollows) {
  // The ninth field, the lot, is blank in both lines, so no lot record arises.
  const std::string path = dir.Write("nolots.txt", "A,G,,,,1,,,,,,\r\nB,G,,,,2,,,,,,\r\n");
  EXPECT_EQ(lib.Resolve<Goods2Fn>("ImportText2")(path.c_str(), 0, ","), 2);
  EXPECT_TRUE(std::filesystem::exists(path + "L"));
  std::vector<std::string> expected = Reopen(Pumps(2));
  AddFileTrace(expected, 1, ReadBytes(path + "G"), 500);
  AddFileTrace(expected, 4, ReadBytes(path + "I"), 2000, 1);
  // For an empty file only the pump and the pause are expected, with no announcement and no data.
  AddFileTrace(expected, 5, {}, 2000);
  EXPECT_THAT(lib.TraceLines(), ElementsAreArray(expected));
  EXPECT_THAT(ReceivedNames(), ElementsAre("0001-c01.bin", "0002-c04.bin"));
}

TEST_F(GoodsImportExportsTest, Failures) {
  const std::string path = dir.Write("goods.txt", Fixture("goods_example.txt"));
  // A directory where the index file should be: refused, never removed.
  std::filesystem::create_directory(path + "I");
  EXPECT_EQ(lib.Resolve<Goods2Fn>("ImportText2")(path.c_str(), 1, ","), -2);
  EXPECT_EQ(lib.Resolve<K8Fn>("ImportTextCMDK8")(path.c_str(), 1, ",", 1, 4), -2);
  EXPECT_TRUE(std::filesystem::is_directory(path + "I"));
  std::filesystem::remove(path + "I");
  // Both refusals come before the first pump, so the trace has no line at all.
  EXPECT_TRUE(lib.TraceLines().empty());

  // No device: the files are written, nothing is sent.
  lib.SetFile("attached", "0");
  // The return value is -4 although the three files are complete; the next check reads the lot
  // file to prove it.
  EXPECT_EQ(lib.Resolve<Goods2Fn>("ImportText2")(path.c_str(), 1, ","), -4);
  EXPECT_EQ(ReadBytes(path + "L"), HexFixture("goods_example.L.hex"));
  EXPECT_EQ(lib.Resolve<K8Fn>("ImportTextCMDT4")(path.c_str(), 1, ",", 1, 4), -4);
  // ImportText2 pumps for the lot walk and the index walk, ImportTextCMDT4 for the index walk
  // alone. With a count of 0 no open is tried.
  EXPECT_THAT(lib.TraceLines(), ElementsAre("pump", "pump", "count 0", "pump", "count 0"));

  EXPECT_EQ(lib.Resolve<Goods2Fn>("ImportText2")((path + ".missing").c_str(), 0, ","), -1);
  EXPECT_EQ(lib.Resolve<Goods2Fn>("ImportText2")("", 0, ","), -1);
  EXPECT_EQ(lib.Resolve<Goods2Fn>("ImportText2")(nullptr, 0, ","), -1);
  EXPECT_EQ(lib.Resolve<K8Fn>("ImportTextCMDK8")(nullptr, 0, ",", 1, 4), -1);
  EXPECT_TRUE(ReceivedNames().empty());
}

}  // namespace
}  // namespace retaillink::testing
