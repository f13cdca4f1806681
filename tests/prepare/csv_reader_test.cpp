// The fields of a text as the reader finds them: quoted fields with
// separators, doubled quotes and line breaks inside, every kind of line
// end, and the same fields however the text is cut into pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prepare/csv_reader.hpp"

namespace retaillink::prepare {
namespace {

// Records as lists of fields, and the events with their places.
struct Read {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> events;  // "kind@line:character"
  bool operator==(const Read&) const = default;
};

class Collect final : public CsvSink {
 public:
  Read read;
  void FieldBytes(std::span<const std::uint8_t> bytes) override {
    field_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void FieldEnd() override {
    record_.push_back(field_);
    field_.clear();
  }
  void RecordEnd() override {
    read.records.push_back(record_);
    record_.clear();
  }
  void Event(ReaderEvent event, TextPosition at) override {
    static const char* const kNames[] = {"break",       "lf-data",    "cr",  "quoted",
                                         "after-quote", "not-closed", "zero"};
    read.events.push_back(std::string(kNames[static_cast<int>(event)]) + "@" +
                          std::to_string(at.line) + ":" + std::to_string(at.character));
  }

 private:
  std::string field_;
  std::vector<std::string> record_;
};

// The text fed in pieces cut at the given offsets.
Read ReadText(const CsvLayout& layout, const std::string& text,
              std::vector<std::size_t> cuts = {}) {
  Collect sink;
  CsvReader reader(layout, sink);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t at = 0;
  cuts.push_back(text.size());
  for (const std::size_t cut : cuts) {
    reader.Feed(std::span(bytes + at, cut - at));
    at = cut;
  }
  reader.Finish();
  return sink.read;
}

CsvLayout Layout(char separator, Quoting quoting, LineEnds ends = LineEnds::kDevice) {
  CsvLayout l;
  l.separator = static_cast<std::uint8_t>(separator);
  l.quoting = quoting;
  l.lineEnds = ends;
  return l;
}

using Records = std::vector<std::vector<std::string>>;

TEST(CsvReaderTest, ReadsFieldsAndRecords) {
  const CsvLayout quotes = Layout(',', Quoting::kRead);
  const CsvLayout data = Layout(',', Quoting::kData);
  struct Case {
    const char* name;
    CsvLayout layout;
    std::string text;
    Records records;
    std::vector<std::string> events;
  } cases[] = {
      {"plain", quotes, "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {}},
      {"a last line without a line end", quotes, "a,b\r\nc", {{"a", "b"}, {"c"}}, {}},
      {"an empty line is a record", quotes, "a\r\n\r\nb\r\n", {{"a"}, {""}, {"b"}}, {}},
      {"a separator at the end", quotes, "a,\r\n", {{"a", ""}}, {}},
      {"a quoted separator", quotes, "\"Apple, Gala\",2\r\n", {{"Apple, Gala", "2"}}, {}},
      {"doubled quotes", quotes, "\"Pear \"\"Best\"\"\",x\r\n", {{"Pear \"Best\"", "x"}}, {}},
      {"an empty quoted field", quotes, "\"\",x\r\n", {{"", "x"}}, {}},
      {"a quote inside an unquoted field", quotes, "5\" screen,x\r\n", {{"5\" screen", "x"}}, {}},
      {"a CR LF inside quotes is one space",
       quotes,
       "\"two\r\nlines\",x\r\ny\r\n",
       {{"two lines", "x"}, {"y"}},
       {"break@1:5"}},
      {"a LF inside quotes", quotes, "\"a\nb\"\r\n", {{"a b"}}, {"break@1:3"}},
      {"text after the closing quote is kept",
       quotes,
       "\"ab\"cd,e\r\n",
       {{"abcd", "e"}},
       {"after-quote@1:5"}},
      {"a quote that never closes",
       quotes,
       "a,\"bc\r\nd",
       {{"a", "bc d"}},
       {"break@1:6", "not-closed@1:3"}},
      {"quotes as data", data, "\"a,b\",c\r\n", {{"\"a", "b\"", "c"}}, {}},
      {"a zero byte is left out",
       quotes,
       std::string("a\0b,c\r\n", 7),
       {{"ab", "c"}},
       {"zero@1:2"}},
      {"a field that begins with a quote, watched",
       Layout(',', Quoting::kWatch),
       "x,\"a,b\"\r\n",
       {{"x", "\"a", "b\""}},
       {"quoted@1:3"}},
  };
  for (const Case& c : cases) {
    const Read got = ReadText(c.layout, c.text);
    EXPECT_EQ(got.records, c.records) << c.name;
    EXPECT_EQ(got.events, c.events) << c.name;
  }
}

TEST(CsvReaderTest, ReadsEveryKindOfLineEnd) {
  struct Case {
    LineEnds ends;
    std::string text;
    Records records;
    std::vector<std::string> events;
  } cases[] = {
      // As the device's import reads: CR, CR LF; a lone LF is data.
      {LineEnds::kDevice, "a\rb\r\nc\nd\r\n", {{"a"}, {"b"}, {"c\nd"}}, {"lf-data@3:2"}},
      {LineEnds::kAuto, "a\rb\r\nc\nd", {{"a"}, {"b"}, {"c"}, {"d"}}, {}},
      {LineEnds::kLf, "a\r\nb\nc", {{"a"}, {"b"}, {"c"}}, {}},
      {LineEnds::kLf, "a\rb\n", {{"a"}, {"b"}}, {"cr@1:2"}},
      {LineEnds::kCrLf, "a\nb\r\nc", {{"a\nb"}, {"c"}}, {}},
      {LineEnds::kCrLf, "a\rb\r\n", {{"a"}, {"b"}}, {"cr@1:2"}},
      {LineEnds::kCr, "a\r\nb\rc", {{"a"}, {"\nb"}, {"c"}}, {}},
      // A carriage return at the very end ends the last line.
      {LineEnds::kLf, "a\nb\r", {{"a"}, {"b"}}, {}},
  };
  for (const Case& c : cases) {
    const Read got = ReadText(Layout(',', Quoting::kRead, c.ends), c.text);
    EXPECT_EQ(got.records, c.records) << static_cast<int>(c.ends) << " " << c.text;
    EXPECT_EQ(got.events, c.events) << static_cast<int>(c.ends) << " " << c.text;
  }
}

// A quote, a doubled quote, a separator in quotes, a CR LF inside and
// after a quoted field, cut at every offset: every piece boundary gives the
// same fields and events as the whole text. Cut at two offsets, every pair
// of them.
TEST(CsvReaderTest, ThePiecesNeverChangeTheFields) {
  const std::string text = "k,\"a \"\"b\"\", c\r\nd\",x\r\n\"\"\"\",\"\r\n\"\r\nlast,\"q\"\"\"";
  for (const LineEnds ends : {LineEnds::kDevice, LineEnds::kAuto, LineEnds::kLf}) {
    const CsvLayout layout = Layout(',', Quoting::kRead, ends);
    const Read whole = ReadText(layout, text);
    ASSERT_EQ(whole.records.size(), 3u);
    for (std::size_t i = 0; i <= text.size(); ++i) {
      EXPECT_EQ(ReadText(layout, text, {i}), whole) << "cut at " << i;
      for (std::size_t j = i; j <= text.size(); ++j)
        ASSERT_EQ(ReadText(layout, text, {i, j}), whole) << "cut at " << i << " and " << j;
    }
  }
}

TEST(CsvReaderTest, CodePage936TrailBytesNeverSeparate) {
  // 0x7C (a bar) is the trail byte of the character A97C: with a bar as the
  // separator, only a bar that is no trail byte separates.
  CsvLayout layout = Layout('|', Quoting::kData);
  layout.leadBytes = true;
  const std::string text = "\xa9\x7c|x\r\n";
  for (std::size_t i = 0; i <= text.size(); ++i)
    EXPECT_EQ(ReadText(layout, text, {i}).records, (Records{{"\xa9\x7c", "x"}})) << i;
}

TEST(CsvReaderTest, NamesPlacesByLineAndCharacter) {
  // Characters of UTF-8 are counted as characters; line breaks inside
  // quotes count as lines.
  CsvLayout layout = Layout(',', Quoting::kRead, LineEnds::kLf);
  layout.utf8 = true;
  const Read got = ReadText(layout, "\xe6\xb5\x8b\xe8\xaf\x95,\"a\nb\"c\n\xe6\xb5\x8b\rx\n");
  EXPECT_EQ(got.events, (std::vector<std::string>{"break@1:6", "after-quote@2:3", "cr@3:2"}));
}

}  // namespace
}  // namespace retaillink::prepare
