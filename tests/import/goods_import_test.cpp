// The goods import: goods records, what each line adds to the lot and index
// files, the order of the file steps, the failures and the download.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "import/goods_import.hpp"
#include "import/goods_test_support.hpp"
#include "import/k8_goods_import.hpp"
#include "import/reader_checks.hpp"

namespace retaillink::testing {
namespace {

using import::ImportArguments;
using ::testing::ElementsAre;

class GoodsImportTest : public ::testing::Test {
 protected:
  ImportBench bench;
  const std::string path = "goods.txt";
  const std::string G = "goods.txtG", I = "goods.txtI", L = "goods.txtL";

  int Import(const std::string& text, int header = 0, const char* separator = ",", int code = 1,
             int indexCode = 4, int lotCode = 5) {
    bench.files.Put(path, text);
    return import::ImportGoods(bench.link, ImportArguments{path.c_str(), header, separator}, code,
                               indexCode, lotCode);
  }
};

// ---- The worked example: every file byte for byte --------------------------

TEST_F(GoodsImportTest, WorkedExampleFilesAndDownload) {
  EXPECT_EQ(Import(ReadFixture("goods_example.txt"), 1), 7);
  const Bytes goods = HexFixture("goods_example.G.hex");
  const Bytes index = HexFixture("goods_example.I.hex");
  const Bytes lots = HexFixture("goods_example.L.hex");
  EXPECT_EQ(Hex(bench.File(G)), Hex(goods));
  EXPECT_EQ(Hex(bench.File(I)), Hex(index));
  EXPECT_EQ(Hex(bench.File(L)), Hex(lots));

  // Goods, index and lot file, with their codes; 7 lines give 3 ms more
  // before the index file.
  const auto received = bench.ReceivedFiles();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].code, 1);
  EXPECT_EQ(received[0].bytes, goods);
  EXPECT_EQ(received[1].code, 4);
  EXPECT_EQ(received[1].bytes, index);
  EXPECT_EQ(received[2].code, 5);
  EXPECT_EQ(received[2].bytes, lots);
  bench.ExpectDownloadStep({{1, goods}, {4, index, 3}, {5, lots}});
  // The lot walk, the index walk, and before each announcement.
  EXPECT_EQ(bench.pump.pumps, 2 + 3);
}

TEST_F(GoodsImportTest, CodesAreHandedOnUnchanged) {
  ASSERT_EQ(Import("k,g,,,,1,,,lot,,,\r\n", 0, ",", 0x1A2, -1, 77), 1);
  const auto received = bench.ReceivedFiles();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].code, 0xA2);
  EXPECT_EQ(received[1].code, 0xFF);
  EXPECT_EQ(received[2].code, 77);
}

// ---- Goods records -----------------------------------------------------------

struct RecordCase {
  const char* name;
  std::string line;
  std::size_t at;  // where the expected bytes begin in the record
  Bytes bytes;
  friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }
};

class GoodsRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(GoodsRecordTest, Bytes) {
  ImportBench bench;
  bench.files.Put("t", GetParam().line + "\r\n");
  ASSERT_EQ(import::ImportGoods(bench.link, ImportArguments{"t", 0, ","}, 1, 4, 5), 1);
  const Bytes record = bench.File("tG");
  EXPECT_EQ(Hex(At(record, GetParam().at, GetParam().bytes.size())), Hex(GetParam().bytes));
}

const std::string k60(60, 'T');

