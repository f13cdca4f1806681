// The shared import machinery: the text reader, fixed point, device file
// names and files, the two layouts and the download step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/goods_ordering.hpp"
#include "import/text_import.hpp"
#include "support/expected_link.hpp"
#include "support/fakes.hpp"
#include "support/memory_files.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {
namespace {

using import::ReadStatus;
using import::TextColumns;
using import::TextLayout;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Line = std::vector<std::string>;

TextLayout Layout(std::size_t columns = 12, char separator = ',', bool header = false,
                  std::size_t buffer = import::kColumnBuffer) {
  return TextLayout{static_cast<std::uint8_t>(separator), columns, buffer, header};
}

struct Reading {
  import::ReadOutcome outcome;
  std::vector<Line> lines;
  std::vector<int> pumpsAtLine;  // pumps seen when each line arrived
};

class TextReaderTest : public ::testing::Test {
 protected:
  MemoryFileSystem fs;
  CountingPump pump;

  // Reads content with the given layout; the handler fails once `failAt`
  // lines have been handed to it.
  Reading Read(const std::string& content, const TextLayout& layout, std::size_t failAt = 0) {
    fs.Put("t.txt", content);
    auto file = fs.OpenForReading(fs.ConvertPath("t.txt"));
    Reading r;
    const import::LineHandler onLine = [&](TextColumns columns) {
      EXPECT_EQ(columns.size(), layout.columnCount);
      Line line;
      for (std::string_view c : columns) {
        EXPECT_EQ(c.data()[c.size()], '\0') << "each column is zero-terminated";
        line.emplace_back(c);
      }
      r.lines.push_back(line);
      r.pumpsAtLine.push_back(pump.pumps);
      return failAt == 0 || r.lines.size() < failAt;
    };
    r.outcome = import::ReadTextLines(*file, pump, layout, onLine);
    return r;
  }

