// The records of the goods files, all in the paged layout, with their
// builders and their readers: the goods record of the goods import, the
// goods record of the K8/T4 import, the index record (both imports) and the
// lot record. Every integer is big-endian.
//
// Goods record (goods import):
//   0  key mark 0x80 + (length of column 1 + 1), 0x80 for an empty column 1
//   1  length of column 2 + 1, or 0       2  stored length of column 3 + 1, or 0
//   3  length of column 4 + length of column 5 + 2
//   4  goods record number (1, 2, ...)    8  group offset
//   12 column 7   16 column 8   20 column 12 (column 8 when empty)   24 column 6
//   28 column 2, column 1 and column 3 (its first 54 bytes), each present
//      only when not empty and followed by a zero byte; then always
//      column 4, a tab, column 5 and a zero byte
//
// Goods record (K8/T4 import):
//   0  key mark: 0 for an empty column 1, else 0x80 + (its length + 1)
//   1..6  length + 1 (0 when empty) of columns 2, 3 (stored part), 4, 5, 13, 14
//   7  0     8 to 27 as in the goods import's record
//   28 the texts of columns 2, 1, 3 (its first 54 bytes), 4, 5, 13, 14, each
//      present only when not empty and followed by a zero byte
//
// Index record: 0xC0 + (key length + 1), the number m of offsets (1 to 255,
// at most 250 in the K8/T4 import), the key and a zero byte, then m goods
// record offsets of 4 bytes.
//
// Lot record: 0xD0, the length of the texts (code, tab, first text, tab,
// second text, zero byte), the goods record number, the group offset (where
// the first lot record of that goods record number begins), the amount in
// hundredths, then the texts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "import/paged_layout.hpp"
#include "import/record_fields.hpp"