INSTANTIATE_TEST_SUITE_P(
    Goods, GoodsRecordTest,
    ::testing::Values(
        RecordCase{"Column6Of12_5", "k,g,,,,12.5,,,,,,", 24, {0x00, 0x00, 0x04, 0xE2}},
        RecordCase{"Column6OfMinus1", "k,g,,,,-1,,,,,,", 24, {0xFF, 0xFF, 0xFF, 0x9C}},
        RecordCase{"Column12EmptyRepeatsColumn8", "k,g,,,,,7,8.5,,,,", 12,
                   Cat({U32(700), U32(850), U32(850)})},
        RecordCase{"Column12OfZero", "k,g,,,,,7,8.5,,,,0", 12, Cat({U32(700), U32(850), U32(0)})},
        RecordCase{"Column12OfBlanksIsEmpty", "k,g,,,,,,3,,,,  ", 20, U32(300)},
        RecordCase{"EmptyColumns4And5",
                   "k,g,t,,,,,,,,,",
                   0,
                   {0x82, 0x02, 0x02, 0x02, 0, 0, 0, 1, 0, 0, 0,   0, 0,   0, 0,   0, 0,    0,
                    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 'g', 0, 'k', 0, 't', 0, 0x09, 0x00}},
        RecordCase{"EmptyColumn1", ",g,,a,b,,,,,,,", 0, {0x80, 0x02, 0x00, 0x04, 0, 0, 0, 1, 0,   0,
                                                         0,    0,    0,    0,    0, 0, 0, 0, 0,   0,
                                                         0,    0,    0,    0,    0, 0, 0, 0, 'g', 0,
                                                         'a',  0x09, 'b',  0x00}},
        RecordCase{"Column3CutTo54", "k,," + k60 + ",,,,,,,,,", 0, {0x82, 0x00, 55}},
        RecordCase{"Column3Of54Kept", "k,," + std::string(54, 'T') + ",,,,,,,,,", 28,
                   Cat({{'k', 0}, Bytes(54, 'T'), {0, 0x09, 0}})},
        RecordCase{"LongestRecord",
                   std::string(40, 'K') + "," + std::string(45, 'G') + "," + std::string(71, 'T') +
                       "," + std::string(71, 'a') + "," + std::string(71, 'b') + ",,,,,,,",
                   0,
                   {0x80 + 32, 40, 55, 144}}),
    [](const auto& info) { return std::string(info.param.name); });

// The cut values are what the record, the repeat test and the index see.
TEST_F(GoodsImportTest, FieldLimits) {
  const std::string key40(40, 'K'), key41 = std::string(31, 'K') + std::string(10, 'x');
  const std::string group45(45, 'G'), group46 = std::string(39, 'G') + "zzzzzzz";
  const std::string lot40 = std::string(31, 'L') + std::string(9, 'm');
  ASSERT_EQ(Import(Lines({key40 + "," + group45 + ",,,,1,,," + lot40 + ",,,",
                          key41 + "," + group46 + ",,,,2,,," + std::string(35, 'L') + ",,,"})),
            2);
  const Bytes goods = bench.File(G);
  // One record: the second line repeats the first once both are cut.
  EXPECT_EQ(goods.size(), 28u + 40 + 32 + 2);
  EXPECT_EQ(At(goods, 28, 41), Cat({Bytes(39, 'G'), {0}, {'K'}}));
  EXPECT_EQ(Hex(bench.File(I)), Hex(Cat({{0xE0, 0x01}, Bytes(31, 'K'), {0}, U32(0)})));
  // Both lots carry the same 31-byte code: merged into one record.
  const Bytes lots = bench.File(L);
  ASSERT_EQ(lots.size(), 17u + 31);
  EXPECT_EQ(lots[1], 31 + 3);
  EXPECT_EQ(U32At(lots, 10), 300u);
}

// ---- What the lines add ------------------------------------------------------

