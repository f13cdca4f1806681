// The preparation of a host text file as an import reads it, over an
// in-memory file system: what the survey finds, the library's form the
// import is handed (read in the pieces the import asks for), what is
// refused with its line and column, and a file that changes between the
// look and the reading.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "prepare/text_preparation.hpp"
#include "support/memory_files.hpp"
#include "support/test_workers.hpp"

namespace retaillink::prepare {
namespace {

using testing::MemoryFileSystem;

constexpr const char* kPath = "list.csv";

// What an import would read of the text file: its size, then reads of at
// most `piece` bytes. ok is false on a read error.
struct ImportRead {
  std::string text;
  bool ok = false;
};

ImportRead ReadAsTheImport(platform::FileSystem& files, const std::string& path,
                           std::size_t piece = 4096) {
  ImportRead r;
  auto file = files.OpenForReading(files.ConvertPath(path.c_str()));
  std::uint64_t size = 0;
  r.ok = file && file->Size(size);
  std::vector<std::uint8_t> chunk(piece);
  while (r.ok && r.text.size() < size) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece, size - r.text.size()));
    std::size_t got = 0;
    r.ok = file->Read(std::span(chunk).first(want), got) && got == want;
    r.text.append(reinterpret_cast<const char*>(chunk.data()), got);
  }
  return r;
}

class TextPreparationTest : public ::testing::Test {
 protected:
  MemoryFileSystem memory;

  // Surveys and (unless it is read as it is) checks the text; then reads
  // it as the import would. The prepared text, or "" with ok false.
  struct Prepared {
    std::unique_ptr<TextPreparation> prep;
    ImportRead read;
    const Finding* Refusal() const { return prep->Found().FirstRefusal(); }
  };
  Prepared Prepare(const std::string& content, PreparationOptions options = {},
                   std::size_t piece = 4096) {
    memory.Put(kPath, content);
    // The check beside the import runs as a job of the library's workers.
    if (options.workers == nullptr) options.workers = &testing::LibraryWorkers();
    Prepared p;
    p.prep = std::make_unique<TextPreparation>(memory, kPath, options);
    if (!p.prep->Survey()) return p;
    if (!p.prep->ReadAsItIs() && !p.prep->Check()) return p;
    const auto files = p.prep->FilesForImport(memory);
    p.read = ReadAsTheImport(*files, kPath, piece);
    return p;
  }

  static PreparationOptions Base() {
    PreparationOptions o;
    o.kind = ImportKind::kBase;
    return o;
  }
};