  std::vector<Line> Lines(const std::string& content, std::size_t columns = 3) {
    return Read(content, Layout(columns)).lines;
  }
};

TEST_F(TextReaderTest, CrLfAndCrOnlyFilesReadAlike) {
  const std::vector<Line> expected{{"a", "b", ""}, {"cd", "", "e"}};
  EXPECT_EQ(Lines("a,b\r\ncd,,e\r\n"), expected);
  // The byte after a carriage return is skipped only when it is a line feed,
  // so a CR-only file keeps the first byte of every line.
  EXPECT_EQ(Lines("a,b\rcd,,e\r"), expected);
}

TEST_F(TextReaderTest, LineEndsAndLineFeeds) {
  // A line feed not after a carriage return is data; CR CR gives an empty
  // line; a CR LF LF keeps the second line feed as data of the next line.
  EXPECT_EQ(Lines("a\nb\r\r\n\r\n\nc\r", 1), (std::vector<Line>{{"a\nb"}, {""}, {""}, {"\nc"}}));
}

TEST_F(TextReaderTest, BytesAfterTheLastCarriageReturnFormNoLine) {
  const Reading r = Read("A,1\r\nB,2\r\nC,3", Layout(2));
  EXPECT_EQ(r.lines, (std::vector<Line>{{"A", "1"}, {"B", "2"}}));
  EXPECT_EQ(r.outcome.lines, 2u);
  EXPECT_EQ(r.outcome.status, ReadStatus::kComplete);
  EXPECT_EQ(import::LineCountResult(r.outcome.lines, false), 2);
  EXPECT_EQ(import::LineCountResult(r.outcome.lines, true), 1);
}

TEST_F(TextReaderTest, CarriageReturnAtTheEndOfAChunk) {
  // Byte 4096 (the first chunk's last) is a carriage return: the line feed
  // that opens the second chunk is skipped.
  const std::string first(4095, 'x');
  EXPECT_EQ(Lines(first + "\r\nnext\r\n", 1), (std::vector<Line>{{first.substr(0, 63)}, {"next"}}));
  // Not a line feed: the byte is the first of the next line.
  EXPECT_EQ(Lines(first + "\rnext\r", 1), (std::vector<Line>{{first.substr(0, 63)}, {"next"}}));
  // A carriage return as the very last byte of the file.
  EXPECT_EQ(Lines(first + "\r", 1), (std::vector<Line>{{first.substr(0, 63)}}));
}

TEST_F(TextReaderTest, ChunkBoundariesChangeNothing) {
  // Any split of the bytes into pieces gives the same lines.
  const std::string text("k1,  ab  ,\r\n\r\rz\0y,q\n,,,,x\r\nlast\r", 32);
  std::vector<Line> whole;
  const import::LineHandler collect = [&](TextColumns columns) {
    whole.emplace_back(columns.begin(), columns.end());
    return true;
  };
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  {
    import::TextLineSplitter splitter(Layout(4), pump, collect);
    ASSERT_TRUE(splitter.Feed(bytes));
  }
  const std::vector<Line> expected = whole;
  ASSERT_EQ(expected.size(), 5u);
  for (std::size_t piece = 1; piece <= 7; ++piece) {
    whole.clear();
    import::TextLineSplitter splitter(Layout(4), pump, collect);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      ASSERT_TRUE(splitter.Feed(bytes.subspan(at, std::min(piece, bytes.size() - at))));
    EXPECT_EQ(whole, expected) << "pieces of " << piece;
    EXPECT_EQ(splitter.Lines(), 5u);
  }
}

TEST_F(TextReaderTest, ColumnsBeyondTheCountAreDropped) {
  std::string line;
  for (int i = 1; i <= 15; ++i) line += std::to_string(i) + (i < 15 ? "," : "\r\n");
  Line expected;
  for (int i = 1; i <= 12; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(Lines(line + "a\r\n", 12),
            (std::vector<Line>{expected, {"a", "", "", "", "", "", "", "", "", "", "", ""}}));
  // A line without separators has column 1 only; an empty line none.
  EXPECT_EQ(Lines("abc\r\n\r\n", 2), (std::vector<Line>{{"abc", ""}, {"", ""}}));
}

TEST_F(TextReaderTest, TrailingBlanksAreTrimmedOnly) {
  EXPECT_EQ(Lines("   ,  ab  ,\tx\t \r\n"), (std::vector<Line>{{"", "  ab", "\tx\t"}}));
}

TEST_F(TextReaderTest, ColumnsLongerThanTheirBufferLoseTheBytesBeyond) {
  const std::string long80(80, 'q');
  EXPECT_EQ(Lines(long80 + "," + long80 + "\r\n", 2),
            (std::vector<Line>{{long80.substr(0, 63), long80.substr(0, 63)}}));
  EXPECT_EQ(Read(long80 + "\r\n", Layout(1, ',', false, import::kGoodsColumnBuffer)).lines,
            (std::vector<Line>{{long80.substr(0, 71)}}));
  // The cut comes first, then the trimming: 62 bytes and blanks keep 62.
  const std::string blanks = std::string(62, 'w') + "     b";
  EXPECT_EQ(Lines(blanks + "\r\n", 1), (std::vector<Line>{{std::string(62, 'w')}}));
}

TEST_F(TextReaderTest, AZeroByteEndsTheColumnsText) {
  EXPECT_EQ(Lines(std::string("ab\0cd,e\0,\0f\r\n", 13)), (std::vector<Line>{{"ab", "e", ""}}));
  // Blanks before the zero byte are trimmed.
  EXPECT_EQ(Lines(std::string("ab \0 cd\r\n", 9), 1), (std::vector<Line>{{"ab"}}));
}

TEST_F(TextReaderTest, TheSeparatorIsAnyByte) {
  EXPECT_EQ(Read("a\tb,c\r\n", Layout(2, '\t')).lines, (std::vector<Line>{{"a", "b,c"}}));
  EXPECT_EQ(import::SeparatorByte(";,"), ';');
  EXPECT_EQ(import::SeparatorByte(""), 0);
  EXPECT_EQ(import::SeparatorByte(nullptr), 0);
  // Separator 0: zero bytes separate rather than end a text.
  EXPECT_EQ(Read(std::string("a\0b\r\n", 5), Layout(2, '\0')).lines,
            (std::vector<Line>{{"a", "b"}}));
}

TEST_F(TextReaderTest, TheHeaderLineIsCountedButNotHandedOn) {
  const Reading r = Read("H1,H2\r\nv,w\r\n", Layout(2, ',', true));
  EXPECT_EQ(r.lines, (std::vector<Line>{{"v", "w"}}));
  EXPECT_EQ(r.outcome.lines, 2u);
  EXPECT_EQ(import::LineCountResult(r.outcome.lines, true), 1);
  // A header line alone gives 0; an empty file 0 either way.
  EXPECT_EQ(import::LineCountResult(Read("H\r\n", Layout(1, ',', true)).outcome.lines, true), 0);
  EXPECT_EQ(import::LineCountResult(Read("", Layout(1, ',', true)).outcome.lines, true), 0);
  EXPECT_EQ(import::LineCountResult(Read("", Layout(1)).outcome.lines, false), 0);
  EXPECT_TRUE(import::HasHeader(1));
  EXPECT_FALSE(import::HasHeader(0));
  EXPECT_FALSE(import::HasHeader(-1));
}

TEST_F(TextReaderTest, MessagesArePumpedEvery500LinesBeforeTheLineIsHandedOn) {
  std::string text;
  for (int i = 0; i < 1001; ++i) text += "l\r\n";
  const Reading r = Read(text, Layout(1));
  EXPECT_EQ(pump.pumps, 2);
  EXPECT_EQ(r.pumpsAtLine[498], 0);
  EXPECT_EQ(r.pumpsAtLine[499], 1);  // line 500
  EXPECT_EQ(r.pumpsAtLine[999], 2);  // line 1000
}

TEST_F(TextReaderTest, ReadErrorsStopTheReading) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line\r\n";  // 18000 bytes, five chunks
  // The third chunk fails: the lines of the first two were handed on.
  fs.readFailsBeyond["t.txt"] = 9000;
  Reading r = Read(text, Layout(1));
  EXPECT_EQ(r.outcome.status, ReadStatus::kReadError);
  EXPECT_EQ(r.outcome.lines, 8192u / 6);
  fs.readFailsBeyond.clear();
  // A file that shrinks after its length was taken.
  fs.shrinksTo["t.txt"] = 10000;
  r = Read(text, Layout(1));
  EXPECT_EQ(r.outcome.status, ReadStatus::kReadError);
  EXPECT_EQ(r.outcome.lines, 8192u / 6);
}

TEST_F(TextReaderTest, AWriteErrorStopsTheReadingAtOnce) {
  const Reading r = Read("a\r\nb\r\nc\r\n", Layout(1), 2);
  EXPECT_EQ(r.outcome.status, ReadStatus::kWriteError);
  EXPECT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.outcome.lines, 2u);
}