TEST_F(GoodsImportTest, RepeatedLinesMakeNoGoodsRecordButAddTheirLots) {
  ASSERT_EQ(Import(Lines({"A,G,t1,,,1.5,1,1,L1,,,1", "A,G,t2,,,2,9,9,L2,,,9", "A,G,t3,,,3,9,9,,,,9",
                          "B,G,u,,,4,,,L3,,,"})),
            4);
  const Bytes goods = bench.File(G);
  // Records of 28 + 2 + 2 + 3 + 2 = 37 bytes: numbers 1 and 2 without gaps,
  // the repeated lines' columns 3, 7, 8 and 12 are lost.
  ASSERT_EQ(goods.size(), 2u * 37 - 1);
  EXPECT_EQ(U32At(goods, 4), 1u);
  EXPECT_EQ(U32At(goods, 12), 100u);
  EXPECT_EQ(At(goods, 32, 2), (Bytes{'t', '1'}));
  EXPECT_EQ(U32At(goods, 37 + 4), 2u);
  // Lots: L1 and L2 of goods record 1 (line amounts 150 and 200), L3 of 2.
  const Bytes lots = bench.File(L);
  ASSERT_EQ(lots.size(), 3u * 19);
  EXPECT_EQ(U32At(lots, 2), 1u);
  EXPECT_EQ(U32At(lots, 10), 150u);
  EXPECT_EQ(U32At(lots, 19 + 2), 1u);
  EXPECT_EQ(U32At(lots, 19 + 10), 200u);
  EXPECT_EQ(U32At(lots, 38 + 2), 2u);
  EXPECT_EQ(U32At(lots, 38 + 6), 38u);
  EXPECT_EQ(U32At(lots, 38 + 10), 400u);
}

TEST_F(GoodsImportTest, TheSameKeyAroundAnotherLineGetsOneIndexRecord) {
  ASSERT_EQ(Import(Lines({"A,G,,,,,,,L,,,", "B,G,,,,,,,L,,,", "A,G,,,,,,,L,,,"})), 3);
  // Three records of 28 + 2 + 2 + 2 = 34 bytes.
  EXPECT_EQ(bench.File(G).size(), 3u * 34);
  EXPECT_EQ(Hex(bench.File(I)),
            Hex(Cat({{0xC2, 0x02, 'A', 0}, U32(0), U32(68), {0xC2, 0x01, 'B', 0, 0, 0, 0, 34}})));
  EXPECT_EQ(bench.File(L).size(), 3u * 17 + 3);
}

TEST_F(GoodsImportTest, AnEmptyFirstLineRepeatsTheEmptyLastKey) {
  ASSERT_EQ(Import(Lines({",,,,,5,,,L0,,,", ",,,,,,,,,,,", "A,,,,,,,,,,,", ",,,,,,,,,,,"})), 4);
  // The first two lines repeat the empty last key; the fourth line gives a
  // record since the previous record's key was A.
  const Bytes goods = bench.File(G);
  ASSERT_EQ(goods.size(), (28u + 2 + 2) + (28u + 2));
  EXPECT_EQ(U32At(goods, 4), 1u);
  EXPECT_EQ(goods[32], 0x80);
  EXPECT_EQ(U32At(goods, 32 + 4), 2u);
  // The lot of the first line carries goods record number 0.
  const Bytes lots = bench.File(L);
  ASSERT_EQ(lots.size(), 19u);
  EXPECT_EQ(U32At(lots, 2), 0u);
  EXPECT_EQ(U32At(lots, 10), 500u);
}

TEST_F(GoodsImportTest, GroupOffsets) {
  ASSERT_EQ(Import(Lines({"a,A,,,,,,,,,,", "b,A,,,,,,,,,,", "c,B,,,,,,,,,,", "d,B,,,,,,,,,,",
                          "e,A,,,,,,,,,,"})),
            5);
  const Bytes goods = bench.File(G);
  // Records of 34 bytes; a group run starts at 0, at 68, and again at 136.
  ASSERT_EQ(goods.size(), 5u * 34);
  EXPECT_EQ(U32At(goods, 8), 0u);
  EXPECT_EQ(U32At(goods, 34 + 8), 0u);
  EXPECT_EQ(U32At(goods, 68 + 8), 68u);
  EXPECT_EQ(U32At(goods, 102 + 8), 68u);
  EXPECT_EQ(U32At(goods, 136 + 8), 136u);
}

