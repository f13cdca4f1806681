// The bill import: blocks by key, records byte for byte, limits, the
// mended empty keys and the failure paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "import/bill_import.hpp"
#include "import_fixture.hpp"
#include "reader_checks.hpp"

namespace retaillink::testing {
namespace {

using ::testing::ElementsAre;

// Runs the bill import on text held in memory or on disk and checks its result, the device file's
// bytes and what is sent to the device. Most tests go through Bill(), which stores the text and
// imports it, then DeviceFile(), which fetches the file just written, so the order of the two
// matters. Blocks() takes those bytes apart by its own reading of the layout and checks fixed
// bytes, offsets and sizes on the way. The last tests give the same bytes to ReadBill instead,
// whole, cut short and corrupted.
struct BillRecord {
  std::uint8_t first, second, third, joined;  // the four length bytes
  // Stored in hundredths and in file order: column 5 comes before column 4, so a line with 1.5 in
  // column 4 and 2 in column 5 reads back as 200, 150.
  std::int32_t value5, value4;
  std::string data;
  bool operator==(const BillRecord&) const = default;
};

struct BillBlock {
  std::string key;
  std::size_t headerSize;
  std::vector<BillRecord> records;
};

// At least four bytes must follow `at`, since subspan and first have that as their precondition.
std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return import::LoadBigEndian32(std::span(b).subspan(at).first<4>());
}

// Reads a bill file back by its layout, checking every fixed byte.
std::vector<BillBlock> Blocks(const Bytes& file, std::uint8_t code = 9, std::uint8_t tag = 1) {
  std::vector<BillBlock> blocks;
  std::size_t at = 0;
  while (at < file.size()) {
    // Copies the rest of the file from this block on, because the offsets stored in a block count
    // from the block's own start, not from the file's.
    const Bytes block(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
    EXPECT_GE(block.size(), 24u);
    EXPECT_THAT(Bytes(block.begin(), block.begin() + 4), ElementsAre(0x99, 0x99, 0x99, code));
    const std::uint32_t size = Be32(block, 4);
    const std::size_t h = std::size_t{block[8]} << 8 | block[9];
    const std::uint32_t n = Be32(block, 12);
    const std::size_t k = block[17];
    EXPECT_EQ(block[10], 0);
    EXPECT_EQ(block[11], 0);
    EXPECT_EQ(block[16], tag);
    EXPECT_EQ(block[18], 0);
    EXPECT_EQ(block[19], 0);
    EXPECT_EQ(h % 4, 0u);
    // Together with the multiple of 4 this leaves exactly one valid header size per key length,
    // with 1 to 4 fill bytes. A 4-byte key ends at 24 and still gets four of them, so H is 28.
    EXPECT_GT(h, 20 + k);
    EXPECT_LE(h, 24 + k);
    for (std::size_t f = 20 + k; f < h; ++f) EXPECT_EQ(block[f], 0x90) << "fill at " << f;
    BillBlock b{
        std::string(block.begin() + 20, block.begin() + 20 + static_cast<std::ptrdiff_t>(k)),
        h,
        {}};
    // Data begins after n index entries of 20 bytes each: with H = 24 and two records, at 24 + 40
    // = 64.
    std::size_t data = h + 20 * std::size_t{n};
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::size_t e = h + 20 * std::size_t{i};
      // The running offset proves that the records' data lie in index order without gaps. In the
      // worked example the first record has 1 + 2 + 4 + 3 = 10 bytes at 64, so the second must
      // point to 74.
      EXPECT_EQ(Be32(block, e), data) << "record " << i;
      EXPECT_EQ(Be32(block, e + 4), 0xFFFFFFFFu);
      BillRecord r{block[e + 8],
                   block[e + 9],
                   block[e + 10],
                   block[e + 11],
                   static_cast<std::int32_t>(Be32(block, e + 12)),
                   static_cast<std::int32_t>(Be32(block, e + 16)),
                   {}};
      // The data length is not stored as such; it is the sum of the four length bytes.
      const std::size_t length = std::size_t{r.first} + r.second + r.third + r.joined;
      r.data.assign(block.begin() + static_cast<std::ptrdiff_t>(data),
                    block.begin() + static_cast<std::ptrdiff_t>(data + length));
      data += length;
      b.records.push_back(r);
    }
    // After the last record the running offset must be the block's end, which is also where the
    // next block's signature is expected.
    EXPECT_EQ(size, data) << "block size";
    blocks.push_back(b);
    at += data;
  }
  return blocks;
}

std::vector<std::string> Keys(const std::vector<BillBlock>& blocks) {
  std::vector<std::string> keys;
  for (const BillBlock& b : blocks) keys.push_back(b.key);
  return keys;
}

class BillImportTest : public ImportFixture {
 protected:
  // Each call replaces b.txt and returns the import's result: the number of records, or an error
  // constant.
  int Bill(const std::string& text, int header = 0, int code = 9, int tag = 1) {
    memory.Put("b.txt", text);
    return import::ImportTextBill(inMemory, {"b.txt", header, ","}, code, tag);
  }
  // The subscript adds an empty entry when the file is missing, so a test that cares whether the
  // file exists must ask count() first.
  Bytes DeviceFile() { return memory.files["b.txtB"]; }
};

TEST_F(BillImportTest, TheWorkedExampleByteForByteWithItsDownload) {
  const std::string path = dir.Write("bill.txt", Fixture("bill_data.txt"));
  EXPECT_EQ(import::ImportTextBill(onDisk, {path.c_str(), 0, ","}, 9, 1), 3);
  const Bytes expected = Fixture("bill_data_expected.bin");
  ASSERT_EQ(expected.size(), 122u);
  EXPECT_EQ(ReadBytes(path + "B"), expected);
  ExpectedSequence download;
  download.DownloadStep({{9, expected}});
  ExpectLink(download);
  ASSERT_EQ(device.sent.size(), 3u + 3);
  // 122 bytes travel in portions of 59, 59 and 4, and the last one states its length of 4 in its
  // second byte.
  EXPECT_EQ(device.sent[5][1], 122 - 2 * 59);
  // Read back by the layout, the example's fields.
  const std::vector<BillBlock> blocks = Blocks(expected);
  EXPECT_THAT(Keys(blocks), ElementsAre("K1", "K2"));
  EXPECT_EQ(blocks[0].records[0], (BillRecord{1, 2, 4, 3, 200, 150, "ZABNAMEX\tY"}));
}

TEST_F(BillImportTest, AHeaderLineIsNotARecord) {
  EXPECT_EQ(Bill("key,text\r\n" + FixtureText("bill_data.txt"), 1), 3);
  EXPECT_EQ(DeviceFile(), Fixture("bill_data_expected.bin"));
}

TEST_F(BillImportTest, OnlyConsecutiveLinesWithTheSameKeyFormABlock) {
  EXPECT_EQ(Bill(CrLf({"K1,a", "K2,b", "K1,c", "k1,d", "K1  ,e", "K1,f"})), 6);
  const std::vector<BillBlock> blocks = Blocks(DeviceFile());
  // Letter case counts; trailing blanks are trimmed before keys compare.
  EXPECT_THAT(Keys(blocks), ElementsAre("K1", "K2", "K1", "k1", "K1"));
  EXPECT_EQ(blocks[4].records.size(), 2u);
}

TEST_F(BillImportTest, HeaderSizeIsTheNextMultipleOfFourAboveTwentyPlusTheKey) {
  const std::string key39(39, 'k');
  EXPECT_EQ(Bill(CrLf({"A,", "AB,", "ABC,", "ABCD,", "ABCDE,", key39 + ",",
                       // Cut to 39 bytes, these two keys are the same.
                       key39 + "XYZ,", key39 + "QQ,"})),
            8);
  const std::vector<BillBlock> blocks = Blocks(DeviceFile());
  // Eight lines give six blocks, since the last three keys are equal once cut to 39 bytes and so
  // share one block.
  ASSERT_EQ(blocks.size(), 6u);
  std::vector<std::size_t> sizes;
  for (const BillBlock& b : blocks) sizes.push_back(b.headerSize);
  EXPECT_THAT(sizes, ElementsAre(24, 24, 24, 28, 28, 60));
  EXPECT_EQ(blocks[5].key, key39);
  EXPECT_EQ(blocks[5].records.size(), 3u);
  // Covers the empty key too, which the lines above do not have.
  static_assert(import::BillHeaderSize(0) == 24 && import::BillHeaderSize(4) == 28 &&
                import::BillHeaderSize(39) == 60);
}

TEST_F(BillImportTest, RecordFields) {
  const std::string c6(40, '6'), c63(63, 'x');
  EXPECT_EQ(Bill(CrLf({
                "K,two,three,12.345,-1,six,seven,eight",
                "K,,,,," + c6 + ",,Y",               // column 7 empty
                "K,,,,,,X",                          // column 8 empty
                "K,,,,,,,,",                         // both empty: no tab
                "K,b,a,1,2,c,d,e,9,10,11,12,13,14",  // columns 9 and later change nothing
                "K," + c63 + "," + c63 + ",,," + c63 + "," + c63 + "," + c63,
            })),
            6);
  const std::vector<BillBlock> blocks = Blocks(DeviceFile());
  ASSERT_EQ(blocks.size(), 1u);
  // Data holds columns 3, 2 and 6, then 7 and 8 joined by a tab, which is there as soon as one of
  // the two has text. Column 6 is cut to 36 bytes. The longest joined text is 63 + 1 + 63 = 127
  // bytes, and 12.345 becomes 1234.
  EXPECT_THAT(blocks[0].records,
              ElementsAre(BillRecord{5, 3, 3, 11, -100, 1234, "threetwosixseven\teight"},
                          BillRecord{0, 0, 36, 2, 0, 0, std::string(36, '6') + "\tY"},
                          BillRecord{0, 0, 0, 2, 0, 0, "X\t"}, BillRecord{0, 0, 0, 0, 0, 0, ""},
                          BillRecord{1, 1, 1, 3, 200, 100, "abcd\te"},
                          BillRecord{63, 63, 36, 127, 0, 0,
                                     c63 + c63 + c63.substr(0, 36) + c63 + "\t" + c63}));
}

TEST_F(BillImportTest, CodeAndTagAreStoredAsTheirLowBytes) {
  EXPECT_EQ(Bill(CrLf({"K,a"}), 0, 0x309, 0x1FE), 1);
  EXPECT_EQ(Blocks(DeviceFile(), 0x09, 0xFE).size(), 1u);
  EXPECT_EQ(device.sent[0][1], 0x09);
}

TEST_F(BillImportTest, LinesWithAnEmptyKeyFormBlocksLikeAnyOther) {
  // Empty keys before the first key, between keys and at the end: each run
  // is a block of its own with key length 0 and header size 24, and no
  // record is lost.
  EXPECT_EQ(Bill(CrLf({",a", ",b", "K1,c", ",d", "K2,e", ",f"})), 6);
  std::vector<BillBlock> blocks = Blocks(DeviceFile());
  EXPECT_THAT(Keys(blocks), ElementsAre("", "K1", "", "K2", ""));
  EXPECT_EQ(blocks[0].records.size(), 2u);
  EXPECT_EQ(blocks[0].headerSize, 24u);
  EXPECT_EQ(blocks[0].records[1].data, "b");

  // The blank line in the middle is not counted and does not end the run of empty keys: three
  // records, one block.
  EXPECT_EQ(Bill(CrLf({",x", "", ",z"})), 3);
  blocks = Blocks(DeviceFile());
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].headerSize, 24u);
  EXPECT_EQ(blocks[0].records.size(), 3u);
}

