// The base data import: the device file byte for byte, its download, the
// column limits and the failure paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "import/base_import.hpp"
#include "import_fixture.hpp"
#include "reader_checks.hpp"

namespace retaillink::testing {
namespace {

using ::testing::ElementsAre;

// One record of a base data file, read back by the layout.
struct BaseRecord {
  std::uint32_t offset;
  std::uint8_t code;
  std::string third, first, second;
  bool operator==(const BaseRecord&) const = default;
};

std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return import::LoadBigEndian32(std::span(b).subspan(at).first<4>());
}

std::vector<BaseRecord> Records(const Bytes& file) {
  std::vector<BaseRecord> records;
  if (file.empty()) return records;
  EXPECT_GE(file.size(), 8u);
  EXPECT_EQ(file[0], 0x99);
  EXPECT_EQ(file[1], 0x99);
  EXPECT_EQ(file[2], 0x99);
  const std::uint32_t n = Be32(file, 4);
  std::size_t expectedOffset = 8 + 8 * std::size_t{n};
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t e = 8 + 8 * std::size_t{i};
    BaseRecord r{Be32(file, e), file[e + 4], {}, {}, {}};
    EXPECT_EQ(r.offset, expectedOffset) << "record " << i;
    std::size_t at = r.offset;
    for (auto [text, length] : {std::pair{&r.third, file[e + 5]}, std::pair{&r.first, file[e + 6]},
                                std::pair{&r.second, file[e + 7]}}) {
      text->assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                   file.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
    }
    expectedOffset = at;
    records.push_back(r);
  }
  EXPECT_EQ(expectedOffset, file.size()) << "no fill follows";
  return records;
}

class BaseImportTest : public ImportFixture {
 protected:
  int Base(const std::string& text, int header = 0, int code = 7, const char* separator = ",") {
    memory.Put("b.txt", text);
    return import::ImportTextBase(inMemory, {"b.txt", header, separator}, code);
  }
  Bytes DeviceFile() { return memory.files["b.txtD"]; }
};

TEST_F(BaseImportTest, TheWorkedExampleByteForByteWithItsDownload) {
  const std::string path = dir.Write("base.txt", Fixture("base_data.txt"));
  EXPECT_EQ(import::ImportTextBase(onDisk, {path.c_str(), 0, ","}, 7), 2);
  const Bytes expected = Fixture("base_data_expected.bin");
  ASSERT_EQ(expected.size(), 33u);
  EXPECT_EQ(ReadBytes(path + "D"), expected);
  ExpectedSequence download;
  download.DownloadStep({{7, expected}});
  ExpectLink(download);
  ASSERT_EQ(device.sent.size(), 3u + 1);
  EXPECT_EQ(device.sent[3][0], 0x02);
  EXPECT_EQ(device.sent[3][1], 33);
}

TEST_F(BaseImportTest, AHeaderLineInFrontGivesTheSameFile) {
  EXPECT_EQ(Base("Name,Text,Code\r\n" + FixtureText("base_data.txt"), 1), 2);
  EXPECT_EQ(DeviceFile(), Fixture("base_data_expected.bin"));
}

