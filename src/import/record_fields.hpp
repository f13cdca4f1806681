// The fields of device file records, written and read back.
//
// Writing: texts are copied byte for byte; a text is either stored as it is,
// with a length byte that counts its bytes (the block files), or followed by
// a zero byte, with a length byte that counts the zero too and is 0 for an
// empty text, which is then not stored at all (the goods files).
//
// Reading: every read is checked against the end of the bytes it is given.
// A reader that finds bytes that do not read as its format stops there and
// says where: Malformed, with the offset of the first byte of the record,
// index entry or block that does not read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bytes/big_endian.hpp"

namespace retaillink::import {

// Every multi-byte integer of a device file is big-endian.
using bytes::LoadBigEndian16;
using bytes::LoadBigEndian32;
using bytes::StoreBigEndian16;
using bytes::StoreBigEndian32;

// Texts are handled as bytes: a column's text reaches the device unchanged.
inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---- Writing ----------------------------------------------------------------

// The byte that joins two texts in one field.
inline constexpr std::uint8_t kTab = 0x09;

// A field limit: the first `limit` bytes of the (already trimmed) column.
inline std::string_view CutToLimit(std::string_view text, std::size_t limit) {
  return text.substr(0, limit);
}
inline std::span<const std::uint8_t> CutToLimit(std::span<const std::uint8_t> text,
                                                std::size_t limit) {
  return text.first(std::min(text.size(), limit));
}

// Whether two texts hold the same bytes. Texts here are short (a key, a
// group, a lot code), so they are compared eight bytes at a time in line,
// without a call.
inline bool SameBytes(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t u, v;
    std::memcpy(&u, x + i, 8);
    std::memcpy(&v, y + i, 8);
    if (u != v) return false;
  }
  for (; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}
inline bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}
inline bool SameText(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

// The length byte of a text stored as it is. Texts are cut to their limits
// first, so the length fits.
inline std::uint8_t LengthByte(std::string_view text) {
  return static_cast<std::uint8_t>(text.size());
}

// The length byte of a text stored with its zero byte: the length + 1, or 0
// for an empty text.
inline std::uint8_t TerminatedLengthByte(std::string_view text) {
  return text.empty() ? 0 : static_cast<std::uint8_t>(text.size() + 1);
}

// Copies a text into the record at `at`; returns the position after it.
// Record buffers are sized for every record within the field limits, which
// each builder checks with a static_assert.
inline std::size_t PutText(std::span<std::uint8_t> record, std::size_t at, std::string_view text) {
  const std::span<std::uint8_t> room = record.subspan(at, text.size());
  // One block copy: the bytes are chars on one side and bytes on the other.
  if (!text.empty()) std::memcpy(room.data(), text.data(), text.size());
  return at + text.size();
}

// A text followed by its zero byte, when it is not empty; nothing otherwise.
inline std::size_t PutTerminatedText(std::span<std::uint8_t> record, std::size_t at,
                                     std::string_view text) {
  if (text.empty()) return at;
  at = PutText(record, at, text);
  record[at] = 0;
  return at + 1;
}

// ---- Reading ----------------------------------------------------------------

using ByteView = std::span<const std::uint8_t>;

// Whether `bytes` hold n bytes from `at`.
inline bool Holds(ByteView bytes, std::uint64_t at, std::uint64_t n) {
  return at <= bytes.size() && n <= bytes.size() - at;
}

// n bytes from `at`; only the bytes that are there (none past the end).
inline ByteView BytesAt(ByteView bytes, std::uint64_t at, std::uint64_t n) {
  if (at >= bytes.size()) return {};
  const auto from = static_cast<std::size_t>(at);
  return bytes.subspan(from,
                       static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes.size() - from)));
}

// The byte at `at`, or 0 past the end.
inline std::uint8_t ByteAt(ByteView bytes, std::uint64_t at) {
  return at < bytes.size() ? bytes[static_cast<std::size_t>(at)] : 0;
}

// Big-endian integers at `at`, or 0 when the bytes do not hold them.
inline std::uint16_t BigEndian16At(ByteView bytes, std::uint64_t at) {
  if (!Holds(bytes, at, 2)) return 0;
  return LoadBigEndian16(bytes.subspan(static_cast<std::size_t>(at)).first<2>());
}

inline std::uint32_t BigEndian32At(ByteView bytes, std::uint64_t at) {
  if (!Holds(bytes, at, 4)) return 0;
  return LoadBigEndian32(bytes.subspan(static_cast<std::size_t>(at)).first<4>());
}

// Amounts in hundredths, stored in two's complement.
inline std::int32_t SignedBigEndian32At(ByteView bytes, std::uint64_t at) {
  return static_cast<std::int32_t>(BigEndian32At(bytes, at));
}

// The bytes before the first byte `mark`, and those after it (empty when
// there is none): a joined text split where it was joined.
struct SplitText {
  ByteView before;
  ByteView after;
};

inline SplitText SplitAtFirst(ByteView text, std::uint8_t mark) {
  const auto at = std::find(text.begin(), text.end(), mark);
  if (at == text.end()) return {text, {}};
  const auto n = static_cast<std::size_t>(at - text.begin());
  return {text.first(n), text.subspan(n + 1)};
}

// Walks the texts of a record one after the other.
class TextCursor {
 public:
  TextCursor(ByteView record, std::size_t at) : record_(record), at_(at) {}

  // A text stored with its zero byte, whose length byte is n (0: absent).
  // The zero byte itself is not looked at.
  ByteView Terminated(std::size_t n) {
    if (n == 0) return {};
    const ByteView text = BytesAt(record_, at_, n - 1);
    at_ += n;
    return text;
  }
  // A text stored as it is, n bytes.
  ByteView Plain(std::size_t n) {
    const ByteView text = BytesAt(record_, at_, n);
    at_ += n;
    return text;
  }

 private:
  ByteView record_;
  std::uint64_t at_;
};

// What stopped a reader.
enum class Defect {
  kNoRecord,       // paged layout: no record of the format can start here
  kNoBlock,        // block layout: no block header (signature) here
  kBlockPastEnd,   // the block's sizes do not fit it into the file
  kIndexPastEnd,   // the block's index runs past the end of the file
  kRecordPastEnd,  // a record's data run past the end of its block
};

// Where a device file stops reading as its format.
struct Malformed {
  Defect defect = Defect::kNoRecord;
  std::uint64_t offset = 0;  // first byte of the record, index entry or block
  std::uint64_t block = 0;   // the block it lies in (block layout)
};

// The records (or blocks) of a device file, in file order, up to the first
// defect, if any.
// The records' texts point into the bytes read, which must outlive them:
// each reader refuses a temporary vector (= delete) for that reason.
template <class Record>
struct FileReading {
  std::vector<Record> records;
  std::optional<Malformed> malformed;

  bool WellFormed() const { return !malformed.has_value(); }
};

}  // namespace retaillink::import