TEST_F(BillImportTest, BlocksGrowBeyondTheFixedBuffers) {
  // 2048 records fill a 40960-byte index exactly; 3000 records of 289 data
  // bytes each go far beyond that and an 81920-byte data area.
  const std::string c63(63, 'v');
  for (std::size_t count : {2048u, 3000u}) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
      text += "KEY," + c63 + "," + c63 + "," + std::to_string(i) + ",0," + c63 + "," + c63 + "," +
              c63 + "\r\n";
    EXPECT_EQ(Bill(text), static_cast<int>(count));
    const std::vector<BillBlock> blocks = Blocks(DeviceFile());
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].records.size(), count);
    EXPECT_EQ(blocks[0].records.back().value4, static_cast<std::int32_t>((count - 1) * 100));
    // The key KEY gives a 24-byte header. Each record adds 20 index bytes and 63 + 63 + 36 + 127 =
    // 289 data bytes, so 3000 records make 927024 bytes.
    EXPECT_EQ(DeviceFile().size(), 24 + count * (20 + 289));
  }
}

TEST_F(BillImportTest, NoRecordGivesAnEmptyFileAndNoAnnouncement) {
  EXPECT_EQ(Bill("key,text\r\n", 1), 0);
  // Must come before DeviceFile(), which would itself create the missing entry.
  EXPECT_TRUE(memory.files.count("b.txtB"));
  EXPECT_TRUE(DeviceFile().empty());
  ExpectReopenedOnly();
}