TEST_F(TextReaderTest, LayoutsOutOfRangeAreRefused) {
  const import::LineHandler none = [](TextColumns) { return true; };
  EXPECT_THROW(import::TextLineSplitter(Layout(0), pump, none), std::invalid_argument);
  EXPECT_THROW(import::TextLineSplitter(Layout(16), pump, none), std::invalid_argument);
  EXPECT_THROW(import::TextLineSplitter(Layout(1, ',', false, 73), pump, none),
               std::invalid_argument);
  EXPECT_NO_THROW(import::TextLineSplitter(Layout(15, ',', false, 72), pump, none));
}

TEST(TrimTrailingBlanks, InPlaceOnAZeroTerminatedText) {
  char text[] = "  ab  \0zz ";
  EXPECT_EQ(import::TrimTrailingBlanks(std::span(text, sizeof text - 1)), 4u);
  EXPECT_EQ(std::string(text, sizeof text - 1), std::string("  ab\0\0\0zz ", 10));
  char blanks[] = "    ";
  EXPECT_EQ(import::TrimTrailingBlanks(std::span(blanks, 4)), 0u);
  EXPECT_EQ(std::string(blanks, 4), std::string(4, '\0'));
  EXPECT_EQ(import::WithoutTrailingBlanks(" a b  "), " a b");
  EXPECT_EQ(import::WithoutTrailingBlanks("   "), "");
}