// A record that begins a new page carries the offset where the fill
// starts as its group offset; its index entry holds the page start.
TEST_F(GoodsImportTest, GroupOffsetAcrossAPageBoundary) {
  // Records of 28 + 2 (group) + 4 (key) + 11 (column 3) + 71 + 71 + 2 =
  // 189 bytes: 21 fill 3969 bytes of the first page, the 22nd does not fit.
  const std::string t(71, 'x'), text(10, 'c');
  std::vector<std::string> lines;
  for (int i = 0; i < 23; ++i) {
    const std::string key =
        "k" + std::string(1, static_cast<char>('a' + i / 10)) + std::to_string(i % 10);
    lines.push_back(key + "," + (i < 21 ? "A" : "B") + "," + text + "," + t + "," + t + ",,,,,,,");
  }
  ASSERT_EQ(Import(Lines(lines)), 23);
  const Bytes goods = bench.File(G);
  const std::size_t n = 189;
  ASSERT_EQ(goods.size(), 4096u + 2 * n);
  EXPECT_EQ(At(goods, 21 * n, 4096 - 21 * n), Bytes(4096 - 21 * n, 0));
  EXPECT_EQ(U32At(goods, 20 * n + 8), 0u);
  // Both records of group B carry the offset where the fill starts.
  EXPECT_EQ(U32At(goods, 4096 + 8), 21u * n);
  EXPECT_EQ(U32At(goods, 4096 + n + 8), 21u * n);
  // Index records of 3 + 3 + 4 bytes in key order; the 22nd holds 4096.
  const Bytes index = bench.File(I);
  ASSERT_EQ(index.size(), 23u * 10);
  EXPECT_EQ(At(index, 210, 6), (Bytes{0xC4, 0x01, 'k', 'c', '1', 0}));
  EXPECT_EQ(U32At(index, 216), 4096u);
}

TEST_F(GoodsImportTest, NoLotCodesLeaveTheLotFileEmptyAndUnannounced) {
  ASSERT_EQ(Import(Lines({"A,G,,,,,,,,,,", "B,G,,,,,,,,,,"})), 2);
  EXPECT_TRUE(bench.Has(L));
  EXPECT_TRUE(bench.File(L).empty());
  const auto received = bench.ReceivedFiles();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].code, 4);
  EXPECT_EQ(bench.File(G).size(), 68u);
  EXPECT_EQ(bench.File(I).size(), 16u);
  bench.ExpectDownloadStep({{1, bench.File(G)}, {4, bench.File(I), 1}, {5, {}}});
}

// ---- The further pause before the index file ----------------------------------

TEST(IndexFilePause, HalfAMillisecondPerLineCounted) {
  struct Case {
    int lines;
    std::uint32_t ms;
  } cases[] = {{-1, 0}, {0, 0},      {1, 0},        {2, 1},
               {3, 1},  {1000, 500}, {10000, 5000}, {2147483647, 1073741823}};
  for (const Case& c : cases) EXPECT_EQ(import::IndexFilePauseMs(c.lines), c.ms) << c.lines;
}

TEST_F(GoodsImportTest, A1001LineFileWithHeaderPausesAFurther500Ms) {
  std::vector<std::string> lines(1001, "k,g,,,,,,,,,,");
  for (std::size_t i = 0; i < lines.size(); ++i)
    lines[i] = "k" + std::to_string(i) + ",g,,,,,,,,,,";
  ASSERT_EQ(Import(Lines(lines), 1), 1000);
  EXPECT_TRUE(bench.File(L).empty());
  bench.ExpectDownloadStep({{1, bench.File(G)}, {4, bench.File(I), 500}, {5, {}}});
  // Two pumps while reading (lines 500 and 1000), the index walk at 0, 500
  // and 1000, the lot walk once, and three before the announcements.
  EXPECT_EQ(bench.pump.pumps, 2 + 3 + 1 + 3);
}

TEST_F(GoodsImportTest, OneCountedLineHasNoFurtherPause) {
  ASSERT_EQ(Import(Lines({"head", "k,g,,,,,,,,,,"}), 1), 1);
  EXPECT_EQ(bench.File(G).size(), 34u);
  EXPECT_EQ(bench.File(I).size(), 8u);
  EXPECT_TRUE(bench.File(L).empty());
  bench.ExpectDownloadStep({{1, bench.File(G)}, {4, bench.File(I)}, {5, {}}});
}

// ---- The order of the file steps and the failures --------------------------------