TEST_F(BaseImportTest, RecordsTakeColumnsThreeOneTwo) {
  // One column; columns 4 and later change nothing; an empty line gives
  // three zero lengths and the next record's offset; the last line without a
  // line end is neither stored nor counted.
  EXPECT_EQ(
      Base(CrLf({"solo", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p", "", "x;y,z"}) + "tail,t,t", 0, 0x1A3),
      4);
  const Bytes file = DeviceFile();
  EXPECT_EQ(file[3], 0xA3);
  EXPECT_EQ(Records(file), (std::vector<BaseRecord>{{40, 0xA3, "", "solo", ""},
                                                    {44, 0xA3, "c", "a", "b"},
                                                    {47, 0xA3, "", "", ""},
                                                    {47, 0xA3, "", "x;y", "z"}}));
}

TEST_F(BaseImportTest, ColumnsAreCutToTheirLimits) {
  const std::string c39(39, 'a'), c19(19, 'c');
  EXPECT_EQ(Base(CrLf({c39 + "," + c39 + "," + c19,
                       c39 + "XYZ," + std::string(63, 'b') + "," + c19 + "QQ",
                       // The cut value is not trimmed again: its blank stays.
                       std::string(38, 'd') + " e,,"})),
            3);
  EXPECT_EQ(Records(DeviceFile()),
            (std::vector<BaseRecord>{{32, 7, c19, c39, c39},
                                     {32 + 97, 7, c19, c39, std::string(39, 'b')},
                                     {32 + 194, 7, "", std::string(38, 'd') + " ", ""}}));
}

TEST_F(BaseImportTest, TheBlockGrowsBeyondTheFixedBuffers) {
  // 3200 records fill a 25600-byte index exactly; 4000 records of 97 bytes
  // each (388000 data bytes) go far beyond both 25600-byte buffers.
  for (std::size_t count : {3200u, 4000u}) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string tag = std::to_string(i);
      text += tag + std::string(39 - tag.size(), '1') + "," + std::string(39, '2') + "," +
              std::string(19, '3') + "\r\n";
    }
    EXPECT_EQ(Base(text), static_cast<int>(count));
    const std::vector<BaseRecord> records = Records(DeviceFile());
    ASSERT_EQ(records.size(), count);
    EXPECT_EQ(records.back().first,
              std::to_string(count - 1) + std::string(39 - std::to_string(count - 1).size(), '1'));
    EXPECT_EQ(DeviceFile().size(), 8 + count * (8 + 97));
  }
}

TEST_F(BaseImportTest, NoRecordGivesAnEmptyFileAndNoAnnouncement) {
  for (auto [text, header] :
       {std::pair{std::string(), 0}, std::pair{std::string("only,a,header\r\n"), 1},
        std::pair{std::string("no line end"), 0}}) {
    device.calls.clear();
    device.open = false;
    clock.sleeps.clear();
    EXPECT_EQ(Base(text, header), 0) << text;
    EXPECT_TRUE(memory.files.count("b.txtD"));
    EXPECT_TRUE(DeviceFile().empty());
    ExpectReopenedOnly();
  }
}

TEST_F(BaseImportTest, ASecondImportRewritesTheFirstsFile) {
  EXPECT_EQ(Base(CrLf({"one,two,three", "four"})), 2);
  const std::vector<std::string> before = memory.log;
  EXPECT_EQ(Base(CrLf({"A,BB,CCC", "D,E,F"})), 2);
  EXPECT_EQ(DeviceFile(), Fixture("base_data_expected.bin"));
  EXPECT_TRUE(std::find(memory.log.begin() + static_cast<std::ptrdiff_t>(before.size()),
                        memory.log.end(), "remove b.txtD") != memory.log.end());
}

TEST_F(BaseImportTest, FilesAreTouchedInOrderAndClosedBeforeTheDownload) {
  EXPECT_EQ(Base(CrLf({"a"})), 1);
  // Written under the partial name, which an interrupted import may have
  // left; flushed to the disk, closed, renamed once complete.
  EXPECT_THAT(memory.log,
              ElementsAre("exists b.txtD", "open b.txt", "remove b.txtD~", "create b.txtD~",
                          "close b.txt", "sync b.txtD~", "close b.txtD~", "rename b.txtD~ b.txtD",
                          // DownloadCMD, then Transferfile
                          "open b.txtD", "close b.txtD", "open b.txtD", "close b.txtD"));
}

TEST_F(BaseImportTest, AnEmptyPathIsRefusedBeforeAnyFileIsTouched) {
  memory.Put("D", "stale");
  EXPECT_EQ(import::ImportTextBase(inMemory, {"", 0, ","}, 7), import::kTextNotOpened);
  EXPECT_EQ(import::ImportTextBase(inMemory, {nullptr, 0, ","}, 7), import::kTextNotOpened);
  EXPECT_TRUE(memory.log.empty());
  EXPECT_EQ(memory.Text("D"), "stale");
  ExpectNoDownload();
}

TEST_F(BaseImportTest, AStaleFileThatCannotBeDeletedGivesMinus2) {
  memory.Put("b.txtD", "old");
  memory.undeletable.insert("b.txtD");
  EXPECT_EQ(Base("a\r\n"), import::kStaleNotDeleted);
  EXPECT_EQ(std::count(memory.log.begin(), memory.log.end(), "open b.txt"), 0);
  EXPECT_EQ(memory.Text("b.txtD"), "old");
  ExpectNoDownload();
}

TEST_F(BaseImportTest, ADirectoryInTheWayIsNeverRemoved) {
  // On disk: an empty directory and one holding a file.
  const std::string path = dir.Write("base.txt", "a,b,c\r\n");
  std::filesystem::create_directory(path + "D");
  EXPECT_EQ(import::ImportTextBase(onDisk, {path.c_str(), 0, ","}, 7), import::kStaleNotDeleted);
  dir.Write("base.txtD/inside", "x");
  EXPECT_EQ(import::ImportTextBase(onDisk, {path.c_str(), 0, ","}, 7), import::kStaleNotDeleted);
  EXPECT_TRUE(std::filesystem::is_directory(path + "D"));
  EXPECT_EQ(ReadText(path + "D/inside"), "x");
  ExpectNoDownload();
}

TEST_F(BaseImportTest, AMissingTextFileGivesMinus1) {
  EXPECT_EQ(import::ImportTextBase(inMemory, {"missing.txt", 0, ","}, 7), import::kTextNotOpened);
  EXPECT_FALSE(memory.Logged("create missing.txtD"));
  ExpectNoDownload();
}

TEST_F(BaseImportTest, ADeviceFileThatCannotBeCreatedGivesMinus3) {
  memory.uncreatable.insert("b.txtD~");
  EXPECT_EQ(Base("a\r\n"), import::kDeviceFileFailed);
  EXPECT_EQ(memory.log.back(), "close b.txt");
  EXPECT_FALSE(memory.files.count("b.txtD"));
  ExpectNoDownload();
}

TEST_F(BaseImportTest, ReadErrorsDownloadNothing) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "abc,def,ghi\r\n";  // 26000 bytes
  memory.readFailsBeyond["b.txt"] = 20000;
  EXPECT_EQ(Base(text), import::kTextNotOpened);
  EXPECT_TRUE(memory.Logged("close b.txtD~"));
  EXPECT_TRUE(memory.removed.at("b.txtD~").empty()) << "the block is written only at the end";
  // Neither the device file nor its partial file is left.
  EXPECT_FALSE(memory.files.count("b.txtD"));
  EXPECT_FALSE(memory.files.count("b.txtD~"));
  ExpectNoDownload();
  memory.readFailsBeyond.clear();
  memory.shrinksTo["b.txt"] = 5000;
  EXPECT_EQ(Base(text), import::kTextNotOpened);
  EXPECT_FALSE(memory.files.count("b.txtD"));
  EXPECT_FALSE(memory.files.count("b.txtD~"));
  ExpectNoDownload();
}