TEST_F(TextPreparationTest, TheSurveyFindsHowTheFileIsWritten) {
  struct Case {
    const char* name;
    std::string content;
    ImportKind kind;
    char separator;
    Quoting quoting;
    SourceEncoding encoding;
    LineEnds lineEnds;
    std::size_t byteOrderMark;
  } cases[] = {
      {"tabs", "a\tb\tc\r\nd\te\tf\r\n", ImportKind::kBase, '\t', Quoting::kWatch,
       SourceEncoding::kCodePage936, LineEnds::kDevice, 0},
      // Decimal commas stand evenly too: the semicolons are closer to the
      // goods list's twelve columns.
      {"semicolons and decimal commas", "4711;Fruit;Apples;DE;kg;12,80;3,49;2,10\r\n",
       ImportKind::kGoods, ';', Quoting::kWatch, SourceEncoding::kCodePage936, LineEnds::kDevice,
       0},
      // A tab list whose names hold commas: the three columns of the base data.
      {"tabs with commas in the names",
       "1\tApple, red, big, sweet\tx, y\r\n2\tPear, a, b, c\ty, z\r\n", ImportKind::kBase, '\t',
       Quoting::kWatch, SourceEncoding::kCodePage936, LineEnds::kDevice, 0},
      // Two tabs and five commas a line: the commas' six columns are closer
      // to the goods list's twelve, but the tabs are the separator.
      {"a goods list of tabs with commas in the names",
       "1\tApple, red, big, sweet, ripe\tFruit, x\r\n2\tPear, a, b, c, d\tFruit, y\r\n",
       ImportKind::kGoods, '\t', Quoting::kWatch, SourceEncoding::kCodePage936, LineEnds::kDevice,
       0},
      // Commas inside quotes do not count.
      {"quoted commas", "k,\"a, b\",c\r\nl,\"d, e, f\",g\r\n", ImportKind::kBase, ',',
       Quoting::kRead, SourceEncoding::kCodePage936, LineEnds::kDevice, 0},
      {"LF line ends", "a,b\nc,d\n", ImportKind::kBase, ',', Quoting::kWatch,
       SourceEncoding::kCodePage936, LineEnds::kLf, 0},
      {"a UTF-8 byte order mark",
       "\xef\xbb\xbf"
       "a;b\r\n",
       ImportKind::kBase, ';', Quoting::kWatch, SourceEncoding::kUtf8, LineEnds::kDevice, 3},
      {"UTF-8 without one", "\xe8\x8b\xb9\xe6\x9e\x9c,1\r\n", ImportKind::kBase, ',',
       Quoting::kWatch, SourceEncoding::kUtf8, LineEnds::kDevice, 0},
      {"UTF-16 LE",
       std::string("\xff\xfe"
                   "a\0\t\0b\0\r\0\n\0",
                   12),
       ImportKind::kBase, '\t', Quoting::kWatch, SourceEncoding::kUtf16Le, LineEnds::kDevice, 2},
      {"UTF-16 BE", std::string("\xfe\xff\0a\0;\0b\0\n", 10), ImportKind::kBase, ';',
       Quoting::kWatch, SourceEncoding::kUtf16Be, LineEnds::kLf, 2},
      {"one column", "abc\r\n", ImportKind::kBase, ',', Quoting::kWatch,
       SourceEncoding::kCodePage936, LineEnds::kDevice, 0},
  };
  for (const Case& c : cases) {
    memory.Put(kPath, c.content);
    PreparationOptions options;
    options.kind = c.kind;
    TextPreparation prep(memory, kPath, options);
    ASSERT_TRUE(prep.Survey()) << c.name;
    const Detection& d = prep.Detected();
    EXPECT_EQ(d.separator, static_cast<std::uint8_t>(c.separator)) << c.name;
    EXPECT_EQ(d.quoting, c.quoting) << c.name;
    EXPECT_EQ(d.encoding, c.encoding) << c.name;
    EXPECT_EQ(d.lineEnds, c.lineEnds) << c.name;
    EXPECT_EQ(d.byteOrderMark, c.byteOrderMark) << c.name;
  }
}

TEST_F(TextPreparationTest, TheImportIsHandedTheLibrarysOwnForm) {
  PreparationOptions goods;
  goods.header = true;
  PreparationOptions comma = goods;
  comma.amounts.decimalComma = true;
  PreparationOptions cut = Base();
  cut.cut = true;
  PreparationOptions blank = Base();
  blank.skipBlank = true;
  struct Case {
    const char* name;
    std::string content;
    PreparationOptions options;
    std::string prepared;
    char separator;
  } cases[] = {
      {"quoted fields, doubled quotes, a line break",
       "key,group,name,x,y,price\r\n1,G,\"Apple, \"\"Gala\"\"\r\nred\",,,2.50\r\n", goods,
       "1\tG\tApple, \"Gala\" red\t\t\t2.50\r\n", '\t'},
      {"decimal commas", "k;g;n;a;b;p;q;r\r\n4711;Fruit;Apples;DE;kg;12,80;1.234,5;\r\n", comma,
       "4711;Fruit;Apples;DE;kg;12.80;1234.50\r\n", ';'},
      {"trailing blanks, unused columns and empty ones at the end",
       "k,g,n,x,y,p,a,b,c,d,e,f,extra\r\n\"1  \",g,n,,,1,,,,,,,z\r\n", goods, "1,g,n,,,1\r\n", ','},
      {"a UTF-8 byte order mark and LF",
       "\xef\xbb\xbf"
       "a,\xe8\x8b\xb9\xe6\x9e\x9c\nb,c",
       Base(), "a,\xc6\xbb\xb9\xfb\r\nb,c\r\n", ','},
      {"UTF-16 LE",
       std::string("\xff\xfe"
                   "a\0\t\0\xf9\x82\r\0\n\0",
                   12),
       Base(), "a\t\xc6\xbb\r\n", '\t'},
      {"a cut before the character that would be split",
       "\xef\xbb\xbf"
       "a,b," +
           std::string(9, 'x') + "\xe6\xb5\x8b\xe8\xaf\x95\xe6\x88\x90\r\n",
       cut, "a,b," + std::string(9, 'x') + "\xb2\xe2\xca\xd4\xb3\xc9\r\n", ','},
      {"blank lines left out", "a\r\n,,\r\n  \r\nb\r\n", blank, "a\r\nb\r\n", ','},
  };
  for (const Case& c : cases) {
    const Prepared p = Prepare(c.content, c.options);
    ASSERT_FALSE(p.Refusal()) << c.name << ": " << p.Refusal()->what;
    ASSERT_TRUE(p.read.ok) << c.name;
    EXPECT_FALSE(p.prep->ReadAsItIs()) << c.name;
    EXPECT_FALSE(p.prep->ImportHeader()) << c.name;  // the preparation drops it
    EXPECT_EQ(p.read.text, c.prepared) << c.name;
    EXPECT_EQ(p.prep->ImportSeparator(), static_cast<std::uint8_t>(c.separator)) << c.name;
    EXPECT_EQ(p.prep->PreparedSize(), c.prepared.size()) << c.name;
  }
}