TEST_F(GoodsImportTest, FileStepsInOrder) {
  bench.files.Put(G, "old");
  bench.files.Put(I, "old");
  bench.files.Put(L, "old");
  ASSERT_EQ(Import(Lines({"A,G,,,,,,,L,,,"})), 1);
  std::vector<std::string> steps;
  for (const std::string& e : bench.files.log)
    if (e.rfind("open " + G, 0) != 0 && e.rfind("open " + I, 0) != 0 &&
        e.rfind("open " + L, 0) != 0)
      steps.push_back(e);
  // Up to the download step, where DownloadCMD and Transferfile open the
  // files. Each file is created under its partial name (after what an
  // interrupted import left there is removed), flushed to the disk, closed,
  // and renamed once all three are complete, in download order.
  const std::string g = G + "~", i = I + "~", l = L + "~";
  steps.resize(23);
  EXPECT_THAT(
      steps,
      ElementsAre("exists " + G, "remove " + G, "exists " + I, "remove " + I, "remove " + i,
                  "create " + i, "exists " + L, "remove " + L, "remove " + l, "create " + l,
                  "open " + path, "remove " + g, "create " + g, "close " + path, "sync " + g,
                  "close " + g, "sync " + l, "close " + l, "sync " + i, "close " + i,
                  "rename " + g + " " + G, "rename " + i + " " + I, "rename " + l + " " + L));
}

TEST_F(GoodsImportTest, FailuresBeforeTheReading) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> fault;
    int result;
    std::vector<std::string> created;
  } cases[] = {
      {"StaleGoodsFile",
       [](auto& f) {
         f.Put("goods.txtG", "x");
         f.undeletable.insert("goods.txtG");
       },
       -2,
       {}},
      {"DirectoryForTheGoodsFile", [](auto& f) { f.directories.insert("goods.txtG"); }, -2, {}},
      {"StaleIndexFile",
       [](auto& f) {
         f.Put("goods.txtI", "x");
         f.undeletable.insert("goods.txtI");
       },
       -2,
       {}},
      {"IndexFileNotCreated", [](auto& f) { f.uncreatable.insert("goods.txtI~"); }, -3, {}},
      {"StaleLotFile",
       [](auto& f) {
         f.Put("goods.txtL", "x");
         f.undeletable.insert("goods.txtL");
       },
       -2,
       {"goods.txtI"}},
      {"LotFileNotCreated",
       [](auto& f) { f.uncreatable.insert("goods.txtL~"); },
       -3,
       {"goods.txtI"}},
      {"TextFileMissing",
       [](auto& f) { f.files.erase("goods.txt"); },
       -1,
       {"goods.txtI", "goods.txtL"}},
      {"GoodsFileNotCreated",
       [](auto& f) { f.uncreatable.insert("goods.txtG~"); },
       -3,
       {"goods.txtI", "goods.txtL"}},
  };
  for (const Case& c : cases) {
    ImportBench b;
    b.files.Put(path, Lines({"A,G,,,,1,,,L,,,"}));
    c.fault(b.files);
    EXPECT_EQ(import::ImportGoods(b.link, ImportArguments{path.c_str(), 0, ","}, 1, 4, 5), c.result)
        << c.name;
    // The files created before the failure were partial files, removed
    // again, empty: none is left, under its partial name or its own.
    for (const std::string f : {"goods.txtG", "goods.txtI", "goods.txtL"}) {
      const std::string partial = f + "~";
      const bool created = b.files.Logged("create " + partial) && b.files.removed.count(partial);
      const bool expected = std::find(c.created.begin(), c.created.end(), f) != c.created.end();
      EXPECT_EQ(created, expected) << c.name << " " << f;
      if (expected) {
        EXPECT_TRUE(b.files.removed.at(partial).empty()) << c.name << " " << f;
      }
      EXPECT_FALSE(b.Has(partial)) << c.name << " " << f;
      if (!b.files.undeletable.count(f)) {
        EXPECT_FALSE(b.Has(f)) << c.name << " " << f;
      }
    }
    EXPECT_TRUE(b.device.calls.empty()) << c.name;
    EXPECT_TRUE(b.device.sent.empty()) << c.name;
  }
}

