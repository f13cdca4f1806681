// The K8/T4 goods import: its goods records, the repeat rule, its index file
// and the download.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "import/goods_test_support.hpp"
#include "import/k8_goods_import.hpp"
#include "import/reader_checks.hpp"

namespace retaillink::testing {
namespace {

using import::ImportArguments;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// 15 columns: the first ones given, the rest empty.
std::string Line(std::vector<std::string> columns) {
  // Short rows are padded to 15 columns, so a test names only the leading columns it cares about
  // and every later one reaches the import empty.
  columns.resize(15);
  std::string s;
  // A comma goes before each column but the first, giving 14 separators for 15 columns. Nothing is
  // quoted or escaped, so a column holding a comma would shift the ones after it, and the caller
  // has to add the line end.
  for (std::size_t i = 0; i < columns.size(); ++i) s += (i ? "," : "") + columns[i];
  return s;
}

// Each test gets a fresh bench. Import puts the text into the in-memory file system under one path
// and runs the real import on it, after which the test reads the device files, the log or the
// reports from the same bench.
class K8ImportTest : public ::testing::Test {
 protected:
  ImportBench bench;
  const std::string path = "k8.txt";
  // The device files are named by appending a letter to the whole text path, extension included;
  // while they are being written they carry a further "~".
  const std::string G = "k8.txtG", I = "k8.txtI";

  // The result is the number of lines taken, including repeats that store no record, or a negative
  // error code. The defaults skip no header line and announce the goods file as 1 and the index
  // file as 4.
  int Import(const std::string& text, int header = 0, int code = 1, int indexCode = 4) {
    bench.files.Put(path, text);
    return import::ImportK8Goods(bench.link, ImportArguments{path.c_str(), header, ","}, code,
                                 indexCode);
  }
};

TEST_F(K8ImportTest, WorkedExampleFilesAndDownload) {
  EXPECT_EQ(Import(ReadFixture("k8_example.txt")), 7);
  const Bytes goods = HexFixture("k8_example.G.hex");
  const Bytes index = HexFixture("k8_example.I.hex");
  // Comparing hex strings instead of byte vectors makes a mismatch readable, since the differing
  // offset shows in the printed text.
  EXPECT_EQ(Hex(bench.File(G)), Hex(goods));
  EXPECT_EQ(Hex(bench.File(I)), Hex(index));
  EXPECT_FALSE(bench.Has("k8.txtL"));

  // The payloads are put together again from the data reports, which proves that what was sent
  // equals the files; the exact framing and pauses are checked separately by ExpectDownloadStep.
  const auto received = bench.ReceivedFiles();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].code, 1);
  EXPECT_EQ(received[0].bytes, goods);
  EXPECT_EQ(received[1].code, 4);
  EXPECT_EQ(received[1].bytes, index);
  // No further pause before the index file.
  bench.ExpectDownloadStep({{1, goods}, {4, index}});
  // The index walk once, and before each announcement.
  EXPECT_EQ(bench.pump.pumps, 1 + 2);
}

// One input line and the part of its goods record to check: only as many bytes as are listed,
// starting at the given offset, are compared, so a case can leave the rest of the record open.
struct RecordCase {
  const char* name;
  std::vector<std::string> columns;
  std::size_t at;
  Bytes bytes;
  friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }
};

class K8RecordTest : public ::testing::TestWithParam<RecordCase> {};

// A record too short for the expected range also fails, because At then returns no bytes and the
// hex strings differ.
TEST_P(K8RecordTest, Bytes) {
  ImportBench bench;
  bench.files.Put("t", Line(GetParam().columns) + "\r\n");
  ASSERT_EQ(import::ImportK8Goods(bench.link, ImportArguments{"t", 0, ","}, 1, 4), 1);
  EXPECT_EQ(Hex(At(bench.File("tG"), GetParam().at, GetParam().bytes.size())),
            Hex(GetParam().bytes));
}