TEST_F(TextPreparationTest, AFieldThatHoldsTheSeparatorGetsAnotherOne) {
  PreparationOptions base = Base();
  // Tabs and commas in the fields: a semicolon, then a control byte.
  Prepared p = Prepare("\"a,b\",\"c\td\"\r\n", base);
  EXPECT_EQ(p.read.text, "a,b;c\td\r\n");
  EXPECT_EQ(p.prep->ImportSeparator(), ';');
  p = Prepare("\"a,b;|\",\"c\td\"\r\n", base);
  EXPECT_EQ(p.prep->ImportSeparator(), 0x1F);
  EXPECT_EQ(p.read.text,
            "a,b;|\x1f"
            "c\td\r\n");
}

TEST_F(TextPreparationTest, AFileInTheLibrarysFormIsReadAsItIs) {
  PreparationOptions goods;
  goods.header = true;
  const std::string list = "k\tg\tn\tx\ty\tp\r\n1\tG\tApple\t\t\t2.50\r\n2\tG\tPear\t\t\t1\r\n";
  Prepared p = Prepare(list, goods);
  ASSERT_TRUE(p.prep->ReadAsItIs());
  EXPECT_TRUE(p.prep->ImportHeader());  // the import drops it
  ASSERT_TRUE(p.read.ok);
  // Two blanks after the last line end, which form no line.
  EXPECT_EQ(p.read.text, list + "  ");
  EXPECT_EQ(p.prep->Records(), 2u);
  // A last line without its line end gets one.
  p = Prepare("1\tG\tApple\t\t\t2.50", PreparationOptions{});
  EXPECT_EQ(p.read.text, "1\tG\tApple\t\t\t2.50\r\n");
  // In every size of read.
  for (std::size_t piece : {1u, 2u, 3u, 7u})
    EXPECT_EQ(Prepare(list, goods, piece).read.text, list + "  ") << piece;
}

TEST_F(TextPreparationTest, ARefusalFoundWhileTheImportReadsStopsIt) {
  // The library's form in its first lines, no amount on line 2000.
  std::string list;
  for (int i = 1; i < 2000; ++i) list += std::to_string(i) + ",G,n,,,1.00\r\n";
  list += "2000,G,n,,,one\r\n";
  for (int i = 2001; i < 3000; ++i) list += std::to_string(i) + ",G,n,,,1.00\r\n";
  for (const bool alongside : {false, true}) {
    PreparationOptions o;
    o.checkAlongside = alongside;
    const Prepared p = Prepare(list, o);
    ASSERT_TRUE(p.prep->ReadAsItIs());
    EXPECT_FALSE(p.read.ok) << alongside;
    EXPECT_TRUE(p.prep->StoppedReading()) << alongside;
    ASSERT_TRUE(p.Refusal()) << alongside;
    EXPECT_EQ(p.Refusal()->kind, FindingKind::kNotAnAmount);
    EXPECT_EQ(p.Refusal()->line, 2000u);
    // Checked in each read, it stops at once: the import was handed no byte
    // of the lines after it. Beside the import, it stops at the next read
    // once the check has refused (no sooner than that can be said).
    if (!alongside) {
      EXPECT_LT(p.read.text.size(), list.size() - 10000);
    }
  }
}

