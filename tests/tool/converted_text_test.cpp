// The conversion that --newline and --encoding utf-8 put between the text
// file and the import: the same bytes whatever the pieces the file comes
// in, problems named by line and column, and the file seam that hands the
// library the converted file in the sizes it reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converted_text.hpp"
#include "support/memory_files.hpp"
#include "text_encoding.hpp"

namespace retaillink::tool {
namespace {

struct Converted {
  std::string bytes;
  std::optional<TextProblem> problem;
};

// Feeds input in pieces of the given size, as a file is read.
Converted Convert(TextConversion conversion, const std::string& input, std::size_t piece) {
  TextConverter converter(conversion);
  Converted result;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(piece, input.size() - at);
    const auto out = converter.Convert(std::span(bytes + at, n), at + n == input.size());
    if (!out) {
      result.problem = converter.Problem();
      return result;
    }
    result.bytes.append(reinterpret_cast<const char*>(out->data()), out->size());
    at += n;
  } while (at < input.size());
  return result;
}

constexpr TextConversion kAuto{LineEnds::kAuto, false};
constexpr TextConversion kLf{LineEnds::kLf, false};
constexpr TextConversion kCrLf{LineEnds::kCrLf, false};
constexpr TextConversion kCr{LineEnds::kCr, false};
constexpr TextConversion kUtf8{LineEnds::kAsRead, true};
constexpr TextConversion kLfUtf8{LineEnds::kLf, true};

TEST(TextConverterTest, GivesTheSameBytesInPiecesOfAnySize) {
  struct Case {
    const char* name;
    TextConversion conversion;
    std::string input;
    std::string expected;
  } cases[] = {
      {"lf", kLf, "a,b\nc,d\n", "a,b\r\nc,d\r\n"},
      {"lf takes CR LF too", kLf, "a\r\nb\n", "a\r\nb\r\n"},
      {"lf adds the last line end", kLf, "a\nb", "a\r\nb\r\n"},
      {"an empty last line is none", kLf, "a\n\n", "a\r\n\r\n"},
      {"auto, mixed", kAuto, "a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd\r\n"},
      {"auto, CR CR", kAuto, "a\r\rb\r", "a\r\n\r\nb\r\n"},
      {"crlf keeps a lone LF as data", kCrLf, "a\nb\r\nc", "a\nb\r\nc\r\n"},
      {"cr keeps every LF as data", kCr, "a\r\nb\rc", "a\r\n\nb\r\nc\r\n"},
      {"a CR at the file's end", kLf, "a\nb\r", "a\r\nb\r\n"},
      {"empty file", kLf, "", ""},
      {"utf-8", kUtf8, "\xe8\x8b\xb9\xe6\x9e\x9c,1\r\n", "\xc6\xbb\xb9\xfb,1\r\n"},
      {"utf-8 drops a byte order mark", kLfUtf8, "\xef\xbb\xbf\xe6\xb5\x8b\xe8\xaf\x95\n",
       "\xb2\xe2\xca\xd4\r\n"},
      {"utf-8 keeps a line without a line end as it is", kUtf8, "x\r\ny", "x\r\ny"},
      {"the euro sign is one byte", kUtf8, "\xe2\x82\xac", "\x80"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {1u, 2u, 3u, 5u, 4096u}) {
      const Converted got = Convert(c.conversion, c.input, piece);
      ASSERT_FALSE(got.problem) << c.name << " in pieces of " << piece << ": " << got.problem->what;
      EXPECT_EQ(got.bytes, c.expected) << c.name << " in pieces of " << piece;
    }
  }
}

TEST(TextConverterTest, NamesTheLineAndColumnOfAProblem) {
  struct Case {
    const char* name;
    TextConversion conversion;
    std::string input;
    std::uint64_t line, column;
    std::string what;
  } cases[] = {
      {"lf, a CR inside a line", kLf, "ab\ncd\rx\n", 2, 3, "a carriage return inside a line"},
      {"crlf, a lone CR", TextConversion{LineEnds::kCrLf, true}, "ab\r\n\xe6\xb5\x8b\rx", 2, 2,
       "a carriage return without a line feed"},
      {"lf, columns count characters", kLfUtf8, "\xe6\xb5\x8b\xe8\xaf\x95\rx", 1, 3,
       "a carriage return inside a line"},
      {"no form in code page 936", kLfUtf8, "a\nbc\xf0\x9f\x98\x80\n", 2, 3,
       "the character U+1F600"},
      {"not UTF-8", kUtf8, "ab\r\n\xe6\xb5\x8b\xff\r\n", 2, 2, "the byte ff is not UTF-8"},
      {"a character cut by the end", kUtf8, "ab\r\nc\xe6\xb5", 2, 2,
       "the text ends inside a UTF-8 character (bytes e6 b5)"},
      {"CR LF lines count once", kUtf8, "a\r\n\r\nb\rc\xc0", 4, 2, "the byte c0 is not UTF-8"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {1u, 2u, 3u, 4096u}) {
      const Converted got = Convert(c.conversion, c.input, piece);
      ASSERT_TRUE(got.problem) << c.name << " in pieces of " << piece;
      EXPECT_EQ(got.problem->line, c.line) << c.name << " in pieces of " << piece;
      EXPECT_EQ(got.problem->column, c.column) << c.name << " in pieces of " << piece;
      EXPECT_NE(got.problem->what.find(c.what), std::string::npos)
          << c.name << ": " << got.problem->what;
    }
  }
}

// Texts made of the pieces that matter (line ends, separators, characters
// of one to four bytes, bytes that are not UTF-8, a byte order mark) give
// the same bytes, or the same problem at the same place, however the file
// is cut into pieces.
TEST(TextConverterTest, ThePiecesNeverChangeTheResult) {
  const char* parts[] = {"a",    ",",        "\r",           "\n",
                         "\r\n", "\xc3\xa9", "\xe6\xb5\x8b", "\xf0\x9f\x98\x80",
                         "\xff", "\xe6",     "\xef\xbb\xbf", "\xe2\x82\xac",
                         " "};
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t length = next() % 40;
    for (std::size_t i = 0; i < length; ++i) text += parts[next() % std::size(parts)];
    for (LineEnds ends :
         {LineEnds::kAsRead, LineEnds::kAuto, LineEnds::kLf, LineEnds::kCrLf, LineEnds::kCr}) {
      for (bool utf8 : {false, true}) {
        const TextConversion conversion{ends, utf8};
        const Converted whole = Convert(conversion, text, 4096);
        for (std::size_t piece : {1u, 2u, 3u, 7u}) {
          const Converted cut = Convert(conversion, text, piece);
          ASSERT_EQ(cut.problem.has_value(), whole.problem.has_value()) << round << " " << piece;
          if (whole.problem) {
            EXPECT_EQ(cut.problem->line, whole.problem->line) << round << " " << piece;
            EXPECT_EQ(cut.problem->column, whole.problem->column) << round << " " << piece;
            EXPECT_EQ(cut.problem->what, whole.problem->what) << round << " " << piece;
          } else {
            EXPECT_EQ(cut.bytes, whole.bytes) << round << " " << piece;
          }
        }
        if (!whole.problem && ends != LineEnds::kAsRead) {
          // Every line the import reads ends in CR LF, the last one too.
          EXPECT_TRUE(whole.bytes.empty() || whole.bytes.ends_with("\r\n")) << round;
        }
      }
    }
  }
}