namespace retaillink::import {

// ---- Goods records ------------------------------------------------------------

// The 28-byte head of both goods records: where each field stands.
struct GoodsHead {
  // Length bytes: the key's mark and those of columns 2 and 3; then the
  // goods import's joined columns 4 and 5 and its record number, or the
  // K8/T4 import's columns 4, 5, 13 and 14 (bytes 3 to 6) and a zero byte.
  static constexpr std::size_t kKeyMark = 0, kGroupLength = 1, kTextLength = 2;
  static constexpr std::size_t kJoinedLength = 3, kNumber = 4;
  static constexpr std::size_t kK8ColumnLengths = 3, kK8Zero = 7;
  // The group offset, then the amounts of columns 7, 8, 12 and 6.
  static constexpr std::size_t kGroupOffset = 8;
  static constexpr std::size_t kColumn7 = 12, kColumn8 = 16, kColumn12 = 20, kColumn6 = 24;
  // The texts follow the head.
  static constexpr std::size_t kSize = 28;
};

// The key's mark: 0x80 plus the key's length byte.
inline constexpr std::uint8_t kGoodsKeyMark = 0x80;

// The four amounts of a goods line in hundredths.
struct GoodsAmounts {
  std::int32_t column6 = 0;
  std::int32_t column7 = 0;
  std::int32_t column8 = 0;
  std::int32_t column12 = 0;  // column 8's value when column 12 is empty
};

// Columns 7, 8 and 12 converted next to column 6's value; an empty column
// 12 repeats column 8.
GoodsAmounts GoodsLineAmounts(std::int32_t column6, std::string_view c7, std::string_view c8,
                              std::string_view c12);

// Field limits: the goods key (the key of the goods and index records),
// the K8/T4 goods key, the group and the part of column 3 that a goods
// record keeps.
inline constexpr std::size_t kGoodsKeyLimit = 31;
inline constexpr std::size_t kK8GoodsKeyLimit = 19;
inline constexpr std::size_t kGroupLimit = 39;
inline constexpr std::size_t kStoredTextLimit = 54;

// What a goods record of the goods import is built from.
struct GoodsRecordFields {
  std::string_view key;     // column 1
  std::string_view group;   // column 2
  std::string_view text;    // column 3, at most 54 bytes
  std::string_view first;   // column 4
  std::string_view second;  // column 5
  GoodsAmounts amounts;
  std::uint32_t number = 0;
  std::uint32_t groupOffset = 0;
};

// Builds one goods record at the start of `record`, a buffer that holds the
// longest; returns its length. Texts longer than their limits are cut to
// them.
inline constexpr std::size_t kGoodsRecordBuffer = 2048;
std::size_t BuildGoodsRecord(std::span<std::uint8_t, kGoodsRecordBuffer> record,
                             const GoodsRecordFields& fields);

// What a goods record of the K8/T4 import is built from.
struct K8GoodsRecordFields {
  std::string_view key;    // column 1
  std::string_view group;  // column 2
  std::string_view text;   // column 3, at most 54 bytes
  std::string_view column4;
  std::string_view column5;
  std::string_view column13;
  std::string_view column14;
  GoodsAmounts amounts;
  std::uint32_t groupOffset = 0;
};

// Builds one K8/T4 goods record at the start of `record`; returns its
// length. Texts longer than their limits are cut to them.
inline constexpr std::size_t kK8RecordBuffer = 1024;
std::size_t BuildK8GoodsRecord(std::span<std::uint8_t, kK8RecordBuffer> record,
                               const K8GoodsRecordFields& fields);

// A goods record of the goods import, read back. The texts point into the
// file's bytes.
struct GoodsRecordView {
  std::uint64_t offset = 0;  // in the file
  std::uint32_t number = 0;
  std::uint32_t groupOffset = 0;
  ByteView key;     // column 1
  ByteView group;   // column 2
  ByteView text;    // column 3 as stored
  ByteView first;   // column 4: the joined text up to its first tab
  ByteView second;  // column 5: the rest after that tab
  GoodsAmounts amounts;
};

// A goods record of the K8/T4 import, read back.
struct K8GoodsRecordView {
  std::uint64_t offset = 0;
  std::uint32_t groupOffset = 0;
  ByteView key;
  ByteView group;
  ByteView text;
  ByteView column4;
  ByteView column5;
  ByteView column13;
  ByteView column14;
  GoodsAmounts amounts;
};

// The length of the record that begins `rest`, from its length bytes, or 0
// when none of the format can begin there.
std::size_t GoodsRecordLength(ByteView rest);
std::size_t K8GoodsRecordLength(ByteView rest);

// One record read from its bytes, as many as its length function gives,
// which begin at `offset` in the file; the texts point into them. A reader
// that holds a window of the file walks it with WalkPagedWindow and these.
GoodsRecordView ReadGoodsRecord(ByteView record, std::uint64_t offset);
K8GoodsRecordView ReadK8GoodsRecord(ByteView record, std::uint64_t offset);

// Reads a whole goods file: every record up to the first that does not
// read. Nothing past the bytes given is read.
FileReading<GoodsRecordView> ReadGoodsFile(ByteView file);
FileReading<K8GoodsRecordView> ReadK8GoodsFile(ByteView file);
void ReadGoodsFile(std::vector<std::uint8_t>&&) = delete;
void ReadK8GoodsFile(std::vector<std::uint8_t>&&) = delete;

// ---- Index records ------------------------------------------------------------

inline constexpr std::uint8_t kIndexRecordMark = 0xC0;
// Offsets one index record can list: byte 1 counts them.
inline constexpr std::size_t kMaxIndexOffsets = 255;
inline constexpr std::size_t kK8IndexOffsets = 250;
// Records of the lot and index files are assembled in a buffer of this size.
inline constexpr std::size_t kPendingRecordSize = 2048;

// Begins an index record for a key (1 to 31 bytes) with one offset; returns
// its length.
inline std::size_t BeginIndexRecord(std::span<std::uint8_t, kPendingRecordSize> record,
                                    std::span<const std::uint8_t> key, std::uint32_t offset) {
  record[0] = static_cast<std::uint8_t>(kIndexRecordMark + key.size() + 1);
  record[1] = 1;
  std::copy(key.begin(), key.end(), record.begin() + 2);
  record[2 + key.size()] = 0;
  StoreBigEndian32(record.subspan(3 + key.size()).first<4>(), offset);
  return key.size() + 7;
}

// Adds an offset to the index record of length n that lists `count` offsets
// with it; returns the new length.
inline std::size_t AddIndexOffset(std::span<std::uint8_t, kPendingRecordSize> record, std::size_t n,
                                  std::size_t count, std::uint32_t offset) {
  record[1] = static_cast<std::uint8_t>(count);
  StoreBigEndian32(record.subspan(n).first<4>(), offset);
  return n + 4;
}

struct IndexRecordView {
  std::uint64_t offset = 0;  // in the file
  ByteView key;
  std::size_t count = 0;  // the number of goods record offsets
  ByteView offsets;       // count offsets of 4 bytes

