#include "import/text_reader.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace retaillink::import {

TextLineSplitter::TextLineSplitter(const TextLayout& layout, platform::MessagePump& pump,
                                   const LineHandler& onLine)
    : layout_(layout), pump_(pump), onLine_(onLine) {
  if (layout.columnCount < 1 || layout.columnCount > kMaxColumns)
    throw std::invalid_argument("column count out of range");
  if (layout.columnBuffer < 2 || layout.columnBuffer > kMaxColumnBuffer)
    throw std::invalid_argument("column buffer out of range");
  stops_[kCarriageReturn] = stops_[layout.separator] = stops_[0] = true;
}

bool TextLineSplitter::EndLine() {
  ++lines_;
  if (lines_ % kPumpEveryLines == 0) pump_.PumpMessages();
  const std::size_t n = layout_.columnCount;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t length = length_[c];
    while (length > 0 && text_[c][length - 1] == static_cast<char>(kBlank)) --length;
    text_[c][length] = '\0';
    views_[c] = std::string_view(text_[c].data(), length);
  }
  bool goOn = true;
  if (!(lines_ == 1 && layout_.header)) goOn = onLine_(TextColumns(views_.data(), n));
  column_ = 0;
  std::fill_n(length_.begin(), n, 0);
  std::fill_n(ended_.begin(), n, false);
  return goOn;
}

bool TextLineSplitter::Feed(std::span<const std::uint8_t> chunk) {
  const std::uint8_t* const bytes = chunk.data();
  const std::size_t size = chunk.size();
  std::size_t i = 0;
  if (skipLineFeed_ && size > 0) {
    skipLineFeed_ = false;
    if (bytes[0] == kLineFeed) i = 1;
  }
  const std::uint8_t separator = layout_.separator;
  const std::size_t columnCount = layout_.columnCount;
  while (i < size) {
    if (column_ >= columnCount) {
      // Past the last kept column only the line's end matters.
      const void* cr = std::memchr(bytes + i, kCarriageReturn, size - i);
      if (cr == nullptr) return true;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - bytes);
    } else {
      // A run of ordinary bytes goes to the column at once, as far as it
      // has room; the bytes beyond are dropped.
      std::size_t end = i;
      while (end < size && !stops_[bytes[end]]) ++end;
      if (!ended_[column_]) {
        std::size_t& length = length_[column_];
        const std::size_t room = layout_.columnBuffer - 1 - length;
        const std::size_t n = std::min(room, end - i);
        std::copy_n(bytes + i, n, text_[column_].begin() + static_cast<std::ptrdiff_t>(length));
        length += n;
      }
      i = end;
      if (i == size) return true;
    }
    const std::uint8_t b = bytes[i++];
    if (b == kCarriageReturn) {
      if (!EndLine()) return false;
      if (i < size) {
        if (bytes[i] == kLineFeed) ++i;
      } else {
        skipLineFeed_ = true;
      }
    } else if (b == separator) {
      ++column_;  // stops at the column count: all later bytes are dropped alike
    } else {
      ended_[column_] = true;  // a zero byte ends the column's text
    }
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
    if (!splitter.Feed(into)) return {splitter.Lines(), ReadStatus::kWriteError};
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