TEST_F(BillImportTest, ReadAndWriteErrorsDownloadNothing) {
  std::string text;
  // Neighbouring lines never share a key, so each line closes the block before it. At 18 bytes a
  // line the text has 18000 bytes, well beyond the read limit set below.
  for (int i = 0; i < 1000; ++i) text += "K" + std::to_string(i % 7) + ",text,more,1,2\r\n";
  memory.readFailsBeyond["b.txt"] = 10000;
  EXPECT_EQ(Bill(text), import::kTextNotOpened);
  EXPECT_TRUE(memory.Logged("close b.txtB~"));
  // The blocks written before the error went to the partial file, which is
  // removed: no file cut short carries the device file's name.
  EXPECT_FALSE(memory.removed.at("b.txtB~").empty());
  EXPECT_FALSE(memory.files.count("b.txtB"));
  EXPECT_FALSE(memory.files.count("b.txtB~"));
  ExpectNoDownload();
  memory.readFailsBeyond.clear();
  // A disk that fills up while the blocks are written.
  memory.spaceLeft = 100;
  EXPECT_EQ(Bill(text), import::kDeviceFileFailed);
  // The partial file had taken exactly the space there was before it was removed.
  EXPECT_EQ(memory.removed.at("b.txtB~").size(), 100u);
  EXPECT_FALSE(memory.files.count("b.txtB"));
  EXPECT_FALSE(memory.files.count("b.txtB~"));
  ExpectNoDownload();
  memory.spaceLeft.reset();
  memory.Put("b.txtB", "old");
  memory.undeletable.insert("b.txtB");
  // Drops the entries of the two imports above, so that the check below sees this import alone.
  memory.log.clear();
  EXPECT_EQ(Bill(text), import::kStaleNotDeleted);
  EXPECT_FALSE(memory.Logged("open b.txt"));
  ExpectNoDownload();
}