TEST_F(TextPreparationTest, NamesWhatIsRefusedWithItsLineAndColumn) {
  PreparationOptions goods;
  goods.header = true;
  PreparationOptions k8 = goods;
  k8.kind = ImportKind::kGoodsK8;
  PreparationOptions cut = goods;
  cut.cut = true;
  const std::string head = "k;g;n;x;y;p;a;b;l\r\n";
  std::string kTwentyLines;
  for (int i = 1; i <= 20; ++i) kTwentyLines += std::to_string(i) + ",G,n,,,1\r\n";
  struct Case {
    const char* name;
    std::string content;
    PreparationOptions options;
    FindingKind kind;
    std::uint64_t line;
    std::uint32_t column;
    std::string deviceGets;
  } cases[] = {
      {"a decimal comma", head + "1;G;n;;;12,80\r\n", goods, FindingKind::kDecimalComma, 2, 6,
       "0.12"},
      {"comma thousands", "1,G,n,,,\"1,234.50\"\r\n", PreparationOptions{},
       FindingKind::kThousandsMarks, 1, 6, "0.01"},
      {"no amount", head + "1;G;n;;;;x\r\n", goods, FindingKind::kNotAnAmount, 2, 7, "0.00"},
      {"three decimals", head + "1;G;n;;;;;12.345\r\n", goods, FindingKind::kTooManyDecimals, 2, 8,
       "12.34"},
      {"beyond range", head + "1;G;n;;;30000000\r\n", goods, FindingKind::kAmountOutOfRange, 2, 6,
       "21474836.47"},
      {"a key too long", head + std::string(32, 'k') + ";G;n;;;1\r\n", goods, FindingKind::kTooLong,
       2, 1, std::string(31, 'k')},
      {"a K8 key too long", head + std::string(20, 'k') + ";G;n;;;1\r\n", k8, FindingKind::kTooLong,
       2, 1, std::string(19, 'k')},
      {"a lot code too long", head + "1;G;n;;;1;;;" + std::string(32, 'L') + "\r\n", goods,
       FindingKind::kTooLong, 2, 9, std::string(31, 'L')},
      {"a blank line", head + "1;G;n;;;1\r\n;;;\r\n", goods, FindingKind::kBlankRow, 3, 0,
       "a record of empty texts"},
      {"a short line", head + "1;G;n;;\r\n", goods, FindingKind::kShortRow, 2, 0, ""},
      {"a header only", head, goods, FindingKind::kNoRecord, 0, 0, ""},
      {"nothing at all", "", goods, FindingKind::kNoRecord, 0, 0, ""},
      {"a UTF-8 byte order mark only", "\xef\xbb\xbf", goods, FindingKind::kNoRecord, 0, 0, ""},
      {"keys that become one once cut",
       head + std::string(31, 'k') + "A;G;n;;;1\r\n2;G;n;;;1\r\n" + std::string(31, 'k') +
           "B;G;n;;;1\r\n",
       cut, FindingKind::kKeysBecomeOne, 4, 1, std::string(31, 'k')},
      {"a key that another becomes once cut, before it",
       head + std::string(31, 'k') + ";G;n;;;1\r\n" + std::string(31, 'k') + "B;G;n;;;1\r\n", cut,
       FindingKind::kKeysBecomeOne, 2, 1, std::string(31, 'k')},
      {"a quoted field the first lines did not announce", kTwentyLines + "21,\"G, H\",n,,,1\r\n",
       PreparationOptions{}, FindingKind::kQuotedFieldNotRead, 21, 2, ""},
      // Quoted, so the file is prepared: the amount is more than its column
      // keeps of it.
      {"an amount longer than any", "\"1\",G,n,,," + std::string(200, '1') + "\r\n",
       PreparationOptions{}, FindingKind::kNotAnAmount, 1, 6, ""},
      {"a zero byte", std::string("1,G\0x,n,,,1\r\n", 13), PreparationOptions{},
       FindingKind::kZeroByte, 1, 2, ""},
  };
  for (const Case& c : cases) {
    const Prepared p = Prepare(c.content, c.options);
    ASSERT_TRUE(p.Refusal()) << c.name << ": " << p.read.text;
    EXPECT_FALSE(p.read.ok) << c.name;
    const Finding& f = *p.Refusal();
    EXPECT_EQ(f.kind, c.kind) << c.name << ": " << f.what;
    EXPECT_EQ(f.line, c.line) << c.name << ": " << f.what;
    EXPECT_EQ(f.column, c.column) << c.name;
    EXPECT_EQ(f.deviceGets, c.deviceGets) << c.name;
    EXPECT_FALSE(f.hint.empty()) << c.name;
  }
}