TEST(ParseFixedPoint, HundredthsAreCutOrPaddedNeverRounded) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
  const Case cases[] = {
      {"12.5", 1250},
      {"12.345", 1234},
      {"12.999", 1299},
      {"7", 700},
      {".5", 50},
      {"-1.5", -150},
      {"-0.01", -1},
      {"-0.25", -25},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"1,234.50", 1},
      {"30000000", 2147483647},
      {"1.2.3", 12300},  // the dots are removed, the last sets the scale
      {"1..5", 1500},
      {"  12", 1200},
      {"\t+5", 500},
      {"1.5   ", 150},
      {"1 .5", 1},
      {"1e5", 1},
      {"0x10", 0},
      {"21474836.47", 2147483647},
      {"21474836.48", 2147483647},
      {"-21474836.48", -2147483647 - 1},
      {"-21474836.49", -2147483647 - 1},
      {"-99999999999999999999", -2147483647 - 1},
      {std::string("1.5\0"
                   "9",
                   5),
       150},
      // No length limit: a text far beyond 64 bytes is converted whole.
      {std::string(70, '0') + "1.5", 150},
      {"0." + std::string(70, '9'), 99},
      {std::string(100, ' ') + "-3", -300},
      // The usual forms are read in one pass; at its edges the rules stay.
      {"+5", 500},
      {"5.", 500},
      {"-.5", -50},
      {"+", 0},
      {".", 0},
      {"-0", 0},
      {"00000000000012.5", 1250},
      {"12345678901234", 2147483647},
      {"-12345678901234", -2147483647 - 1},
      {"1.23456789012345678901", 123},
      {"9.9-", 99},
  };
  for (const Case& c : cases) EXPECT_EQ(import::ParseFixedPoint(c.text), c.value) << c.text;
  EXPECT_EQ(import::ParseFixedPoint("1.5", 0), 1);
  EXPECT_EQ(import::ParseFixedPoint("1.5", 3), 1500);
  EXPECT_EQ(import::ParseFixedPoint("1.23456", 4), 12345);
  EXPECT_EQ(import::ParseFixedPoint("1.5", 5), 150000);
}

TEST(DeviceFileName, TheLetterFollowsThePathsLastByte) {
  EXPECT_EQ(import::DeviceFileName("data\\goods.txt", 'G'), "data\\goods.txtG");
  EXPECT_EQ(import::DeviceFileName("", 'D'), "D");
  // No limit of its own: a path of 300 bytes gives a name of 301.
  EXPECT_EQ(import::DeviceFileName(std::string(300, 'p'), 'B'), std::string(300, 'p') + "B");
}

class DeviceFileTest : public ::testing::Test {
 protected:
  MemoryFileSystem fs;
  Bytes Content(const std::string& path) { return fs.files[path]; }
};

TEST_F(DeviceFileTest, StaleFilesAreDeletedDirectoriesNever) {
  import::DeviceFile file(fs, "t.txt", 'D');
  EXPECT_EQ(file.Name(), "t.txtD");
  EXPECT_EQ(file.DeleteStale(), 0);  // nothing there: nothing removed
  EXPECT_THAT(fs.log, ElementsAre("exists t.txtD"));
  fs.Put("t.txtD", "old");
  EXPECT_EQ(file.DeleteStale(), 0);
  EXPECT_EQ(fs.files.count("t.txtD"), 0u);
  fs.Put("t.txtD", "old");
  fs.undeletable.insert("t.txtD");
  EXPECT_EQ(file.DeleteStale(), import::kStaleNotDeleted);
  fs.directories.insert("t.txtB");
  EXPECT_EQ(import::DeviceFile(fs, "t.txt", 'B').DeleteStale(), import::kStaleNotDeleted);
  EXPECT_TRUE(fs.directories.count("t.txtB"));
}