TEST_F(BillImportTest, DownloadFailures) {
  device.attached = 2;
  EXPECT_EQ(Bill(FixtureText("bill_data.txt")), import::kDeviceNotOpened);
  // A failed download leaves the finished device file in place, unlike a failed read or write.
  EXPECT_EQ(DeviceFile(), Fixture("bill_data_expected.bin"));
  device.attached = 1;
  memory.readFailsBeyond["b.txtB"] = 0;
  EXPECT_EQ(Bill(FixtureText("bill_data.txt")), import::kTransferFailed);
}

// ---- The file read back ------------------------------------------------------------

// A bill file cut at `cut` keeps the blocks that end at or before it; a cut
// within a block stops at that block.
ExpectedCut<import::BillBlockView> BillCut(const std::vector<import::BillBlockView>& whole,
                                           std::size_t cut) {
  using import::Defect;
  ExpectedCut<import::BillBlockView> e;
  for (const import::BillBlockView& b : whole) {
    // A cut exactly at a block's end keeps that block and reports no defect: at 75 the first block
    // is whole and the second, starting at 75, has not begun.
    if (b.offset + b.size <= cut) {
      e.records.push_back(b);
    } else if (b.offset < cut) {
      // With fewer bytes left than the fixed header there is no block to recognise; from that
      // length on, the block is recognised but runs past the end.
      const bool header = cut - b.offset >= import::kBillFixedHeader;
      e.malformed =
          import::Malformed{header ? Defect::kBlockPastEnd : Defect::kNoBlock, b.offset, b.offset};
      break;
    }
  }
  return e;
}