// The cases pin the 28-byte head. Byte 0 is 0x80 plus the key length, or 0 without a key; bytes 1
// to 6 are the lengths of group and columns 3, 4, 5, 13 and 14, each counting its closing zero;
// byte 7 is 0. Numbers are big-endian hundredths, columns 7, 8 and 12 at 12, 16 and 20 and column
// 6 at 24: 12.5 becomes 1250, 0x04E2. An empty column 12 takes the value of column 8, while a
// written 0 stays 0. The texts follow, group before key.
INSTANTIATE_TEST_SUITE_P(
    K8, K8RecordTest,
    ::testing::Values(
        RecordCase{"Column6Of12_5", {"k", "g", "", "", "", "12.5"}, 24, {0x00, 0x00, 0x04, 0xE2}},
        RecordCase{"Column6OfMinus1", {"k", "g", "", "", "", "-1"}, 24, {0xFF, 0xFF, 0xFF, 0x9C}},
        RecordCase{"Column12EmptyRepeatsColumn8",
                   {"k", "g", "", "", "", "", "7", "8.5"},
                   12,
                   {0, 0, 0x02, 0xBC, 0, 0, 0x03, 0x52, 0, 0, 0x03, 0x52}},
        RecordCase{"Column12OfZero",
                   {"k", "g", "", "", "", "", "7", "8.5", "", "", "", "0"},
                   20,
                   {0, 0, 0, 0}},
        RecordCase{"EmptyColumn1HasKeyMark0",
                   {"", "g", "t"},
                   0,
                   {0x00, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0, 0,   0,
                    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 'g', 0, 't', 0}},
        RecordCase{
            "LengthBytesInColumnOrderTextsFromColumn2",
            {"k", "gg", "ttt", "4444", "55555", "", "", "", "x", "x", "x", "", "d", "ee", "x"},
            0,
            {0x82, 3,   4,   5,   6,   2,   3,   0,   0,   0,   0,   0,   0,   0,
             0,    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
             'g',  'g', 0,   'k', 0,   't', 't', 't', 0,   '4', '4', '4', '4', 0,
             '5',  '5', '5', '5', '5', 0,   'd', 0,   'e', 'e', 0}},
        RecordCase{"Column3CutTo54", {"k", "", std::string(60, 'T')}, 0, {0x82, 0x00, 55}},
        // Key cut to 19, group to 39, columns 4, 5, 13, 14 of 63 bytes each.
        RecordCase{"LongestRecord",
                   {std::string(25, 'K'), std::string(45, 'G'), std::string(63, 'T'),
                    std::string(63, 'a'), std::string(63, 'b'), "", "", "", "", "", "", "",
                    std::string(63, 'c'), std::string(63, 'd')},
                   0,
                   {0x80 + 20, 40, 55, 64, 64, 64, 64, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every text is longer than its limit here, so the size shows that the cut texts, and not only the
// length bytes, are what is stored.
TEST_F(K8ImportTest, LongestRecordLength) {
  ASSERT_EQ(Import(Line({std::string(25, 'K'), std::string(45, 'G'), std::string(70, 'T'),
                         std::string(70, 'a'), std::string(70, 'b'), "", "", "", "", "", "", "",
                         std::string(70, 'c'), std::string(70, 'd')}) +
                   "\r\n"),
            1);
  // 28 bytes of head, then 40 for the group, 20 for the key, 55 for column 3 and 4 times 64 for
  // the other texts, each with its closing zero: 28 + 371 = 399.
  EXPECT_EQ(bench.File(G).size(), 399u);
  // An index record is a mark of 0xC0 plus the key length, a count of offsets, the key with its
  // closing zero and 4 bytes per offset. The five zeros are that closing zero and offset 0.
  EXPECT_EQ(Hex(bench.File(I)), Hex(Cat({{0xC0 + 20, 0x01}, Bytes(19, 'K'), {0, 0, 0, 0, 0}})));
}

TEST_F(K8ImportTest, RepeatedLinesAreDroppedEntirely) {
  ASSERT_EQ(
      Import(Lines({Line({"A", "G", "one", "", "", "1"}), Line({"A", "G", "two", "", "", "2"}),
                    Line({"B", "G", "three"}), Line({"A", "G", "four", "", "", "4"})})),
      4);
  const Bytes goods = bench.File(G);
  // Records of 28 + 2 + 2 + (3, 6 or 5) bytes: lines 1, 3 and 4.
  ASSERT_EQ(goods.size(), 36u + 38 + 37);
  // Column 6 sits at byte 24 of each record. 100 shows that the first of the repeated lines won,
  // and 400 that the later A has a record of its own.
  EXPECT_EQ(U32At(goods, 24), 100u);
  EXPECT_EQ(U32At(goods, 36 + 38 + 24), 400u);
  // A on the records at 0 and 74, one index record with m = 2.
  EXPECT_EQ(
      Hex(bench.File(I)),
      Hex(Cat({{0xC2, 0x02, 'A', 0, 0, 0, 0, 0, 0, 0, 0, 74}, {0xC2, 0x01, 'B', 0, 0, 0, 0, 36}})));
}

TEST_F(K8ImportTest, EmptyColumns1And2) {
  ASSERT_EQ(Import(Lines({Line({}), Line({"", "", "a"}), Line({"K"}), Line({"", "", "b"}),
                          Line({"", "", "c"})})),
            5);
  // The first two lines repeat the empty last key; after K the empty key
  // gives a record once, then repeats.
  const Bytes goods = bench.File(G);
  // The records left are K and "b", each a head of 28 bytes plus one 2-byte text. An empty key or
  // group takes no bytes, not even a closing zero.
  ASSERT_EQ(goods.size(), (28u + 2) + (28u + 2));
  EXPECT_EQ(goods[0], 0x82);
  EXPECT_EQ(goods[30], 0x00);
  EXPECT_EQ(At(goods, 58, 2), (Bytes{'b', 0}));
}

// Bytes 8 to 11 of a record hold the offset at which the run of its group began, and no record may
// cross a 4096-byte page.
TEST_F(K8ImportTest, GroupOffsetsAndPages) {
  std::vector<std::string> lines;
  // Records of 28 + 2 (group) + 4 (key) + 64 + 64 = 162 bytes: 25 fill 4050.
  const std::string t(63, 'x');
  for (int i = 0; i < 27; ++i) {
    // Keys run from ka0 to kc6, all of one length and ascending, so the index keeps the line order
    // and its 26th entry belongs to the 26th line.
    const std::string key =
        "k" + std::string(1, static_cast<char>('a' + i / 10)) + std::to_string(i % 10);
    lines.push_back(Line({key, i < 2 ? "A" : (i < 25 ? "B" : "C"), "", t, t}));
  }
  ASSERT_EQ(Import(Lines(lines)), 27);
  const Bytes goods = bench.File(G);
  const std::size_t n = 162;
  ASSERT_EQ(goods.size(), 4096u + 2 * n);
  EXPECT_EQ(U32At(goods, 8), 0u);
  EXPECT_EQ(U32At(goods, n + 8), 0u);
  EXPECT_EQ(U32At(goods, 2 * n + 8), 2 * n);
  EXPECT_EQ(U32At(goods, 24 * n + 8), 2 * n);
  // The 26th record begins the next page; its group offset is where the
  // fill starts, its index entry holds the page start.
  EXPECT_EQ(At(goods, 25 * n, 4096 - 25 * n), Bytes(4096 - 25 * n, 0));
  // Group C starts with the 26th line. Its record would end at 4050 + 162 = 4212, past the page,
  // so it moves to 4096, yet the group offset keeps the 4050 at which the previous record ended.
  EXPECT_EQ(U32At(goods, 4096 + 8), 25 * n);
  EXPECT_EQ(U32At(goods, 4096 + n + 8), 25 * n);
  // Each index entry takes 2 + 4 + 4 = 10 bytes, so the offset of the 26th is at 250 + 6.
  EXPECT_EQ(U32At(bench.File(I), 25 * 10 + 6), 4096u);
}

TEST_F(K8ImportTest, RunsLongerThan250OffsetsContinueInAFurtherRecord) {
  std::vector<std::string> lines;
  // A new group on each line keeps equal keys from being repeats, so the one key collects 251
  // offsets.
  for (int i = 0; i < 251; ++i) lines.push_back(Line({"K", "g" + std::to_string(i)}));
  ASSERT_EQ(Import(Lines(lines)), 251);
  const Bytes index = bench.File(I);
  // The full record takes 4 + 250 * 4 = 1004 bytes, and the second one repeats mark and key for
  // the single offset left over.
  ASSERT_EQ(index.size(), (4u + 250 * 4) + (4u + 4));
  EXPECT_EQ(At(index, 0, 4), (Bytes{0xC2, 250, 'K', 0}));
  EXPECT_EQ(At(index, 1004, 4), (Bytes{0xC2, 1, 'K', 0}));
  // Offsets ascend, in line order.
  std::uint32_t last = 0;
  for (std::size_t i = 1; i < 250; ++i) {
    EXPECT_GT(U32At(index, 4 + 4 * i), last);
    last = U32At(index, 4 + 4 * i);
  }
  EXPECT_GT(U32At(index, 1008), last);
}

// Keys differing only in case are separate keys. The index sorts by length first and then by byte
// value, which puts Z before AB, and AB before ab.
TEST_F(K8ImportTest, CaseVariantsAndLengths) {
  ASSERT_EQ(Import(Lines({Line({"AB", "g1"}), Line({"ab", "g2"}), Line({"AB", "g3"}),
                          Line({"zz", "g4"}), Line({"Z", "g5"})})),
            5);
  // Records of 28 + 3 + 3 = 34 bytes (Z: 33). Z first; AB on 0 and 68, then ab.
  EXPECT_EQ(Hex(bench.File(I)), Hex(Cat({{0xC2, 0x01, 'Z', 0, 0, 0, 0, 136},
                                         {0xC3, 0x02, 'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 68},
                                         {0xC3, 0x01, 'a', 'b', 0, 0, 0, 0, 34},
                                         {0xC3, 0x01, 'z', 'z', 0, 0, 0, 0, 102}})));
}

TEST_F(K8ImportTest, FileStepsInOrder) {
  // Old device files are put in place so that their removal shows in the log. Both go before any
  // new file is created, and the new ones get their final names only after both are synced and
  // closed.
  bench.files.Put(G, "old");
  bench.files.Put(I, "old");
  ASSERT_EQ(Import(Lines({Line({"A", "G"})})), 1);
  // Only the first 18 steps are compared, up to the goods file being read for the download; the
  // range needs a log at least that long.
  std::vector<std::string> steps(bench.files.log.begin(), bench.files.log.begin() + 18);
  const std::string g = G + "~", i = I + "~";
  EXPECT_THAT(steps, ElementsAre("exists " + G, "remove " + G, "exists " + I, "remove " + I,
                                 "remove " + i, "create " + i, "open " + path, "remove " + g,
                                 "create " + g, "close " + path, "sync " + g, "close " + g,
                                 "sync " + i, "close " + i, "rename " + g + " " + G,
                                 "rename " + i + " " + I, "open " + G, "close " + G));
}

// Each fault hits one step: -2 for an old file that can't be removed, -1 for the text file, -3 for
// writing or renaming, -4 without a device and -6 during the transfer. The line "A,G" gives a
// goods record of 28 + 2 + 2 = 32 bytes, so a space of 30 fails in the goods file, and 32 + 3 lets
// it through and fails in the 8-byte index record.
TEST_F(K8ImportTest, Failures) {
  struct Case {
    const char* name;
    std::function<void(ImportBench&)> fault;
    int result;
    bool downloads;
  } cases[] = {
      {"StaleGoodsFile", [](ImportBench& b) { b.files.directories.insert("k8.txtG"); }, -2, false},
      {"StaleIndexFile",
       [](ImportBench& b) {
         b.files.Put("k8.txtI", "x");
         b.files.undeletable.insert("k8.txtI");
       },
       -2, false},
      {"IndexFileNotCreated", [](ImportBench& b) { b.files.uncreatable.insert("k8.txtI~"); }, -3,
       false},
      {"TextFileMissing", [](ImportBench& b) { b.files.files.erase("k8.txt"); }, -1, false},
      {"GoodsFileNotCreated", [](ImportBench& b) { b.files.uncreatable.insert("k8.txtG~"); }, -3,
       false},
      {"ReadError", [](ImportBench& b) { b.files.readFailsBeyond["k8.txt"] = 1; }, -1, false},
      {"GoodsWriteError", [](ImportBench& b) { b.files.spaceLeft = 30; }, -3, false},
      {"IndexWriteError", [](ImportBench& b) { b.files.spaceLeft = 32 + 3; }, -3, false},
      {"IndexNotRenamed", [](ImportBench& b) { b.files.unrenamable.insert("k8.txtI"); }, -3, false},
      {"NoDevice", [](ImportBench& b) { b.device.attached = 0; }, -4, false},
      {"TransferFails", [](ImportBench& b) { b.files.readFailsBeyond["k8.txtG"] = 0; }, -6, true},
  };
  for (const Case& c : cases) {
    ImportBench b;
    b.files.Put("k8.txt", Lines({Line({"A", "G"})}));
    // The fault is set after the text file is put, since one of the cases takes that file away
    // again.
    c.fault(b);
    EXPECT_EQ(import::ImportK8Goods(b.link, ImportArguments{"k8.txt", 0, ","}, 1, 4), c.result)
        << c.name;
    // In the transfer case something has already been sent when reading the goods file fails, so
    // reports are expected despite the error.
    EXPECT_EQ(!b.device.sent.empty(), c.downloads) << c.name;
    // A failure before the download leaves no device file and no partial
    // file: the goods file already in place when the index file could not
    // be renamed is withdrawn again.
    if (c.result == -1 || c.result == -3) {
      for (const char* f : {"k8.txtG", "k8.txtI", "k8.txtG~", "k8.txtI~"})
        EXPECT_FALSE(b.Has(f)) << c.name << " " << f;
    }
  }
  // An empty path is refused before the file system is touched at all.
  ImportBench b;
  EXPECT_EQ(import::ImportK8Goods(b.link, ImportArguments{"", 0, ","}, 1, 4), -1);
  EXPECT_TRUE(b.files.log.empty());
}

TEST_F(K8ImportTest, EmptyFilesAreNotAnnounced) {
  // The header line is skipped and not counted. The two empty lines repeat the empty key and group
  // the import starts with, so they count as 2 but store nothing.
  ASSERT_EQ(Import(Lines({"head", Line({}), Line({})}), 1), 2);
  EXPECT_TRUE(bench.File(G).empty());
  EXPECT_TRUE(bench.File(I).empty());
  EXPECT_TRUE(bench.device.sent.empty());
  bench.ExpectDownloadStep({{1, {}}, {4, {}}});
  EXPECT_EQ(bench.pump.pumps, 1 + 2);
}

// ---- The files read back ---------------------------------------------------------

TEST_F(K8ImportTest, TheFilesReadBackAsTheLinesWroteThemAndCutShortUpToTheCut) {
  ASSERT_EQ(Import(ReadFixture("k8_example.txt")), 7);
  const Bytes goods = bench.File(G), index = bench.File(I);
  // An empty key has no mark; column 15 is not stored.
  ExpectReadsBack(
      goods, ReadK8Goods,
      {"0 g0 [K1|G1|Milk|c4|c5|c13|c14] 1250 150 200 200", "53 g0 [|G1|Nokey||||] -100 0 0 0",
       "90 g90 [k1|G2|||||] 0 0 0 0", "124 g90 [K1|G2|Back||||] 0 0 0 0"},
      PagedCuts(goods, import::K8GoodsRecordLength));
  // K1 has two offsets, 0 and 124, as k1 and another group lie between its lines; its index record
  // takes 2 + 3 + 8 = 13 bytes, where the one for k1 begins.
  ExpectReadsBack(index, ReadIndex, {"0 [K1] 0 124", "13 [k1] 90"},
                  PagedCuts(index, import::IndexRecordLength));
}

// A record of an empty key and group after one of the same empty group has
// only zero bytes; at the file's end it is a record, since no file ends in
// fill.
TEST_F(K8ImportTest, ARecordOfZerosAtTheEndIsReadAsARecord) {
  // The first record takes 28 + 3 + 2 = 33 bytes. The second line is no repeat, because its key
  // differs from K1, and its group offset is 0 as the empty group began with the first record.
  ASSERT_EQ(Import(Lines({Line({"K1", "", "a"}), Line({})})), 2);
  const Bytes goods = bench.File(G);
  ASSERT_EQ(goods.size(), 33u + 28);
  EXPECT_EQ(At(goods, 33, 28), Bytes(28, 0));
  ExpectReadsBack(goods, ReadK8Goods, {"0 g0 [K1||a||||] 0 0 0 0", "33 g0 [||||||] 0 0 0 0"},
                  PagedCuts(goods, import::K8GoodsRecordLength));
}

TEST_F(K8ImportTest, CorruptGoodsFilesStopWhereTheyStopReading) {
  ASSERT_EQ(Import(ReadFixture("k8_example.txt")), 7);
  using import::Defect;
  // Each row gives the byte to change, its new value, the number of records still read before it
  // and the expected stop. The stop names the start of the damaged record, not the damaged byte: a
  // change at 124 + 6 is reported at 124.
  ExpectCorruptionsStop(bench.File(G),
                        {{"ByteSevenNotZero", 7, 1, 0, {Defect::kNoRecord, 0}},
                         {"KeyMarkWithoutKey", 53, 0x80, 1, {Defect::kNoRecord, 53}},
                         {"TextsPastTheEnd", 124 + 6, 0xFF, 3, {Defect::kNoRecord, 124}}},
                        ReadK8Goods);
  ExpectRandomBytesReadSafely({0x00}, ReadK8Goods);
  ExpectRandomBytesReadSafely({0x83}, ReadK8Goods);
}

}  // namespace
}  // namespace retaillink::testing