TEST_F(DeviceFileTest, WritesAreGatheredAndFailuresRemembered) {
  import::DeviceFile file(fs, "t.txt", 'G');
  EXPECT_FALSE(file.Write(Bytes{1})) << "not created yet";
  import::DeviceFile second(fs, "t.txt", 'I');
  ASSERT_EQ(second.Create(), 0);
  const Bytes big(70000, 7);
  EXPECT_TRUE(second.Write(Bytes{1, 2, 3}));
  EXPECT_TRUE(second.Write(big));
  EXPECT_TRUE(second.Write(Bytes{4}));
  EXPECT_EQ(second.Size(), 70004u);
  EXPECT_TRUE(second.Close());
  ASSERT_TRUE(second.PutInPlace());
  Bytes expected(70004, 7);
  expected[0] = 1;
  expected[1] = 2;
  expected[2] = 3;
  expected[70003] = 4;
  EXPECT_EQ(Content("t.txtI"), expected);

  // A disk that fills up: the failure shows at the latest when closing.
  fs.spaceLeft = 10;
  import::DeviceFile full(fs, "t.txt", 'L');
  ASSERT_EQ(full.Create(), 0);
  EXPECT_TRUE(full.Write(Bytes(20, 1)));  // still gathered
  EXPECT_FALSE(full.Close());
  EXPECT_TRUE(full.Failed());
  EXPECT_FALSE(full.Write(Bytes{1}));
  EXPECT_FALSE(full.PutInPlace());

  fs.spaceLeft.reset();
  fs.closeFails = true;
  import::DeviceFile unclosable(fs, "t.txt", 'B');
  ASSERT_EQ(unclosable.Create(), 0);
  EXPECT_TRUE(unclosable.Write(Bytes{1}));
  EXPECT_FALSE(unclosable.Close());
  EXPECT_FALSE(unclosable.PutInPlace());
  fs.closeFails = false;

  // Data that may not have reached the disk: the file is not complete.
  fs.syncFails = true;
  import::DeviceFile unsynced(fs, "t.txt", 'D');
  ASSERT_EQ(unsynced.Create(), 0);
  EXPECT_TRUE(unsynced.Write(Bytes{1}));
  EXPECT_FALSE(unsynced.Close());
  EXPECT_FALSE(unsynced.PutInPlace());
  EXPECT_EQ(fs.files.count("t.txtD"), 0u);

  fs.uncreatable.insert("u.txtB~");
  EXPECT_EQ(import::DeviceFile(fs, "u.txt", 'B').Create(), import::kDeviceFileFailed);
}

// A device file is written under its partial name, flushed to the disk,
// closed, and only then renamed to its own name.
TEST_F(DeviceFileTest, WrittenUnderItsPartialNameAndRenamedOnceComplete) {
  {
    import::DeviceFile file(fs, "t.txt", 'G');
    EXPECT_EQ(file.PartialPath(), platform::NativePath(file.Path()) + platform::kPartialMark);
    ASSERT_EQ(file.Create(), 0);
    EXPECT_TRUE(file.Write(Bytes{1, 2}));
    EXPECT_FALSE(file.PutInPlace()) << "still open";
    EXPECT_EQ(fs.files.count("t.txtG"), 0u);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(fs.files.count("t.txtG"), 0u) << "complete, but not yet in place";
    EXPECT_EQ(Content("t.txtG~"), (Bytes{1, 2}));
    ASSERT_TRUE(file.PutInPlace());
  }
  EXPECT_EQ(Content("t.txtG"), (Bytes{1, 2}));
  EXPECT_EQ(fs.files.count("t.txtG~"), 0u);
  EXPECT_THAT(fs.log, ElementsAre("remove t.txtG~", "create t.txtG~", "sync t.txtG~",
                                  "close t.txtG~", "rename t.txtG~ t.txtG"));
}