TEST_F(GoodsImportTest, EmptyPathIsRefusedBeforeAnyFileIsTouched) {
  for (const char* p : {static_cast<const char*>(nullptr), ""}) {
    ImportBench b;
    EXPECT_EQ(import::ImportGoods(b.link, ImportArguments{p, 0, ","}, 1, 4, 5), -1);
    EXPECT_TRUE(b.files.log.empty());
  }
}

TEST_F(GoodsImportTest, ErrorsAfterTheReadingHasBegunDownloadNothing) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> fault;
    int result;
  } cases[] = {
      {"ReadError", [](auto& f) { f.readFailsBeyond["goods.txt"] = 4096; }, -1},
      {"TextShrinks", [](auto& f) { f.shrinksTo["goods.txt"] = 5000; }, -1},
      // The goods file fills the disk while the lines are read...
      {"GoodsWriteError", [](auto& f) { f.spaceLeft = 1000; }, -3},
      // ... or the lot and index files once the goods file is written.
      {"LotWriteError", [](auto& f) { f.spaceLeft = 11460 + 100; }, -3},
      {"IndexWriteError", [](auto& f) { f.spaceLeft = 11460 + 5410 + 100; }, -3},
      {"CloseFails", [](auto& f) { f.closeFails = true; }, -3},
      // The last file of the three cannot take its name: the two renamed
      // before it are withdrawn again.
      {"LotFileNotRenamed", [](auto& f) { f.unrenamable.insert("goods.txtL"); }, -3},
  };
  for (const Case& c : cases) {
    ImportBench b;
    // 300 lines of distinct keys and groups: goods records of 38 bytes
    // (11460 bytes with the fill), lot records of 18 (5410), index records
    // of 10 (3000).
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) {
      const std::string two{static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)};
      lines.push_back("k" + two + ",g" + two + ",,,,,,,L,,,");
    }
    b.files.Put(path, Lines(lines));
    c.fault(b.files);
    EXPECT_EQ(import::ImportGoods(b.link, ImportArguments{path.c_str(), 0, ","}, 1, 4, 5), c.result)
        << c.name;
    EXPECT_TRUE(b.device.calls.empty()) << c.name;
    EXPECT_TRUE(b.device.sent.empty()) << c.name;
    // Only the text file is left.
    EXPECT_EQ(b.files.files.size(), 1u) << c.name;
    EXPECT_TRUE(b.Has(path)) << c.name;
  }
}

TEST_F(GoodsImportTest, DownloadFailuresAfterTheFilesAreWritten) {
  struct Case {
    const char* name;
    std::function<void(ImportBench&)> fault;
    int result;
  } cases[] = {
      {"NoDevice", [](ImportBench& b) { b.device.attached = 0; }, -4},
      {"TwoDevices", [](ImportBench& b) { b.device.attached = 2; }, -4},
      {"OpenFails", [](ImportBench& b) { b.device.openStatus = 3; }, -4},
      {"IndexFileCannotBeAnnounced",
       [](ImportBench& b) { b.files.unopenable.insert("goods.txtI"); }, -5},
  };
  for (const Case& c : cases) {
    ImportBench b;
    b.files.Put(path, Lines({"A,G,,,,1,,,L,,,"}));
    c.fault(b);
    EXPECT_EQ(import::ImportGoods(b.link, ImportArguments{path.c_str(), 0, ","}, 1, 4, 5), c.result)
        << c.name;
    EXPECT_EQ(b.File("goods.txtG").size(), 34u) << c.name;
    EXPECT_EQ(b.File("goods.txtI").size(), 8u) << c.name;
    EXPECT_EQ(b.File("goods.txtL").size(), 18u) << c.name;
  }
}