TEST_F(TextPreparationTest, WarnsOfWhatItChanges) {
  PreparationOptions o;
  o.cut = true;
  o.amounts.decimals = ExtraDecimals::kRound;
  const Prepared p =
      Prepare("1,G," + std::string(60, 'n') + ",,,2.345,,,,,,,13\r\n2,G,\"a\r\nb\",,,1\r\n", o);
  ASSERT_TRUE(p.read.ok);
  const Findings& found = p.prep->Found();
  EXPECT_EQ(found.Count(Severity::kRefusal), 0u);
  EXPECT_EQ(found.Count(FindingKind::kCut), 1u);
  EXPECT_EQ(found.Count(FindingKind::kAmountAdjusted), 1u);
  EXPECT_EQ(found.Count(FindingKind::kExtraColumns), 1u);
  EXPECT_EQ(found.Count(FindingKind::kLineBreakInField), 1u);
  EXPECT_EQ(p.read.text, "1,G," + std::string(54, 'n') + ",,,2.35\r\n2,G,a b,,,1\r\n");
}

TEST_F(TextPreparationTest, KeepsTwentyFindingsOfAKindAndCountsTheRest) {
  std::string list;
  for (int i = 1; i <= 500; ++i) list += std::to_string(i) + ";G;n;;;1,5\r\n";
  memory.Put(kPath, list);
  TextPreparation prep(memory, kPath, PreparationOptions{});
  ASSERT_TRUE(prep.Survey());
  EXPECT_FALSE(prep.Check());
  const Findings& found = prep.Found();
  EXPECT_EQ(found.Count(FindingKind::kDecimalComma), 500u);
  EXPECT_EQ(found.Kept().size(), Findings::kKeptOfAKind);
  EXPECT_EQ(found.Kept().back().line, 20u);
}

TEST_F(TextPreparationTest, RefusesWhatIsNoRegularFileWithItsKind) {
  memory.otherKinds[kPath] = platform::FileKind::kPipe;
  TextPreparation pipe(memory, kPath, PreparationOptions{});
  EXPECT_FALSE(pipe.Survey());
  EXPECT_EQ(pipe.Found().FirstRefusal()->what, "is a FIFO (named pipe), not a regular file");
  // Nothing was opened: a FIFO without a writer would wait.
  EXPECT_FALSE(memory.Logged(std::string("open ") + kPath));
  memory.otherKinds.clear();
  memory.directories.insert(kPath);
  TextPreparation directory(memory, kPath, PreparationOptions{});
  EXPECT_FALSE(directory.Survey());
  EXPECT_EQ(directory.Found().FirstRefusal()->kind, FindingKind::kNotARegularFile);
}