// Destroyed before it was put in place (a failure ended the import): the
// partial file is removed, and nothing carries the device file's name.
TEST_F(DeviceFileTest, AFileLeftUnfinishedLeavesNothing) {
  for (const bool closed : {false, true}) {
    fs.files.clear();
    {
      import::DeviceFile file(fs, "t.txt", 'L');
      ASSERT_EQ(file.Create(), 0);
      EXPECT_TRUE(file.Write(Bytes(10, 3)));
      if (closed) {
        EXPECT_TRUE(file.Close());
      }
    }
    EXPECT_TRUE(fs.files.empty()) << closed;
    EXPECT_EQ(fs.removed["t.txtL~"], Bytes(closed ? 10 : 0, 3)) << closed;
  }
  // A file put in place stays; one withdrawn again is gone.
  {
    import::DeviceFile file(fs, "t.txt", 'L');
    ASSERT_EQ(file.Create(), 0);
    ASSERT_TRUE(file.Close());
    ASSERT_TRUE(file.PutInPlace());
    file.Withdraw();
  }
  EXPECT_TRUE(fs.files.empty());
  // A rename that fails leaves the file under its partial name, which goes.
  fs.unrenamable.insert("t.txtL");
  {
    import::DeviceFile file(fs, "t.txt", 'L');
    ASSERT_EQ(file.Create(), 0);
    ASSERT_TRUE(file.Close());
    EXPECT_FALSE(file.PutInPlace());
  }
  EXPECT_TRUE(fs.files.empty());
}

// What an interrupted import left at the partial name is removed first; what
// cannot be removed, or is there again when the file is created, fails the
// exclusive creation: -3, and it is not touched.
TEST_F(DeviceFileTest, ThePartialFileIsCreatedExclusively) {
  fs.Put("t.txtG~", "left by a killed import");
  {
    import::DeviceFile file(fs, "t.txt", 'G');
    ASSERT_EQ(file.Create(), 0);
    EXPECT_TRUE(Content("t.txtG~").empty());
  }
  fs.Put("t.txtG~", "held");
  fs.undeletable.insert("t.txtG~");
  EXPECT_EQ(import::DeviceFile(fs, "t.txt", 'G').Create(), import::kDeviceFileFailed);
  EXPECT_EQ(fs.Text("t.txtG~"), "held");
  fs.directories.insert("t.txtI~");
  EXPECT_EQ(import::DeviceFile(fs, "t.txt", 'I').Create(), import::kDeviceFileFailed);
  EXPECT_TRUE(fs.directories.count("t.txtI~"));
  // A name the path rule refuses gets no partial file.
  const std::string longText(259, 'p');
  EXPECT_EQ(import::DeviceFile(fs, longText, 'G').Create(), import::kDeviceFileFailed);
  EXPECT_FALSE(fs.Logged("create " + longText + "G~"));
}

TEST(PagedLayout, RecordsNeverCrossAPage) {
  import::PageCursor cursor;
  EXPECT_EQ(cursor.Place(4000).offset, 0u);
  // 100 bytes do not fit into the 96 left: 96 zero bytes, then the next page.
  import::PagePlacement p = cursor.Place(100);
  EXPECT_EQ(p.fill, 96u);
  EXPECT_EQ(p.offset, 4096u);
  EXPECT_EQ(cursor.NextOffset(), 4196u);
  // A record that exactly fills the page stays in it; the next one begins
  // the next page without fill.
  p = cursor.Place(3996);
  EXPECT_EQ(p.fill, 0u);
  EXPECT_EQ(p.offset, 4196u);
  p = cursor.Place(1);
  EXPECT_EQ(p.fill, 0u);
  EXPECT_EQ(p.offset, 8192u);
  EXPECT_THROW(cursor.Place(4097), std::invalid_argument);
}

TEST(PagedLayout, TheWriterFillsWithZerosAndNothingAfterTheLast) {
  MemoryFileSystem fs;
  import::DeviceFile file(fs, "t.txt", 'G');
  ASSERT_EQ(file.Create(), 0);
  import::PagedWriter writer(file);
  std::uint64_t offset = 1;
  ASSERT_TRUE(writer.Append(Bytes(4000, 0xAA), offset));
  EXPECT_EQ(offset, 0u);
  ASSERT_TRUE(writer.Append(Bytes(100, 0xBB), offset));
  EXPECT_EQ(offset, 4096u);
  ASSERT_TRUE(file.Close());
  ASSERT_TRUE(file.PutInPlace());
  Bytes expected(4000, 0xAA);
  expected.resize(4096, 0);
  expected.resize(4196, 0xBB);
  EXPECT_EQ(fs.files["t.txtG"], expected);
}

