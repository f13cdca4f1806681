// Reading a host text file into lines and columns.
//
// A line ends at a carriage return; the byte after it is skipped only when it
// is a line feed (also when the carriage return is the last byte of a chunk).
// A line is split into columns at every separator byte; bytes after the
// column count's last separator are dropped. Each column is held in a buffer
// of a fixed size, so it carries at most that size less one byte of text: the
// bytes beyond are dropped. A zero byte ends its column's text. At the line's
// end trailing blanks (0x20) are removed from every column. Bytes after the
// file's last carriage return form no line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/seams/file_system.hpp"
#include "platform/seams/import_concurrency.hpp"
#include "platform/seams/message_pump.hpp"

namespace retaillink::import {

// Bytes read at a time: the pieces a text file is read ahead in.
inline constexpr std::size_t kTextChunk = platform::kReadAheadPiece;
inline constexpr std::uint64_t kPumpEveryLines = 500;  // messages pumped every 500 lines
inline constexpr std::size_t kMaxColumns = 15;
inline constexpr std::size_t kColumnBuffer = 64;       // base data, bill, K8/T4 goods
inline constexpr std::size_t kGoodsColumnBuffer = 72;  // goods import
inline constexpr std::size_t kMaxColumnBuffer = kGoodsColumnBuffer;

inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kBlank = 0x20;

struct TextLayout {
  std::uint8_t separator = ',';
  std::size_t columnCount = 12;              // 1 to kMaxColumns
  std::size_t columnBuffer = kColumnBuffer;  // 2 to kMaxColumnBuffer
  bool header = false;                       // the first line is a header and is dropped
};

// The separator argument of an import: its first byte; the rest is not read.
// A null pointer reads as the empty text, whose first byte is 0.
inline std::uint8_t SeparatorByte(const char* separator) {
  return separator ? static_cast<std::uint8_t>(separator[0]) : 0;
}

// The header argument of an import: greater than 0 means a header line.
inline bool HasHeader(std::int32_t header) { return header > 0; }

// The columns of one line, column 1 first, trimmed. Each view is followed by
// a zero byte in the reader's buffer, so data() is a zero-terminated text.
// The views stay valid only while the handler runs.
using TextColumns = std::span<const std::string_view>;

// Called for every line that is not the dropped header. Returns false when
// a device file could not be written: the reading then stops at once.
using LineHandler = std::function<bool(TextColumns)>;

enum class ReadStatus { kComplete, kReadError, kWriteError };

struct ReadOutcome {
  std::uint64_t lines = 0;  // lines ended by a carriage return, the header included
  ReadStatus status = ReadStatus::kComplete;
};

// Splits bytes into lines as they arrive, chunk after chunk. No allocation.
//
// A line that lies whole within one chunk is split where it stands: its
// columns are views into the chunk, each ended by a zero byte written over
// the byte after it (a separator, the carriage return, a trailing blank or
// a byte beyond the column's buffer). Only a line that runs over the end of
// a chunk is gathered in the column buffers.
class TextLineSplitter {
 public:
  // Throws std::invalid_argument for a column count or buffer out of range.
  TextLineSplitter(const TextLayout& layout, platform::MessagePump& pump,
                   const LineHandler& onLine);

  // Walks the bytes of one chunk of any size; they are copied first, so the
  // caller's bytes stay as they are. false: the handler reported a write
  // error and the rest of the chunk was not walked.
  bool Feed(std::span<const std::uint8_t> chunk);

  // The same for a chunk the splitter may write into: the bytes of lines
  // split in place are overwritten as above.
  bool FeedInPlace(std::span<std::uint8_t> chunk);

  std::uint64_t Lines() const { return lines_; }

 private:
  // Where one chunk's walk stands after a line was handled: the position
  // after it, and whether the handler wants the walk to go on.
  struct Step {
    std::size_t next;
    bool goOn;
  };

  bool HandOn(std::size_t columns);
  bool EndGatheredLine();
  // The gathered line from position i of the chunk up to its end, or to
  // and with its carriage return. Sets lineEnded when the line ended.
  Step Gather(const std::uint8_t* bytes, std::size_t i, std::size_t size, bool& lineEnded);
  // The line from position i, split in place; lineEnded is false when it
  // runs over the end of the chunk (nothing is handed on then).
  Step SplitInPlace(std::uint8_t* bytes, std::size_t i, std::size_t size, bool& lineEnded);
  // After a carriage return at position cr: where the next line begins.
  std::size_t AfterLineEnd(const std::uint8_t* bytes, std::size_t cr, std::size_t size);

  TextLayout layout_;
  platform::MessagePump& pump_;
  const LineHandler& onLine_;
  std::uint64_t lines_ = 0;
  std::uint64_t untilPump_ = kPumpEveryLines;  // lines until the next pump
  bool gathering_ = false;                     // a line began in an earlier chunk
  std::size_t column_ = 0;                     // 0-based; saturates at the column count
  bool skipLineFeed_ = false;                  // a carriage return ended the last chunk
  std::array<std::array<char, kMaxColumnBuffer>, kMaxColumns> text_{};
  std::array<std::size_t, kMaxColumns> length_{};
  std::array<bool, kMaxColumns> ended_{};  // a zero byte ended the column's text
  std::array<std::string_view, kMaxColumns> views_{};
  std::size_t emptyFrom_ = 0;                    // views_ from here on are empty texts
  std::array<bool, 256> stops_{};                // the bytes that end a run of column text
  std::array<std::uint8_t, kTextChunk> copy_{};  // Feed's copy of the caller's bytes
};

// Reads the opened text file whole (its full length, in chunks of 4096
// bytes), pumping messages every 500 lines. A failed read, or one that
// returns fewer bytes than the length promised, is a read error.
ReadOutcome ReadTextLines(platform::InputFile& textFile, platform::MessagePump& pump,
                          const TextLayout& layout, const LineHandler& onLine);

// Removes trailing blanks from a zero-terminated text in place (the text ends
// at its first zero byte or at the span's end), overwriting them with zeros.
// Returns the text's new length.
std::size_t TrimTrailingBlanks(std::span<char> text);

// The same rule for a view: the view without its trailing blanks.
std::string_view WithoutTrailingBlanks(std::string_view text);

}  // namespace retaillink::import