TEST(DeviceTextTest, DecodesCodePage936AndKeepsWhatDoesNotDecodeVisible) {
  struct Case {
    std::string device;
    std::string unicode;
  } cases[] = {
      {"\xb2\xe2\xca\xd4\xb3\xc9\xb9\xa6",
       "\xe6\xb5\x8b\xe8\xaf\x95\xe6\x88\x90\xe5\x8a\x9f"},  // 测试成功
      {"Apple 1", "Apple 1"},
      {"\x80", "\xe2\x82\xac"},
      {"a\xff"
       "b",
       "a\\xffb"},
      {"\xb2", "\\xb2"},      // a first byte that the text ends after
      {"\xb2 x", "\\xb2 x"},  // a first byte whose second is no second byte
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnicodeText(c.device), c.unicode) << c.device;
}

TEST(DeviceTextTest, EncodesArgumentsOrSaysWhereTheyCannotBe) {
  EXPECT_EQ(EncodeForDevice("\xe8\x8b\xb9\xe6\x9e\x9c").bytes, "\xc6\xbb\xb9\xfb");
  EXPECT_EQ(EncodeForDevice("").bytes, "");
  const EncodedText bad = EncodeForDevice("ab\xe6\xb5\x8b\xf0\x9f\x98\x80");
  ASSERT_TRUE(bad.problem);
  EXPECT_EQ(bad.problem->column, 4u);
  EXPECT_NE(bad.problem->what.find("U+1F600"), std::string::npos) << bad.problem->what;
  EXPECT_NE(bad.problem->what.find("has no form in code page 936"), std::string::npos);
}