TEST_F(BillImportTest, TheFileReadsBackAsItsLinesWroteItAndCutShortUpToTheCut) {
  ASSERT_EQ(Bill(FixtureText("bill_data.txt")), 3);
  // Record positions count from the file's start and the values after @ from the block's: the
  // second block's entry is at 75 + 24 = 99, its data at 24 + 20 = 44.
  ExpectReadsBack(DeviceFile(), ReadBill,
                  {"block 0 code 9 size 75 H 24 n 2 tag 1 [K1]"
                   "\n  24 @64 [Z|AB|NAME|X|Y] 150 200\n  44 @74 [D||||] 0 0",
                   "block 75 code 9 size 47 H 24 n 1 tag 1 [K2]\n  99 @44 [F|E|G||] 0 -25"},
                  BillCut);
  // Keys of 4 bytes (H = 28) and of none, a joined text of column 8 alone.
  ASSERT_EQ(Bill(CrLf({"KEY4,a,b,1,2,c,,d", "KEY4,e", ",f,g,,,,h,"})), 3);
  ExpectReadsBack(DeviceFile(), ReadBill,
                  {"block 0 code 9 size 74 H 28 n 2 tag 1 [KEY4]"
                   "\n  28 @68 [b|a|c||d] 100 200\n  48 @73 [|e|||] 0 0",
                   "block 74 code 9 size 48 H 24 n 1 tag 1 []\n  98 @44 [g|f||h|] 0 0"},
                  BillCut);
}

TEST_F(BillImportTest, CorruptFilesStopWhereTheyStopReading) {
  ASSERT_EQ(Bill(FixtureText("bill_data.txt")), 3);
  using import::Defect;
  // Each row sets one byte and gives the number of records still read. Byte 9 makes H 21, less
  // than 20 plus the 2-byte key; byte 6 adds 256 to the size of 75; byte 15 claims three entries,
  // ending at 84. Byte 47 moves the second record's data from 74 to 76, and byte 102 the last
  // one's from 44 to 64 in a block of 47.
  ExpectCorruptionsStop(
      DeviceFile(),
      {{"NoSignatureInTheSecondBlock", 75, 0, 2, {Defect::kNoBlock, 75, 75}},
       {"HeaderShorterThanItsKey", 9, 21, 0, {Defect::kBlockPastEnd, 0, 0}},
       {"BlockPastTheEnd", 6, 1, 0, {Defect::kBlockPastEnd, 0, 0}},
       {"IndexPastTheBlock", 15, 3, 0, {Defect::kBlockPastEnd, 0, 0}},
       {"DataPastTheBlock", 47, 0x4C, 1, {Defect::kRecordPastEnd, 44, 0}},
       {"DataPastTheSecondBlock", 102, 0x40, 2, {Defect::kRecordPastEnd, 99, 75}}},
      ReadBill);
  // These bytes form a signature with code 9 and the three high bytes of a size, so a block that
  // starts with them claims at most 255 bytes.
  ExpectRandomBytesReadSafely({0x99, 0x99, 0x99, 9, 0, 0, 0}, ReadBill);
}

}  // namespace
}  // namespace retaillink::testing