TEST_F(BaseImportTest, WriteErrorsDownloadNothing) {
  // The disk fills up: the 20 bytes that fitted went to the partial file,
  // which is removed; no device file is left.
  memory.spaceLeft = 20;
  EXPECT_EQ(Base(FixtureText("base_data.txt")), import::kDeviceFileFailed);
  EXPECT_EQ(memory.removed.at("b.txtD~").size(), 20u);
  EXPECT_FALSE(memory.files.count("b.txtD"));
  EXPECT_FALSE(memory.files.count("b.txtD~"));
  ExpectNoDownload();
  memory.spaceLeft.reset();
  // The close, the flush to the disk or the rename fails.
  for (const auto fault : {&MemoryFileSystem::closeFails, &MemoryFileSystem::syncFails}) {
    memory.*fault = true;
    EXPECT_EQ(Base(FixtureText("base_data.txt")), import::kDeviceFileFailed);
    memory.*fault = false;
    EXPECT_FALSE(memory.files.count("b.txtD"));
    EXPECT_FALSE(memory.files.count("b.txtD~"));
    ExpectNoDownload();
  }
  memory.unrenamable.insert("b.txtD");
  EXPECT_EQ(Base(FixtureText("base_data.txt")), import::kDeviceFileFailed);
  EXPECT_TRUE(memory.Logged("rename b.txtD~ b.txtD"));
  EXPECT_FALSE(memory.files.count("b.txtD"));
  EXPECT_FALSE(memory.files.count("b.txtD~"));
  ExpectNoDownload();
}

TEST_F(BaseImportTest, DownloadFailuresComeAfterTheFileIsWritten) {
  const Bytes expected = Fixture("base_data_expected.bin");
  device.attached = 0;
  EXPECT_EQ(Base(FixtureText("base_data.txt")), import::kDeviceNotOpened);
  EXPECT_EQ(DeviceFile(), expected);
  device.attached = 2;
  EXPECT_EQ(Base(FixtureText("base_data.txt")), import::kDeviceNotOpened);
  device.attached = 1;
  device.openStatus = 1;
  EXPECT_EQ(Base(FixtureText("base_data.txt")), import::kDeviceNotOpened);
  EXPECT_TRUE(device.sent.empty());
  device.openStatus = 0;

  // The announcement cannot open the file: -5.
  memory.unopenable.insert("b.txtD");
  EXPECT_EQ(Base(FixtureText("base_data.txt")), import::kAnnounceFailed);
  EXPECT_TRUE(device.sent.empty());
  memory.unopenable.clear();
  // The transfer fails: -6, after the announcements went out.
  memory.readFailsBeyond["b.txtD"] = 0;
  EXPECT_EQ(Base(FixtureText("base_data.txt")), import::kTransferFailed);
  EXPECT_EQ(device.sent.size(), 3u);
}

