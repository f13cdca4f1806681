// Record exchange: the device's transaction and query records decoded into
// host texts, and the host's goods and lot answers encoded in the device's
// layout. Pure functions over the caller's buffers: no I/O, no state, no
// heap.
//
// Record spans: each decoder reads only bytes that the record's header and
// lengths say it holds (its header, and of each text the bytes the decoder
// may use), never more than the extent given below for its record kind, so
// a caller's buffer may end right after the record; a record byte beyond
// the span it is given reads as 0 (so a text that runs past the span ends
// there).
// Text spans: each decoder writes at most the text size given below; a
// smaller span receives the text cut at its end. Nothing after the text is
// touched and no terminating zero is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace retaillink::records {

// Every field of a host text is followed by this byte.
inline constexpr std::uint8_t kFieldSeparator = 0x01;

inline constexpr std::size_t kHeadSize = 4;
using HeadBytes = std::span<std::uint8_t, kHeadSize>;

// The most text bytes each decoder writes.
inline constexpr std::size_t kTransactionTextSize = 324;  // AnalyseData2
inline constexpr std::size_t kK8TextSize = 581;           // AnalyseDataK8
inline constexpr std::size_t kModel525TextSize = 220;     // AnalyseData525
inline constexpr std::size_t kQueryTextSize = 204;        // AnalyseQueryData

// Where the body of a transaction or K8 record starts: after the kind byte
// at 2 and two bytes not examined for layout 0, after the kind byte at 3
// otherwise.
constexpr std::size_t BodyStart(std::int32_t layout) { return layout == 0 ? 5 : 4; }

// The most record bytes each decoder reads, counted from buffer byte 0.
// A transaction record: its 23-byte header, texts 1 to 4 at their longest
// (63, 63, 63, 31) and the 40 bytes of text 5 that are used.
constexpr std::size_t TransactionRecordExtent(std::int32_t layout) {
  return BodyStart(layout) + 283;
}
// A K8 record: its 28-byte header, texts 1 to 6 of 63, text 7 skipped by its
// whole length (up to 255) and the 63 bytes of text 8 that are used.
constexpr std::size_t K8RecordExtent(std::int32_t layout) { return BodyStart(layout) + 724; }
// A 525 record: the text area scan ends before byte 260; the tail text
// starts at most at byte 261 and takes at most 63 bytes.
inline constexpr std::size_t kModel525RecordExtent = 324;
// A query record: kind 4 places its texts furthest, at byte 17 after two
// texts that may be skipped by 255 bytes each, then 32 bytes of text 3.
inline constexpr std::size_t kQueryRecordExtent = 559;

// Transaction record -> eleven fields, the four-byte head 0xFD 0xFA kind
// 0x01. `length` is not used. Returns the number of text bytes written.
std::size_t AnalyseData2(std::span<const std::uint8_t> record, std::int32_t length,
                         std::int32_t layout, HeadBytes head, std::span<std::uint8_t> text);

// K8 (and T4) transaction record -> fifteen fields and the same head.
// `length` is not used. Returns the number of text bytes written.
std::size_t AnalyseDataK8(std::span<const std::uint8_t> record, std::int32_t length,
                          std::int32_t layout, HeadBytes head, std::span<std::uint8_t> text);

// 525 transaction record -> eight fields. `length` (as the listener
// returned it) bounds the tail text; `spare` is not used. Returns the
// number of text bytes written.
std::size_t AnalyseData525(std::span<const std::uint8_t> record, std::int32_t length,
                           std::int32_t spare, std::span<std::uint8_t> text);

// Query record -> ten fields; head receives record bytes 0, 1, 2 and 4.
// The text starts with four zero bytes before anything else is decided.
// Returns the number of text bytes written for a recognised kind, nothing
// for an unrecognised one (the head is filled and the text holds the four
// zero bytes). `length` is not used.
std::optional<std::size_t> AnalyseQueryData(std::span<const std::uint8_t> record,
                                            std::int32_t length, HeadBytes head,
                                            std::span<std::uint8_t> text);

// What AnalyseQueryData gives the host, with its meaning in words.
enum QueryResult : int {
  kQueryDecoded = 4,
  kQueryNotRecognised = -2,
};
struct QueryResultWords {
  QueryResult code;
  std::string_view words;
};
inline constexpr std::array<QueryResultWords, 2> kQueryResults{{
    {kQueryDecoded, "the query kind is recognised: the text holds its ten fields"},
    {kQueryNotRecognised,
     "the query kind is not recognised: the text holds just its four "
     "zero bytes"},
}};

constexpr QueryResult QueryResultOf(const std::optional<std::size_t>& decoded) {
  return decoded ? kQueryDecoded : kQueryNotRecognised;
}

constexpr std::string_view Meaning(QueryResult code) {
  for (const QueryResultWords& row : kQueryResults) {
    if (row.code == code) return row.words;
  }
  return "a result this function does not give";
}

// Decimal text to hundredths, exactly: leading white space, a sign, digits
// with at most one point, an optional exponent; the value is truncated
// toward zero and clamped to the signed 64-bit range. Text without such a
// prefix (empty, hexadecimal, inf, nan, words) gives 0.
std::int64_t DecimalToHundredths(std::string_view text);

// Goods answer: 14 head bytes, then the name block (text1 0x20 0x07 text2
// 0x00) and the text3 block (text3 0x00), each only when not empty.
struct GoodsInfo {
  std::string_view text1, text2, text3;
  std::string_view value1, value2, value3;  // decimal amounts
};
// Goods answer, third layout: 21 head bytes, then the text1, text2, joined
// (text3 0x20 0x07 text4) and text5 blocks, each ended by 0x00 and only
// when not empty.
struct GoodsInfo3 {
  std::string_view text1, text2, text3, text4, text5;
  std::string_view value1, value2, value3, value4;  // decimal amounts
  std::int32_t extra = 0;                           // its low byte is written
};
// Lot answer: the length of text3, value1, then text1 0x09 text2 0x09 text3.
struct LotInfo2 {
  std::string_view text1, text2, text3;
  std::string_view value1;  // decimal amount
};

// The number of bytes each answer takes.
std::size_t GoodsInfoSize(const GoodsInfo& info);
std::size_t GoodsInfo3Size(const GoodsInfo3& info);
std::size_t LotInfo2Size(const LotInfo2& info);

// Each encoder writes its answer at buffer[offset] and returns the offset
// just past it. When the answer does not fit in the buffer from offset on,
// nothing is written and offset is returned.
std::size_t ReturnGoodsInfo(std::span<std::uint8_t> buffer, std::size_t offset,
                            const GoodsInfo& info);
std::size_t ReturnGoodsInfo3(std::span<std::uint8_t> buffer, std::size_t offset,
                             const GoodsInfo3& info);
std::size_t ReturnLotInfo2(std::span<std::uint8_t> buffer, std::size_t offset,
                           const LotInfo2& info);

}  // namespace retaillink::records