TEST_F(GoodsImportTest, HeaderOnlyAndEmptyFiles) {
  struct Case {
    std::string text;
    int header;
  } cases[] = {{"", 0}, {"head\r\n", 1}, {"no line end", 0}};
  for (const Case& c : cases) {
    ImportBench b;
    b.files.Put(path, c.text);
    EXPECT_EQ(import::ImportGoods(b.link, ImportArguments{path.c_str(), c.header, ","}, 1, 4, 5),
              0);
    // Nothing announced, but the device is reopened all the same.
    EXPECT_TRUE(b.device.sent.empty());
    b.ExpectDownloadStep({{1, {}}, {4, {}}, {5, {}}});
  }
}

// ---- The files read back ---------------------------------------------------------

TEST_F(GoodsImportTest, TheFilesReadBackAsTheLinesWroteThemAndCutShortUpToTheCut) {
  ASSERT_EQ(Import(ReadFixture("goods_example.txt"), 1), 7);
  // The texts read point into these bytes.
  const Bytes goods = bench.File(G), index = bench.File(I), lots = bench.File(L);
  // Line 2 repeats line 1; offsets, numbers and group offsets as written.
  ExpectReadsBack(
      goods, ReadGoods,
      {"0 #1 g0 [A1|G1|Apple|red|big] 1250 100 200 200", "48 #2 g0 [|G1|NoKey||] -100 0 0 0",
       "87 #3 g87 [b2|G2|Pear||] 300 0 0 0", "128 #4 g87 [A1|G2|Again||] 0 0 0 0",
       "170 #5 g87 [B2|G2|Case||] 0 0 0 0", "211 #6 g211 [9|G3|||] 0 0 0 0"},
      PagedCuts(goods, import::GoodsRecordLength));
  ExpectReadsBack(index, ReadIndex, {"0 [9] 211", "8 [A1] 0 128", "21 [B2] 170", "30 [b2] 87"},
                  PagedCuts(index, import::IndexRecordLength));
  // The two L7 lots of goods record 1 merged, with the texts of the first.
  ExpectReadsBack(lots, ReadLots,
                  {"0 #1 g0 1475 [L7|x|y]", "21 #3 g21 300 [l7||]", "40 #6 g40 0 [A||]"},
                  PagedCuts(lots, import::LotRecordLength));
}

TEST_F(GoodsImportTest, FilesOfTwoPagesCutShortUpToTheCut) {
  // 25 goods, each on 8 lines with a lot of its own: goods records of 177
  // bytes, 23 to a page (25 bytes of fill), and 200 lot records of 21
  // bytes, 195 to a page (1 byte of fill).
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) {
    lines.push_back("k" + std::to_string(i / 8 + 10) + ",g,t," + std::string(71, 'x') + "," +
                    std::string(68, 'y') + ",,,,L" + std::to_string(i + 100) + ",,,");
  }
  ASSERT_EQ(Import(Lines(lines)), 200);
  const Bytes goods = bench.File(G), lots = bench.File(L);
  ASSERT_EQ(goods.size(), import::kPageSize + 2 * 177);
  ASSERT_EQ(lots.size(), import::kPageSize + 5 * 21);
  const auto wholeGoods = ReadGoods(goods);
  ASSERT_EQ(wholeGoods.records.size(), 25u);
  ExpectEveryCut(goods, ReadGoods, [&](std::size_t cut) {
    return PagedCuts(goods, import::GoodsRecordLength)(wholeGoods.records, cut);
  });
  const auto wholeLots = ReadLots(lots);
  ASSERT_EQ(wholeLots.records.size(), 200u);
  ExpectEveryCut(lots, ReadLots, [&](std::size_t cut) {
    return PagedCuts(lots, import::LotRecordLength)(wholeLots.records, cut);
  });
}