TEST(DeviceTextTest, CountsCarriageReturnsInEveryPosition) {
  std::string text(1000, 'x');
  std::size_t expected = 0;
  for (std::size_t i = 0; i < text.size(); i += 1 + i % 7) text[i] = '\r', ++expected;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  EXPECT_EQ(CountCarriageReturns(std::span(bytes, text.size())), expected);
  // Runs longer than the byte lanes hold, and every short tail.
  const std::string all(5000, '\r');
  EXPECT_EQ(CountCarriageReturns(
                std::span(reinterpret_cast<const std::uint8_t*>(all.data()), all.size())),
            5000u);
  for (std::size_t n = 0; n < 17; ++n)
    EXPECT_EQ(CountCarriageReturns(std::span(reinterpret_cast<const std::uint8_t*>(all.data()), n)),
              n);
}

// The library reads the text file by its size, in 4096-byte chunks, and
// takes a short read as a read error.
class ConvertingFilesTest : public ::testing::Test {
 protected:
  testing::MemoryFileSystem memory;

  std::string ReadAll(platform::FileSystem& files, const std::string& path, bool& ok) {
    auto file = files.OpenForReading(files.ConvertPath(path.c_str()));
    std::uint64_t size = 0;
    ok = file && file->Size(size);
    std::string text;
    std::vector<std::uint8_t> chunk(4096);
    while (ok && text.size() < size) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(4096, size - text.size()));
      std::size_t got = 0;
      ok = file->Read(std::span(chunk).first(want), got) && got == want;
      text.append(reinterpret_cast<const char*>(chunk.data()), got);
    }
    return text;
  }
};

TEST_F(ConvertingFilesTest, HandsTheLibraryTheConvertedFileUnderItsName) {
  // Long enough for many chunks, a character cut by every chunk end.
  std::string utf8, expected;
  for (int i = 0; i < 3000; ++i) {
    utf8 += std::to_string(i) + "\t\xe8\x8b\xb9\xe6\x9e\x9c\n";  // 苹果
    expected += std::to_string(i) + "\t\xc6\xbb\xb9\xfb\r\n";
  }
  memory.Put("goods.txt", utf8);
  memory.Put("goods.txtG", "device file");
  ConvertingFiles files(memory, memory.ConvertPath("goods.txt"), kLfUtf8, expected.size());
  bool ok = false;
  EXPECT_EQ(ReadAll(files, "goods.txt", ok), expected);
  EXPECT_TRUE(ok);
  EXPECT_EQ(files.LinesRead(), 3000u);
  EXPECT_FALSE(files.Problem());
  // Other files pass as they are.
  EXPECT_EQ(ReadAll(files, "goods.txtG", ok), "device file");

  // Unconverted, only the lines are counted.
  memory.Put("plain.txt", "a\r\nb\rc\n");
  ConvertingFiles plain(memory, memory.ConvertPath("plain.txt"), TextConversion{}, 0);
  EXPECT_EQ(ReadAll(plain, "plain.txt", ok), "a\r\nb\rc\n");
  EXPECT_EQ(plain.LinesRead(), 2u);
}

TEST_F(ConvertingFilesTest, AFileThatChangedAfterItWasCheckedIsAReadError) {
  memory.Put("t.txt", "a\nb\n");
  // Checked when it was longer: the converted file comes up short.
  ConvertingFiles longer(memory, memory.ConvertPath("t.txt"), kLf, 10);
  bool ok = true;
  ReadAll(longer, "t.txt", ok);
  EXPECT_FALSE(ok);
  // A character with no form in code page 936 that came in since.
  memory.Put("u.txt", "a\n\xf0\x9f\x98\x80\n");
  ConvertingFiles changed(memory, memory.ConvertPath("u.txt"), kLfUtf8, 7);
  ReadAll(changed, "u.txt", ok);
  EXPECT_FALSE(ok);
  ASSERT_TRUE(changed.Problem());
  EXPECT_EQ(changed.Problem()->line, 2u);
}

}  // namespace
}  // namespace retaillink::tool