TEST_F(TextPreparationTest, AFileThatChangesBeforeTheReadingIsRefusedNeverReadShort) {
  const std::string list = "1,G,\"n\",,,1\r\n2,G,\"m\",,,2\r\n";
  for (const std::string& changed :
       {std::string("1,G,\"n\",,,1\r\n"),                   // shorter
        std::string("1,G,\"n\",,,1\r\n2,G,\"m\",,,3\r\n"),  // the same size, another byte
        list}) {                                            // written again as it was
    memory.Put(kPath, list);
    TextPreparation prep(memory, kPath, PreparationOptions{});
    ASSERT_TRUE(prep.Survey());
    ASSERT_TRUE(prep.Check());
    memory.Put(kPath, changed);
    const auto files = prep.FilesForImport(memory);
    const ImportRead read = ReadAsTheImport(*files, kPath);
    EXPECT_FALSE(read.ok) << changed;
    EXPECT_TRUE(prep.StoppedReading());
    EXPECT_EQ(prep.Found().FirstRefusal()->kind, FindingKind::kChanged);
  }
  // Read as it is: changed after the survey.
  memory.Put(kPath, "1,G,n,,,1\r\n");
  TextPreparation prep(memory, kPath, PreparationOptions{});
  ASSERT_TRUE(prep.Survey());
  ASSERT_TRUE(prep.ReadAsItIs());
  memory.Put(kPath, "1,G,n,,,2\r\n");
  const auto files = prep.FilesForImport(memory);
  EXPECT_FALSE(ReadAsTheImport(*files, kPath).ok);
  EXPECT_EQ(prep.Found().FirstRefusal()->kind, FindingKind::kChanged);
}

TEST_F(TextPreparationTest, HandsOnOtherFilesAsTheyAre) {
  memory.Put("list.csvG", "device file");
  const Prepared p = Prepare(
      "\xef\xbb\xbf"
      "a,b\n",
      Base());
  ASSERT_TRUE(p.read.ok);
  const auto files = p.prep->FilesForImport(memory);
  EXPECT_EQ(ReadAsTheImport(*files, "list.csvG").text, "device file");
}

// A quote, a doubled quote and a CR LF at every place about the end of the
// first 4096-byte read: the same records as anywhere else.
TEST_F(TextPreparationTest, QuotesAndLineEndsAcrossTheEndOfARead) {
  const std::string tail = "\"q \"\"r\"\"\r\ns\",t\r\n";
  for (std::size_t filler = 4096 - tail.size() - 4; filler <= 4096 + 2; ++filler) {
    // The filler stands in the fourth column, which the base data does not use.
    const std::string first = "a,b,c," + std::string(filler, 'f') + "\r\n";
    const Prepared p = Prepare("\"x\",y\r\n" + first + tail, Base());
    ASSERT_TRUE(p.read.ok) << filler << ": " << (p.Refusal() ? p.Refusal()->what : "");
    EXPECT_EQ(p.read.text, "x,y\r\na,b,c\r\nq \"r\" s,t\r\n") << filler;
  }
}

// Texts of the pieces that matter (line ends, separators, quotes,
// characters of one to four bytes, bytes that are not UTF-8, a byte order
// mark) give the same prepared text, or the same refusal at the same
// place, whatever the size of the import's reads.
TEST_F(TextPreparationTest, TheSizeOfTheReadsNeverChangesTheResult) {
  const char* parts[] = {"a",    ",",        "\r",           "\n",
                         "\r\n", "\xc3\xa9", "\xe6\xb5\x8b", "\xf0\x9f\x98\x80",
                         "\xff", "\xe6",     "\xef\xbb\xbf", "\xe2\x82\xac",
                         " ",    "\"",       "1.5",          "\t"};
  std::mt19937 random(12345);
  for (int round = 0; round < 150; ++round) {
    std::string text;
    const std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) text += parts[random() % std::size(parts)];
    for (const auto ends : {LineEnds::kDevice, LineEnds::kAuto, LineEnds::kLf, LineEnds::kCr}) {
      for (const auto encoding : {SourceEncoding::kCodePage936, SourceEncoding::kUtf8}) {
        PreparationOptions o = Base();
        o.lineEnds = ends;
        o.encoding = encoding;
        o.separator = ',';
        o.allowEmpty = true;
        o.skipBlank = round % 2 == 0;
        o.cut = round % 3 == 0;
        o.checkAlongside = round % 5 == 0;
        const Prepared whole = Prepare(text, o);
        for (std::size_t piece : {1u, 3u, 7u}) {
          const Prepared cut = Prepare(text, o, piece);
          ASSERT_EQ(cut.read.ok, whole.read.ok) << round << " " << piece;
          // A refused reading stops where the refusal is seen, which
          // beside the import is a matter of time.
          if (whole.read.ok) {
            EXPECT_EQ(cut.read.text, whole.read.text) << round << " " << piece;
          }
          ASSERT_EQ(cut.Refusal() != nullptr, whole.Refusal() != nullptr) << round;
          // A file read as it is stops at the first piece the check refuses,
          // and names the gravest refusal found so far.
          if (whole.Refusal() && !whole.prep->ReadAsItIs()) {
            EXPECT_EQ(cut.Refusal()->what, whole.Refusal()->what) << round;
            EXPECT_EQ(cut.Refusal()->line, whole.Refusal()->line) << round;
          }
        }
        if (whole.read.ok && !whole.prep->ReadAsItIs()) {
          // Every line the import reads ends in CR LF, the last one too.
          EXPECT_TRUE(whole.read.text.empty() || whole.read.text.ends_with("\r\n")) << round;
        }
      }
    }
  }
}

