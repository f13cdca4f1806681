#include "import/text_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "bytes/byte_words.hpp"

#if defined(__SSE2__) && !defined(RETAILLINK_WORD_PATHS)
#include <emmintrin.h>
#endif

namespace retaillink::import {
namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// The text of a column that the line does not have.
constexpr char kNoText[1] = {};
// An empty column whose text is still a zero-terminated string.
constexpr std::string_view kEmptyColumn(kNoText);

// The stops of a line, the bytes that end a run of column text, are found a
// block of bytes at a time: a mask with one mark for each stop in the block.
#if defined(__SSE2__) && !defined(RETAILLINK_WORD_PATHS)
// Sixteen bytes at a time: one bit of the mask for each byte.
using StopMask = std::uint32_t;
constexpr std::size_t kStopBlock = 16;
std::size_t StopIndex(StopMask stops) { return static_cast<std::size_t>(std::countr_zero(stops)); }
StopMask StopBit(std::size_t k) { return StopMask{1} << k; }

class StopFinder {
 public:
  explicit StopFinder(std::uint8_t separator)
      : returns_(_mm_set1_epi8(static_cast<char>(kCarriageReturn))),
        separators_(_mm_set1_epi8(static_cast<char>(separator))) {}
  StopMask operator()(const std::uint8_t* p) const {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, returns_), _mm_cmpeq_epi8(block, separators_)),
        _mm_cmpeq_epi8(block, _mm_setzero_si128()));
    return static_cast<StopMask>(_mm_movemask_epi8(stops));
  }

 private:
  __m128i returns_;
  __m128i separators_;
};
#else
// Eight bytes at a time in a 64-bit word: the high bit of each byte.
using StopMask = std::uint64_t;
constexpr std::size_t kStopBlock = 8;
std::size_t StopIndex(StopMask stops) {
  return static_cast<std::size_t>(std::countr_zero(stops)) / 8;
}
StopMask StopBit(std::size_t k) { return StopMask{0x80} << (8 * k); }

class StopFinder {
 public:
  explicit StopFinder(std::uint8_t separator)
      : returns_(bytes::Splat(kCarriageReturn)), separators_(bytes::Splat(separator)) {}
  StopMask operator()(const std::uint8_t* p) const {
    const bytes::Word word = bytes::LoadWord(p);
    return bytes::ZeroBytes(word ^ returns_) | bytes::ZeroBytes(word ^ separators_) |
           bytes::ZeroBytes(word);
  }

 private:
  bytes::Word returns_;
  bytes::Word separators_;
};
#endif

}  // namespace

TextLineSplitter::TextLineSplitter(const TextLayout& layout, platform::MessagePump& pump,
                                   const LineHandler& onLine)
    : layout_(layout), pump_(pump), onLine_(onLine) {
  if (layout.columnCount < 1 || layout.columnCount > kMaxColumns)
    throw std::invalid_argument("column count out of range");
  if (layout.columnBuffer < 2 || layout.columnBuffer > kMaxColumnBuffer)
    throw std::invalid_argument("column buffer out of range");
  stops_[kCarriageReturn] = stops_[layout.separator] = stops_[0] = true;
  views_.fill(kEmptyColumn);
}

bool TextLineSplitter::HandOn(std::size_t columns) {
  ++lines_;
  // Counted down rather than divided: a 64-bit division is a call on
  // 32-bit processors.
  if (--untilPump_ == 0) {
    untilPump_ = kPumpEveryLines;
    pump_.PumpMessages();
  }
  if (lines_ == 1 && layout_.header) return true;
  return onLine_(TextColumns(views_.data(), columns));
}

bool TextLineSplitter::EndGatheredLine() {
  const std::size_t n = layout_.columnCount;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t length = length_[c];
    while (length > 0 && text_[c][length - 1] == static_cast<char>(kBlank)) --length;
    text_[c][length] = '\0';
    views_[c] = std::string_view(text_[c].data(), length);
  }
  emptyFrom_ = n;
  const bool goOn = HandOn(n);
  column_ = 0;
  std::fill_n(length_.begin(), n, 0);
  std::fill_n(ended_.begin(), n, false);
  return goOn;
}

std::size_t TextLineSplitter::AfterLineEnd(const std::uint8_t* bytes, std::size_t cr,
                                           std::size_t size) {
  std::size_t next = cr + 1;
  if (next == size) {
    skipLineFeed_ = true;
  } else if (bytes[next] == kLineFeed) {
    ++next;
  }
  return next;
}

TextLineSplitter::Step TextLineSplitter::Gather(const std::uint8_t* bytes, std::size_t i,
                                                std::size_t size, bool& lineEnded) {
  const std::uint8_t separator = layout_.separator;
  const std::size_t columnCount = layout_.columnCount;
  while (i < size) {
    if (column_ >= columnCount) {
      // Past the last kept column only the line's end matters.
      const void* cr = std::memchr(bytes + i, kCarriageReturn, size - i);
      if (cr == nullptr) return {size, true};
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - bytes);
    } else {
      // A run of ordinary bytes goes to the column at once, as far as it
      // has room; the bytes beyond are dropped.
      std::size_t end = i;
      while (end < size && !stops_[bytes[end]]) ++end;
      if (!ended_[column_]) {
        std::size_t& length = length_[column_];
        const std::size_t n = std::min(layout_.columnBuffer - 1 - length, end - i);
        if (n > 0) std::memcpy(text_[column_].data() + length, bytes + i, n);
        length += n;
      }
      i = end;
      if (i == size) return {size, true};
    }
    const std::uint8_t b = bytes[i];
    if (b == kCarriageReturn) {
      lineEnded = true;
      const bool goOn = EndGatheredLine();
      return {AfterLineEnd(bytes, i, size), goOn};
    }
    if (b == separator) {
      ++column_;  // stops at the column count: all later bytes are dropped alike
    } else {
      ended_[column_] = true;  // a zero byte ends the column's text
    }
    ++i;
  }
  return {size, true};
}

