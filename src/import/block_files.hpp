// The device files in the block layout, with their builders and their
// readers: the base data file (one block) and the bill file (one block per
// key). Every integer is big-endian.
//
// Base data block:
//   header  99 99 99, code, record count n (32 bits)
//   index   n entries of 8 bytes: offset, code, lengths of columns 3, 1, 2
//   data    per record the bytes of column 3, column 1, column 2
//
// Bill block:
//   header  99 99 99, code, block size (32), header size H (16), 0 0,
//           record count n (32), tag, key length k, 0 0, the key, then
//           0x90 fill up to H, the smallest multiple of 4 above 20 + k
//   index   n entries of 20 bytes: offset, FF FF FF FF, lengths of column 3,
//           column 2, stored column 6 and joined columns 7 and 8, then
//           column 5 and column 4 in hundredths
//   data    per record column 3, column 2, the first 36 bytes of column 6,
//           and, when column 7 or 8 is not empty, column 7, a tab, column 8
//
// Offsets in index entries count from the block's first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "import/block_layout.hpp"
#include "import/record_fields.hpp"

namespace retaillink::import {

// ---- Base data block --------------------------------------------------------

inline constexpr std::size_t kBaseHeaderSize = 8;
inline constexpr std::size_t kBaseEntrySize = 8;

// The three texts of a record, already cut to their limits.
struct BaseRecordTexts {
  std::string_view first;   // column 1
  std::string_view second;  // column 2
  std::string_view third;   // column 3
};

// Starts the block: signature and code; the count follows when it is done.
void BeginBaseBlock(BlockBuffer& block, std::int32_t code);
// Adds one record's index entry and data.
void AddBaseRecord(BlockBuffer& block, std::int32_t code, const BaseRecordTexts& texts);
// Stores the record count and makes the offsets count from the block's start.
// false when the block does not fit the 32-bit offsets.
bool FinishBaseBlock(BlockBuffer& block);

struct BaseRecordView {
  std::uint64_t entryOffset = 0;  // of its index entry, in the file
  std::uint32_t dataOffset = 0;
  std::uint8_t code = 0;
  ByteView first;   // column 1
  ByteView second;  // column 2
  ByteView third;   // column 3
};

struct BaseBlockView {
  std::uint64_t offset = 0;
  std::uint8_t code = 0;
  std::uint32_t count = 0;  // records, as the header says
  std::vector<BaseRecordView> records;
};

// Reads a base data file: its block (none in an empty file) and its records.
// Bytes after the data of the last record are not looked at.
FileReading<BaseBlockView> ReadBaseFile(ByteView file);
void ReadBaseFile(std::vector<std::uint8_t>&&) = delete;

// The pieces of that reading, for a reader that holds only part of the
// file; ReadBaseFile is made of them. Nothing is read past the bytes given.
//
// The block's code and count from the first bytes of a file that is not
// empty; nothing when they begin no block (fewer than kBaseHeaderSize of
// them, or no signature: Defect::kNoBlock at 0).
std::optional<BaseBlockView> ReadBaseHeader(ByteView head);
// Whether the block's index of `count` entries lies within a file of
// fileSize bytes; when it does not, the reading stops with
// Defect::kIndexPastEnd at kBaseHeaderSize.
bool BaseIndexFits(const BaseBlockView& block, std::uint64_t fileSize);
// Where the index entry of record i (from 0) lies in the file.
constexpr std::uint64_t BaseEntryOffset(std::uint32_t i) {
  return kBaseHeaderSize + std::uint64_t{kBaseEntrySize} * i;
}

// One index entry: where its record's data lie and their lengths.
struct BaseEntry {
  std::uint32_t dataOffset = 0;
  std::uint8_t code = 0;
  std::uint8_t thirdLength = 0;  // column 3, stored first
  std::uint8_t firstLength = 0;
  std::uint8_t secondLength = 0;
  std::uint64_t DataLength() const {
    return std::uint64_t{thirdLength} + firstLength + secondLength;
  }
};
// From the entry's kBaseEntrySize bytes.
BaseEntry ReadBaseEntry(ByteView entry);
// The record of an entry at entryOffset; data are its DataLength() bytes
// from dataOffset. When the file does not hold them, the reading stops
// with Defect::kRecordPastEnd at the entry's offset.
BaseRecordView ReadBaseRecord(const BaseEntry& entry, std::uint64_t entryOffset, ByteView data);

// ---- Bill blocks --------------------------------------------------------------

inline constexpr std::size_t kBillFixedHeader = 20;
inline constexpr std::size_t kBillEntrySize = 20;
inline constexpr std::uint8_t kBillHeaderFill = 0x90;
inline constexpr std::uint8_t kBillJoin = kTab;  // between columns 7 and 8

// H: the smallest multiple of 4 greater than 20 + k (the fill is never empty).
constexpr std::size_t BillHeaderSize(std::size_t keyLength) {
  return (kBillFixedHeader + keyLength) / 4 * 4 + 4;
}

// What a line puts into its record.
struct BillRecord {
  std::string_view first;        // column 3, stored first
  std::string_view second;       // column 2
  std::string_view third;        // column 6, its first 36 bytes
  std::string_view joinedLeft;   // column 7
  std::string_view joinedRight;  // column 8
  std::int32_t value5 = 0;       // column 5 in hundredths
  std::int32_t value4 = 0;       // column 4 in hundredths
};

// Starts a block with its header for the key; the sizes follow when it is done.
void BeginBillBlock(BlockBuffer& block, std::int32_t code, std::int32_t tag, std::string_view key);
// Adds one record's index entry and data.
void AddBillRecord(BlockBuffer& block, const BillRecord& record);
// Stores the block size and record count and makes the offsets count from
// the block's first byte. false when the block does not fit the 32-bit sizes.
bool FinishBillBlock(BlockBuffer& block);

struct BillRecordView {
  std::uint64_t entryOffset = 0;  // of its index entry, in the file
  std::uint32_t dataOffset = 0;   // from the block's first byte
  ByteView first;                 // column 3
  ByteView second;                // column 2
  ByteView third;                 // column 6 as stored
  ByteView joinedLeft;            // column 7: the joined text up to its first tab
  ByteView joinedRight;           // column 8: the rest after that tab
  std::int32_t value5 = 0;
  std::int32_t value4 = 0;
};

struct BillBlockView {
  std::uint64_t offset = 0;  // in the file
  std::uint8_t code = 0;
  std::uint32_t size = 0;
  std::uint16_t headerSize = 0;
  std::uint32_t count = 0;
  std::uint8_t tag = 0;
  ByteView key;
  std::vector<BillRecordView> records;
};

// Reads a bill file: its blocks, back to back, and their records.
FileReading<BillBlockView> ReadBillFile(ByteView file);
void ReadBillFile(std::vector<std::uint8_t>&&) = delete;

// The pieces of that reading, for a reader that holds only part of the
// file; ReadBillFile is made of them. Nothing is read past the bytes given.
//
// The longest head of a block: its fixed header and the longest key.
inline constexpr std::size_t kBillLongestHead = kBillFixedHeader + 255;
// The header of the block at `offset`, from its first bytes (at least
// kBillLongestHead of them, or all to the file's end); rest is the number of
// bytes from the block's start to the file's end. The key points into head.
// The defect that stops the reading there, if any: kNoBlock when fewer than
// kBillFixedHeader bytes remain or they begin without the signature,
// kBlockPastEnd when the block's sizes do not fit it into the rest.
std::optional<Defect> ReadBillBlockHead(ByteView head, std::uint64_t offset, std::uint64_t rest,
                                        BillBlockView& block);
// Where the index entry of record i (from 0) lies, from the block's start.
inline std::uint64_t BillEntryOffset(const BillBlockView& block, std::uint32_t i) {
  return block.headerSize + std::uint64_t{kBillEntrySize} * i;
}

// One index entry: where its record's data lie (from the block's start),
// their lengths and the two amounts.
struct BillEntry {
  std::uint32_t dataOffset = 0;
  std::uint8_t firstLength = 0;   // column 3
  std::uint8_t secondLength = 0;  // column 2
  std::uint8_t thirdLength = 0;   // column 6 as stored
  std::uint8_t joinedLength = 0;  // columns 7 and 8 with their tab
  std::int32_t value5 = 0;
  std::int32_t value4 = 0;
  std::uint64_t DataLength() const {
    return std::uint64_t{firstLength} + secondLength + thirdLength + joinedLength;
  }
};
// From the entry's kBillEntrySize bytes.
BillEntry ReadBillEntry(ByteView entry);
// The record of an entry at entryOffset in the file; data are its
// DataLength() bytes. When the block does not hold them, the reading stops
// with Defect::kRecordPastEnd at the entry's offset, in that block.
BillRecordView ReadBillRecord(const BillEntry& entry, std::uint64_t entryOffset, ByteView data);

}  // namespace retaillink::import