TEST_F(GoodsImportTest, CorruptFilesStopWhereTheyStopReading) {
  ASSERT_EQ(Import(ReadFixture("goods_example.txt"), 1), 7);
  using import::Defect;
  ExpectCorruptionsStop(bench.File(G),
                        {{"MarkBelow0x80", 0, 0x7F, 0, {Defect::kNoRecord, 0}},
                         {"RecordPastTheEnd", 48 + 1, 0xFF, 1, {Defect::kNoRecord, 48}}},
                        ReadGoods);
  ExpectCorruptionsStop(bench.File(I),
                        {{"CountOfZero", 9, 0, 1, {Defect::kNoRecord, 8}},
                         {"MarkWithoutKey", 8, 0xC0, 1, {Defect::kNoRecord, 8}}},
                        ReadIndex);
  ExpectCorruptionsStop(bench.File(L),
                        {{"LotMark", 21, 0xC0, 1, {Defect::kNoRecord, 21}},
                         {"TextsShorterThanTheirTabs", 21 + 1, 2, 1, {Defect::kNoRecord, 21}}},
                        ReadLots);

  // Four index records of 1024 bytes fill a page; a key one byte longer
  // makes the fourth cross the page end.
  Bytes page;
  for (const std::string key : {"a", "b", "c", "dd"}) {
    page.insert(page.end(), {static_cast<std::uint8_t>(0xC0 + key.size() + 1), 255});
    page.insert(page.end(), key.begin(), key.end());
    page.push_back(0);
    page.resize(page.size() + 4 * 255, 0x01);
  }
  page.insert(page.end(), {0xC2, 0x01, 'e', 0, 0, 0, 0, 0});
  ExpectCorruptionsStop(page, {{"AcrossAPage", 0, 0xC2, 3, {Defect::kNoRecord, 3072}}}, ReadIndex);
}

// The index is sorted by a job of the workers, in halves, or on the
// caller's thread where the workers have none: the same files either way,
// and no job on the inline workers. Both goods imports.
TEST(GoodsImportWorkers, TheSortRunsWhereTheWorkersSayWithTheSameFiles) {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    // Keys of every length and case, many of them repeated.
    const std::string key = (i % 3 ? "K" : "k") + std::to_string((i * 7919) % 1300);
    text += key + ",g" + std::to_string(i / 5) + ",name,,,1.5,2,3,L" + std::to_string(i % 7) +
            ",a,b,,,\r\n";
  }
  const struct Kind {
    const char* name;
    std::string letters;
    std::function<int(const link::LinkServices&, const import::ImportArguments&)> run;
  } kinds[] = {
      {"goods", "GIL",
       [](const link::LinkServices& l, const import::ImportArguments& a) {
         return import::ImportGoods(l, a, 1, 4, 5);
       }},
      {"K8", "GI",
       [](const link::LinkServices& l, const import::ImportArguments& a) {
         return import::ImportK8Goods(l, a, 1, 4);
       }},
  };
  for (const Kind& kind : kinds) {
    std::vector<Bytes> first;
    for (const bool threads : {false, true}) {
      ImportBench bench;
      CountingWorkers workers(threads ? EagerWorkers() : InlineWorkers());
      const link::LinkServices link{bench.device, bench.clock, workers, bench.pump, bench.files};
      bench.files.Put("t.txt", text);
      ASSERT_EQ(kind.run(link, ImportArguments{"t.txt", 0, ","}), 3000) << kind.name;
      if (threads) {
        EXPECT_GE(workers.started, 2) << kind.name << ": the sort and its second half";
      } else {
        EXPECT_EQ(workers.started, 0) << kind.name;
      }
      for (std::size_t f = 0; f < kind.letters.size(); ++f) {
        const Bytes file = bench.File(std::string("t.txt") + kind.letters[f]);
        EXPECT_GT(file.size(), 0u) << kind.name << " " << kind.letters[f];
        if (!threads) {
          first.push_back(file);
        } else {
          EXPECT_EQ(file, first[f]) << kind.name << " " << kind.letters[f];
        }
      }
    }
  }
}

TEST(GoodsFileReaders, RandomBytesAreReadWithinThemselves) {
  ExpectRandomBytesReadSafely({0x85}, ReadGoods);
  ExpectRandomBytesReadSafely({0xC3}, ReadIndex);
  ExpectRandomBytesReadSafely({0xD0, 0x09}, ReadLots);
}

}  // namespace
}  // namespace retaillink::testing