TEST_F(BaseImportTest, LongPathsAreLeftToThePathRule) {
  // A text path of 259 bytes opens; its device file name of 260 does not.
  const std::string folder = dir.path().string() + "/";
  const std::string at259 = folder + std::string(259 - folder.size(), 'p');
  ASSERT_EQ(at259.size(), 259u);
  dir.Write(std::string(259 - folder.size(), 'p'), "a\r\n");
  EXPECT_EQ(import::ImportTextBase(onDisk, {at259.c_str(), 0, ","}, 7), import::kDeviceFileFailed);
  // 127 bytes and more are no limit of their own.
  const std::string at200 = folder + std::string(200 - folder.size(), 'q');
  dir.Write(std::string(200 - folder.size(), 'q'), "a\r\n");
  EXPECT_EQ(import::ImportTextBase(onDisk, {at200.c_str(), 0, ","}, 7), 1);
  EXPECT_EQ(ReadBytes(at200 + "D").size(), 8u + 8 + 1);
  // A text path of 260 is refused like a missing file, though it exists.
  dir.Write(std::string(260 - folder.size(), 'p'), "a\r\n");
  EXPECT_EQ(import::ImportTextBase(onDisk, {(at259 + "x").c_str(), 0, ","}, 7),
            import::kTextNotOpened);
}

TEST_F(BaseImportTest, SeparatorAndHeaderArguments) {
  // Only the separator's first byte counts; header counts when above 0.
  EXPECT_EQ(Base(CrLf({"A;BB;CCC", "D;E;F"}), -5, 7, ";,"), 2);
  EXPECT_EQ(DeviceFile(), Fixture("base_data_expected.bin"));
  // A null separator is the empty text: zero bytes separate.
  EXPECT_EQ(Base(std::string("A\0BB\0CCC\r\nD\0E\0F\r\n", 17), 0, 7, nullptr), 2);
  EXPECT_EQ(DeviceFile(), Fixture("base_data_expected.bin"));
}

// ---- The file read back ------------------------------------------------------------

// A base data file cut at `cut` keeps its header once it is whole, and the
// records whose data end at or before the cut.
ExpectedCut<import::BaseBlockView> BaseCut(const std::vector<import::BaseBlockView>& whole,
                                           std::size_t cut) {
  using import::Defect;
  ExpectedCut<import::BaseBlockView> e;
  if (cut == 0) return e;
  if (cut < import::kBaseHeaderSize) {
    e.malformed = import::Malformed{Defect::kNoBlock, 0};
    return e;
  }
  import::BaseBlockView& block = e.records.emplace_back(whole.at(0));
  block.records.clear();
  if (cut < import::kBaseHeaderSize + import::kBaseEntrySize * block.count) {
    e.malformed = import::Malformed{Defect::kIndexPastEnd, import::kBaseHeaderSize};
    return e;
  }
  for (const import::BaseRecordView& r : whole[0].records) {
    if (r.dataOffset + r.first.size() + r.second.size() + r.third.size() > cut) {
      e.malformed = import::Malformed{Defect::kRecordPastEnd, r.entryOffset};
      return e;
    }
    block.records.push_back(r);
  }
  return e;
}

TEST_F(BaseImportTest, TheFileReadsBackAsItsLinesWroteItAndCutShortUpToTheCut) {
  EXPECT_EQ(Base(FixtureText("base_data.txt")), 2);
  ExpectReadsBack(DeviceFile(), ReadBase,
                  {"block 0 code 7 n 2\n  8 @24 c7 [A|BB|CCC]\n  16 @30 c7 [D|E|F]"}, BaseCut);
  // An empty line gives a record of no bytes, with the offset of the next.
  EXPECT_EQ(Base(CrLf({"first,second,third", "", "x,,z", ",only two,"}), 0, 0x1FE), 4);
  ExpectReadsBack(DeviceFile(), ReadBase,
                  {"block 0 code 254 n 4\n  8 @40 c254 [first|second|third]\n"
                   "  16 @56 c254 [||]\n  24 @56 c254 [x||z]\n  32 @58 c254 [|only two|]"},
                  BaseCut);
  EXPECT_TRUE(ReadBase({}).WellFormed() && ReadBase({}).records.empty());
}

TEST_F(BaseImportTest, CorruptFilesStopWhereTheyStopReading) {
  EXPECT_EQ(Base(FixtureText("base_data.txt")), 2);
  using import::Defect;
  ExpectCorruptionsStop(DeviceFile(),
                        {{"NoSignature", 1, 0x98, 0, {Defect::kNoBlock, 0}},
                         {"IndexPastTheEnd", 7, 4, 0, {Defect::kIndexPastEnd, 8}},
                         // A third entry fits: the data bytes read as its offset.
                         {"ThirdEntryFromTheData", 7, 3, 2, {Defect::kRecordPastEnd, 24}},
                         {"DataPastTheEnd", 19, 0xFF, 1, {Defect::kRecordPastEnd, 16}}},
                        ReadBase);
  ExpectRandomBytesReadSafely({0x99, 0x99, 0x99, 7, 0, 0, 0}, ReadBase);
}

}  // namespace
}  // namespace retaillink::testing