TextLineSplitter::Step TextLineSplitter::SplitInPlace(std::uint8_t* bytes, std::size_t i,
                                                      std::size_t size, bool& lineEnded) {
  const std::uint8_t separator = layout_.separator;
  const std::size_t columnCount = layout_.columnCount;
  std::array<std::size_t, kMaxColumns> begins;  // of each column present
  std::array<std::size_t, kMaxColumns> ends;    // of its text
  std::size_t columns = 0;                      // present so far
  std::size_t zero = kNotFound;                 // the first zero byte of the column
  begins[0] = i;
  std::size_t lineEnd = kNotFound;
  const StopFinder Stops(separator);
  // The bytes that are a carriage return, the separator or zero, a block of
  // bytes at a time; each block's stops are taken in order.
  for (std::size_t block = i; lineEnd == kNotFound; block += kStopBlock) {
    if (block >= size) return {i, true};  // the line goes on in the next chunk
    StopMask stops = 0;
    if (block + kStopBlock <= size) {
      stops = Stops(bytes + block);
    } else {
      for (std::size_t k = 0; block + k < size; ++k)
        if (stops_[bytes[block + k]]) stops |= StopBit(k);
    }
    while (stops != 0) {
      const std::size_t stop = block + StopIndex(stops);
      stops &= stops - 1;
      const std::uint8_t b = bytes[stop];
      if (b != kCarriageReturn && b != separator) {
        if (zero == kNotFound) zero = stop;  // a zero byte ends the column's text
        continue;
      }
      ends[columns] = std::min(zero, stop);
      ++columns;
      if (b == kCarriageReturn) {
        lineEnd = stop;
      } else if (columns == columnCount) {
        // Bytes after the last kept column are dropped up to the line's end.
        const void* cr = std::memchr(bytes + stop + 1, kCarriageReturn, size - stop - 1);
        if (cr == nullptr) return {i, true};
        lineEnd = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - bytes);
      } else {
        begins[columns] = stop + 1;
        zero = kNotFound;
        continue;
      }
      break;
    }
  }

  // Each column: at most its buffer's room, without trailing blanks, ended
  // by a zero written over the byte after it, which is no longer needed.
  const std::size_t room = layout_.columnBuffer - 1;
  for (std::size_t c = 0; c < columns; ++c) {
    std::uint8_t* const text = bytes + begins[c];
    std::size_t length = std::min(ends[c] - begins[c], room);
    while (length > 0 && text[length - 1] == kBlank) --length;
    text[length] = 0;
    views_[c] = std::string_view(reinterpret_cast<const char*>(text), length);
  }
  // The columns the line does not have; those past the ones cleared before
  // are empty still.
  for (std::size_t c = columns; c < emptyFrom_; ++c) views_[c] = kEmptyColumn;
  emptyFrom_ = columns;
  lineEnded = true;
  const bool goOn = HandOn(columnCount);
  return {AfterLineEnd(bytes, lineEnd, size), goOn};
}

bool TextLineSplitter::FeedInPlace(std::span<std::uint8_t> chunk) {
  std::uint8_t* const bytes = chunk.data();
  const std::size_t size = chunk.size();
  std::size_t i = 0;
  if (skipLineFeed_ && size > 0) {
    skipLineFeed_ = false;
    if (bytes[0] == kLineFeed) i = 1;
  }
  while (i < size) {
    bool ended = false;
    Step step{size, true};
    if (!gathering_) step = SplitInPlace(bytes, i, size, ended);
    if (!ended) {
      // A line that runs over the chunk's end is gathered in the column
      // buffers until its carriage return arrives.
      step = Gather(bytes, i, size, ended);
      gathering_ = !ended;
    }
    if (!step.goOn) return false;
    i = step.next;
  }
  return true;
}

bool TextLineSplitter::Feed(std::span<const std::uint8_t> chunk) {
  while (!chunk.empty()) {
    const std::size_t n = std::min(chunk.size(), copy_.size());
    std::memcpy(copy_.data(), chunk.data(), n);
    if (!FeedInPlace(std::span(copy_).first(n))) return false;
    chunk = chunk.subspan(n);
  }
  return true;
}

ReadOutcome ReadTextLines(platform::InputFile& textFile, platform::MessagePump& pump,
                          const TextLayout& layout, const LineHandler& onLine) {
  TextLineSplitter splitter(layout, pump, onLine);
  std::uint64_t remaining = 0;
  if (!textFile.Size(remaining)) return {0, ReadStatus::kReadError};
  std::array<std::uint8_t, kTextChunk> chunk;
  while (remaining > 0) {
    const std::size_t c = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kTextChunk));
    const std::span<std::uint8_t> into = std::span(chunk).first(c);
    std::size_t got = 0;
    // A short read means the file shrank since its length was taken.
    if (!textFile.Read(into, got) || got != c) return {splitter.Lines(), ReadStatus::kReadError};
    if (!splitter.FeedInPlace(into)) return {splitter.Lines(), ReadStatus::kWriteError};
    remaining -= c;
  }
  return {splitter.Lines(), ReadStatus::kComplete};
}

std::size_t TrimTrailingBlanks(std::span<char> text) {
  std::size_t length = 0;
  while (length < text.size() && text[length] != '\0') ++length;
  while (length > 0 && text[length - 1] == static_cast<char>(kBlank)) text[--length] = '\0';
  return length;
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(static_cast<char>(kBlank));
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace retaillink::import