// The writer as the sink of the lot and index walks, many pages of records
// long (more than the device file gathers for one write): the file holds the
// records as placed one at a time, with the fills, the exact fills and the
// short last page, and the sink's offsets are theirs.
TEST(PagedLayout, TheWriterAsASinkWritesEveryPageOfTheLayout) {
  const std::vector<std::size_t> sizes{4000, 96, 100, 4096, 1, 2048, 2047, 1, 3000, 1500, 7};
  MemoryFileSystem fs;
  import::DeviceFile paged(fs, "paged.txt", 'I');
  ASSERT_EQ(paged.Create(), 0);
  import::PagedWriter writer(paged);
  import::RecordSink& sink = writer;
  Bytes expected;
  for (std::size_t i = 0; i < 40 * sizes.size(); ++i) {
    const std::size_t n = sizes[i % sizes.size()];
    if (expected.size() % 4096 + n > 4096) expected.resize((expected.size() / 4096 + 1) * 4096, 0);
    const std::uint64_t at = expected.size();
    const Bytes record(n, static_cast<std::uint8_t>(i + 1));
    expected.insert(expected.end(), record.begin(), record.end());
    ASSERT_TRUE(sink.Append(record)) << i;
    EXPECT_EQ(writer.FileOffset(), at + n) << i;
    EXPECT_EQ(sink.NextOffset(), static_cast<std::uint32_t>(at + n)) << i;
  }
  ASSERT_TRUE(paged.Close());
  ASSERT_TRUE(paged.PutInPlace());
  ASSERT_GT(expected.size(), platform::kWritePiece);
  EXPECT_EQ(fs.files["paged.txtI"], expected);
  EXPECT_EQ(fs.files["paged.txtI"].size() % 4096, 1500u + 7);  // no fill after the last record
}

TEST(BlockLayout, OffsetsCountFromTheBlocksFirstByte) {
  import::BlockBuffer block(6);
  block.Header().assign(5, 0x99);
  block.AddIndexEntry()[5] = 0x11;
  block.AddData(Bytes{1, 2, 3});
  block.AddIndexEntry()[5] = 0x22;
  block.AddData(Bytes{4});
  EXPECT_EQ(block.RecordCount(), 2u);
  EXPECT_EQ(block.BlockSize(), 5u + 12 + 4);
  block.FinishOffsets();
  MemoryFileSystem fs;
  import::DeviceFile file(fs, "t.txt", 'B');
  ASSERT_EQ(file.Create(), 0);
  ASSERT_TRUE(import::WriteBlock(file, block));
  ASSERT_TRUE(file.Close());
  ASSERT_TRUE(file.PutInPlace());
  EXPECT_EQ(fs.files["t.txtB"], (Bytes{0x99, 0x99, 0x99, 0x99, 0x99,        //
                                       0,    0,    0,    17,   0,    0x11,  //
                                       0,    0,    0,    20,   0,    0x22,  //
                                       1,    2,    3,    4}));
  block.Clear();
  EXPECT_EQ(block.BlockSize(), 0u);
  EXPECT_EQ(block.RecordCount(), 0u);
}

// A block far larger than one piece of the buffers: entries and data run
// over many pieces and are written exactly as one run of bytes each.
TEST(BlockLayout, LargeBlocksAreWrittenWhole) {
  constexpr std::size_t kEntry = 20, kRecords = 9000;
  import::BlockBuffer block(kEntry);
  block.Header().assign(24, 0x99);
  Bytes index, data;
  for (std::size_t i = 0; i < kRecords; ++i) {
    const std::span<std::uint8_t> entry = block.AddIndexEntry();
    entry[kEntry - 1] = static_cast<std::uint8_t>(i);
    const Bytes text(i % 23, static_cast<std::uint8_t>(i % 251));
    block.AddData(text);
    const std::uint32_t offset = static_cast<std::uint32_t>(24 + kEntry * kRecords + data.size());
    Bytes expectedEntry(kEntry, 0);
    for (std::size_t b = 0; b < 4; ++b)
      expectedEntry[b] = static_cast<std::uint8_t>(offset >> (24 - 8 * b));
    expectedEntry[kEntry - 1] = static_cast<std::uint8_t>(i);
    index.insert(index.end(), expectedEntry.begin(), expectedEntry.end());
    data.insert(data.end(), text.begin(), text.end());
  }
  ASSERT_GT(data.size(), 64u * 1024);
  ASSERT_GT(index.size(), 2u * 64 * 1024);
  EXPECT_EQ(block.BlockSize(), 24u + index.size() + data.size());
  block.FinishOffsets();
  MemoryFileSystem fs;
  import::DeviceFile file(fs, "t.txt", 'B');
  ASSERT_EQ(file.Create(), 0);
  ASSERT_TRUE(import::WriteBlock(file, block));
  ASSERT_TRUE(file.Close());
  ASSERT_TRUE(file.PutInPlace());
  Bytes expected(24, 0x99);
  expected.insert(expected.end(), index.begin(), index.end());
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(fs.files["t.txtB"], expected);
  // Emptied, the buffer builds the next block from its start.
  block.Clear();
  block.AddIndexEntry()[4] = 7;
  block.AddData(Bytes{1});
  EXPECT_EQ(block.BlockSize(), kEntry + 1);
}