TEST_F(TextPreparationTest, NamesBytesThatDoNotConvertByLineAndCharacter) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<LineEnds> ends;
    std::uint64_t line, character;
    std::string what;
  } cases[] = {
      {"a CR inside a line, LF", "ab\ncd\rx\n", LineEnds::kLf, 2, 3,
       "a carriage return inside a line"},
      {"a lone CR, CR LF", "ab\r\n\xe6\xb5\x8b\rx", LineEnds::kCrLf, 2, 2,
       "a carriage return without a line feed"},
      {"characters are counted", "\xe6\xb5\x8b\xe8\xaf\x95\rx", LineEnds::kLf, 1, 3,
       "a carriage return inside a line"},
      {"no form in code page 936", "a\nbc\xf0\x9f\x98\x80\n", LineEnds::kLf, 2, 3,
       "the character U+1F600"},
      {"not UTF-8", "ab\r\n\xe6\xb5\x8b\xff\r\n", std::nullopt, 2, 2, "the byte ff is not UTF-8"},
      {"a character cut by the end", "ab\r\nc\xe6\xb5", std::nullopt, 2, 2,
       "a UTF-8 character is cut short (bytes e6 b5)"},
      {"CR LF lines count once", "a\r\n\r\nb\rc\xc0", std::nullopt, 4, 2,
       "the byte c0 is not UTF-8"},
  };
  for (const Case& c : cases) {
    PreparationOptions o = Base();
    o.encoding = SourceEncoding::kUtf8;
    o.lineEnds = c.ends;
    o.separator = ',';
    const Prepared p = Prepare(c.content, o);
    ASSERT_TRUE(p.Refusal()) << c.name;
    EXPECT_EQ(p.Refusal()->line, c.line) << c.name;
    EXPECT_EQ(p.Refusal()->character, c.character) << c.name;
    EXPECT_NE(p.Refusal()->what.find(c.what), std::string::npos)
        << c.name << ": " << p.Refusal()->what;
  }
}

TEST_F(TextPreparationTest, ReadsUtf16InBothByteOrders) {
  // "a\t苹果\r\n" in UTF-16 LE and BE, with their marks.
  const std::string le(
      "\xff\xfe"
      "a\0\t\0\xf9\x82\x9c\x67\r\0\n\0",
      14);
  const std::string be("\xfe\xff\0a\0\t\x82\xf9\x67\x9c\0\r\0\n", 14);
  for (const std::string& text : {le, be}) {
    const Prepared p = Prepare(text, Base());
    ASSERT_TRUE(p.read.ok);
    EXPECT_EQ(p.read.text, "a\t\xc6\xbb\xb9\xfb\r\n");
  }
  // An odd last byte breaks it off.
  const Prepared odd = Prepare(le + "x", Base());
  ASSERT_TRUE(odd.Refusal());
  EXPECT_EQ(odd.Refusal()->kind, FindingKind::kNotUtf16);
  // UTF-32 is not read.
  EXPECT_EQ(Prepare(std::string("\xff\xfe\0\0a\0\0\0", 8), Base()).Refusal()->kind,
            FindingKind::kUtf32);
}

}  // namespace
}  // namespace retaillink::prepare