  std::uint32_t Offset(std::size_t i) const { return BigEndian32At(offsets, 4 * std::uint64_t{i}); }
};

std::size_t IndexRecordLength(ByteView rest);
IndexRecordView ReadIndexRecord(ByteView record, std::uint64_t offset);
// Reads a whole index file of either goods import.
FileReading<IndexRecordView> ReadIndexFile(ByteView file);
void ReadIndexFile(std::vector<std::uint8_t>&&) = delete;

// ---- Lot records --------------------------------------------------------------

inline constexpr std::uint8_t kLotRecordMark = 0xD0;
inline constexpr std::size_t kLotRecordHeadSize = 14;
inline constexpr std::size_t kLotAmountAt = 10;
// Field limits: the lot code, and a lot text (a whole 72-byte column).
inline constexpr std::size_t kLotCodeLimit = 31;
inline constexpr std::size_t kLotTextLimit = 71;

// Builds a lot record with its first amount; returns its length. Code and
// texts are within their limits.
inline std::size_t BuildLotRecord(std::span<std::uint8_t, kPendingRecordSize> record,
                                  std::uint32_t goodsNumber, std::uint32_t groupOffset,
                                  std::int32_t amount, std::span<const std::uint8_t> code,
                                  std::span<const std::uint8_t> first,
                                  std::span<const std::uint8_t> second) {
  record[0] = kLotRecordMark;
  record[1] = static_cast<std::uint8_t>(code.size() + first.size() + second.size() + 3);
  StoreBigEndian32(record.subspan<2, 4>(), goodsNumber);
  StoreBigEndian32(record.subspan<6, 4>(), groupOffset);
  StoreBigEndian32(record.subspan<kLotAmountAt, 4>(), amount);
  auto at = record.begin() + kLotRecordHeadSize;
  at = std::copy(code.begin(), code.end(), at);
  *at++ = kTab;
  at = std::copy(first.begin(), first.end(), at);
  *at++ = kTab;
  at = std::copy(second.begin(), second.end(), at);
  *at++ = 0;
  return static_cast<std::size_t>(at - record.begin());
}

// The amount of a lot record, once lots have been merged into it.
inline void StoreLotAmount(std::span<std::uint8_t, kPendingRecordSize> record,
                           std::int32_t amount) {
  StoreBigEndian32(record.subspan<kLotAmountAt, 4>(), amount);
}

struct LotRecordView {
  std::uint64_t offset = 0;  // in the file
  std::uint32_t goodsNumber = 0;
  std::uint32_t groupOffset = 0;
  std::int32_t amount = 0;
  ByteView code;
  ByteView firstText;
  ByteView secondText;
};

std::size_t LotRecordLength(ByteView rest);
LotRecordView ReadLotRecord(ByteView record, std::uint64_t offset);
FileReading<LotRecordView> ReadLotFile(ByteView file);
void ReadLotFile(std::vector<std::uint8_t>&&) = delete;

}  // namespace retaillink::import