class DownloadStepTest : public ::testing::Test {
 protected:
  ScriptedDevice device;
  RecordingClock clock;
  CountingPump pump;
  MemoryFileSystem fs;
  link::LinkServices link{device, clock, EagerWorkers(), pump, fs};
};

TEST_F(DownloadStepTest, ReopensThenAnnouncesAndSendsEachFile) {
  device.open = true;
  fs.Put("a", std::string(5000, 'a'));
  fs.Put("empty", "");
  fs.Put("c", "ccc");
  const import::DownloadItem items[] = {{"a", 1}, {"empty", 4}, {"c", 5, 250}};
  EXPECT_EQ(import::DownloadDeviceFiles(link, items), 0);
  // a: 500, three announcements, 500, two chunks; the empty file: 2000 and
  // no announcement; c: 2000, its own 250, three announcements, 500, one chunk.
  ExpectedSequence step;
  step.Connection(true);
  step.FileDownload(true, 1, fs.files["a"])
      .FileDownload(false, 4, {})
      .FileDownload(false, 5, fs.files["c"], 250);
  EXPECT_EQ(device.calls, step.DeviceCalls());
  EXPECT_EQ(pump.pumps, step.PumpCount());
  EXPECT_EQ(clock.sleeps, step.Sleeps());
  EXPECT_EQ(device.sent, step.Reports());
}

TEST_F(DownloadStepTest, ADeviceThatCannotBeOpenedGivesMinus4) {
  fs.Put("a", "x");
  const import::DownloadItem items[] = {{"a", 1}};
  for (std::uint32_t attached : {0u, 2u}) {
    device.attached = attached;
    EXPECT_EQ(import::DownloadDeviceFiles(link, items), import::kDeviceNotOpened);
  }
  device.attached = 1;
  device.openStatus = 1;
  EXPECT_EQ(import::DownloadDeviceFiles(link, items), import::kDeviceNotOpened);
  EXPECT_THAT(clock.sleeps, IsEmpty());
  EXPECT_EQ(pump.pumps, 0);
  EXPECT_THAT(device.sent, IsEmpty());
}

TEST_F(DownloadStepTest, AFailedAnnouncementOrTransferStopsTheDownload) {
  fs.Put("a", "aa");
  fs.Put("b", "bb");
  const import::DownloadItem items[] = {{"missing", 1}, {"b", 2}};
  EXPECT_EQ(import::DownloadDeviceFiles(link, items), import::kAnnounceFailed);
  EXPECT_THAT(clock.sleeps, ElementsAre(500));
  EXPECT_THAT(device.sent, IsEmpty());

  clock.sleeps.clear();
  fs.readFailsBeyond["a"] = 0;
  const import::DownloadItem second[] = {{"a", 1}, {"b", 2}};
  EXPECT_EQ(import::DownloadDeviceFiles(link, second), import::kTransferFailed);
  EXPECT_THAT(clock.sleeps, ElementsAre(500, 200, 200, 200, 500));
  EXPECT_EQ(device.sent.size(), 3u);  // the announcements of a only
}

}  // namespace
}  // namespace retaillink::testing
