// ReadTextLines on any text file, read from memory: any separator, column
// count, column buffer and header flag, and a file that may shrink while it
// is read. The lines and columns are exactly those of a plain byte-by-byte
// reading of the rules; the splitter fed in chunks of any size gives the
// same lines; messages are pumped every 500 lines. ParseFixedPoint of every
// column, and of the whole text, is what the digit rules give.
//
// Input: separator, column count, column buffer, header flag, chunk seed,
// shrink (2 bytes: 0 keeps the file whole), then the text.
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "import/fixed_point.hpp"
#include "import/text_reader.hpp"

using namespace retaillink;
using namespace retaillink::fuzzing;

namespace {

using Line = std::vector<std::string>;

// A text file in memory whose length is taken before it shrinks.
class MemoryText final : public platform::InputFile {
 public:
  MemoryText(std::span<const std::uint8_t> bytes, std::size_t keeps)
      : bytes_(bytes.first(std::min(keeps, bytes.size()))), length_(bytes.size()) {}
  bool Size(std::uint64_t& size) override {
    size = length_;
    return true;
  }
  bool Read(std::span<std::uint8_t> into, std::size_t& got) override {
    got = std::min(into.size(), bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), got, into.begin());
    position_ += got;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t length_;
  std::size_t position_ = 0;
};

// The rules, byte by byte.
std::vector<Line> PlainReading(std::span<const std::uint8_t> text, const import::TextLayout& layout,
                               std::uint64_t& lineCount) {
  std::vector<Line> lines;
  Line columns(layout.columnCount);
  std::vector<bool> ended(layout.columnCount, false);
  std::size_t column = 0;
  bool skipLineFeed = false;
  lineCount = 0;
  for (const std::uint8_t b : text) {
    if (skipLineFeed) {
      skipLineFeed = false;
      if (b == 0x0A) continue;
    }
    if (b == 0x0D) {
      ++lineCount;
      for (std::string& c : columns) {
        while (!c.empty() && c.back() == ' ') c.pop_back();
      }
      if (!(lineCount == 1 && layout.header)) lines.push_back(columns);
      columns.assign(layout.columnCount, std::string());
      ended.assign(layout.columnCount, false);
      column = 0;
      skipLineFeed = true;
    } else if (b == layout.separator) {
      ++column;
    } else if (column >= layout.columnCount) {
    } else if (b == 0) {
      ended[column] = true;
    } else if (!ended[column] && columns[column].size() + 1 < layout.columnBuffer) {
      columns[column].push_back(static_cast<char>(b));
    }
  }
  return lines;
}

// Hundredths by the rules, on strings: the text ends at a zero byte and
// loses its trailing blanks; the dots go, the last one's position plus two
// is the length converted, cut or padded with zeros (two zeros without a
// dot); then white space, a sign and digits, saturated at 32 bits.
std::int32_t PlainFixedPoint(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string digits;
  for (const char c : text) {
    if (c != '.') digits.push_back(c);
  }
  const std::size_t dot = text.rfind('.');
  const std::size_t length = dot == std::string_view::npos ? digits.size() + 2 : dot + 2;
  digits.resize(length, '0');
  std::size_t i = 0;
  while (i < digits.size() && (digits[i] == ' ' || (digits[i] >= '\t' && digits[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
  long long magnitude = 0;
  for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
    magnitude = std::min<long long>(magnitude * 10 + (digits[i] - '0'), 1LL << 32);
  }
  const long long value = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Each line handed on, as strings; the views end with a zero byte.
import::LineHandler Collect(std::vector<Line>& lines, const import::TextLayout& layout){return [
  &lines, &layout
](import::TextColumns columns){FUZZ_CHECK(columns.size() == layout.columnCount);
Line line;
for (const std::string_view c : columns) {
  FUZZ_CHECK(c.data()[c.size()] == '\0');
  FUZZ_CHECK(c.size() < layout.columnBuffer);
  line.emplace_back(c);
}
lines.push_back(std::move(line));
return true;
};  // namespace
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  import::TextLayout layout;
  layout.separator = in.Byte();
  layout.columnCount = 1 + in.Byte() % import::kMaxColumns;
  layout.columnBuffer = 2 + in.Byte() % (import::kMaxColumnBuffer - 1);
  layout.header = in.Byte() & 1;
  std::uint32_t seed = in.Byte() | 1u;
  const std::size_t shrink = in.U16();
  const auto text = in.Rest();

  // A file that shrinks is read up to the chunk that comes up short.
  const bool shrinks = shrink != 0 && shrink < text.size();
  const std::size_t whole =
      shrinks ? shrink / import::kTextChunk * import::kTextChunk : text.size();
  std::uint64_t expectedCount = 0;
  const std::vector<Line> expected = PlainReading(text.first(whole), layout, expectedCount);

  std::vector<Line> lines;
  const import::LineHandler onLine = Collect(lines, layout);
  NullPump pump;
  MemoryText file(text, shrinks ? shrink : text.size());
  const import::ReadOutcome outcome = import::ReadTextLines(file, pump, layout, onLine);
  FUZZ_CHECK(outcome.status ==
             (shrinks ? import::ReadStatus::kReadError : import::ReadStatus::kComplete));
  FUZZ_CHECK(outcome.lines == expectedCount);
  FUZZ_CHECK(lines == expected);
  FUZZ_CHECK(pump.pumps == expectedCount / import::kPumpEveryLines);
  for (const Line& line : expected) {
    for (const std::string& column : line) {
      FUZZ_CHECK(import::ParseFixedPoint(column) == PlainFixedPoint(column));
    }
  }
  const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
  FUZZ_CHECK(import::ParseFixedPoint(all) == PlainFixedPoint(all));

  // The same bytes in chunks of any size.
  if (!shrinks) {
    std::vector<Line> fed;
    const import::LineHandler onFed = Collect(fed, layout);
    NullPump fedPump;
    import::TextLineSplitter splitter(layout, fedPump, onFed);
    std::size_t at = 0;
    while (at < text.size()) {
      seed = seed * 1103515245u + 12345u;
      const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + (seed >> 16) % 300);
      FUZZ_CHECK(splitter.Feed(text.subspan(at, n)));
      at += n;
    }
    FUZZ_CHECK(splitter.Lines() == expectedCount);
    FUZZ_CHECK(fed == expected);
  }
  return 0;
}
