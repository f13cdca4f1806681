// The bill import: each run of consecutive lines with the same column 1 (the
// key) becomes one block of the bill device file (letter B), in the block
// layout:
//   header  99 99 99, code, block size (32), header size H (16), 0 0,
//           record count n (32), tag, key length k, 0 0, the key, then
//           0x90 fill up to H, the smallest multiple of 4 above 20 + k
//   index   n entries of 20 bytes: offset, FF FF FF FF, lengths of column 3,
//           column 2, stored column 6 and joined columns 7 and 8, then
//           column 5 and column 4 in hundredths
//   data    per record column 3, column 2, the first 36 bytes of column 6,
//           and, when column 7 or 8 is not empty, column 7, a tab, column 8
// A run of lines with an empty column 1 is a block like any other, with key
// length 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/single_file_import.hpp"
#include "import/text_import.hpp"

namespace retaillink::import {

inline constexpr std::size_t kBillColumns = 12;
inline constexpr std::size_t kBillFixedHeader = 20;
inline constexpr std::size_t kBillEntrySize = 20;
inline constexpr std::size_t kBillKeyLimit = 39;
inline constexpr std::size_t kBillStoredColumn6 = 36;
inline constexpr std::uint8_t kBillHeaderFill = 0x90;
inline constexpr std::uint8_t kBillJoin = 0x09;  // the tab between columns 7 and 8

// H: the smallest multiple of 4 greater than 20 + k (the fill is never empty).
constexpr std::size_t BillHeaderSize(std::size_t keyLength) {
  return (kBillFixedHeader + keyLength) / 4 * 4 + 4;
}

// The key of a line: column 1 cut to its limit.
inline std::string_view BillKey(TextColumns columns) {
  return CutToLimit(columns[0], kBillKeyLimit);
}

// What a line puts into its record.
struct BillRecord {
  std::string_view first;   // column 3, stored first
  std::string_view second;  // column 2
  std::string_view third;   // column 6, its first 36 bytes
  std::string_view joinedLeft;   // column 7
  std::string_view joinedRight;  // column 8
  std::int32_t value5 = 0;  // column 5 in hundredths
  std::int32_t value4 = 0;  // column 4 in hundredths
};

BillRecord BillRecordFields(TextColumns columns);

// Starts a block with its header for the key; the sizes follow when it is done.
void BeginBillBlock(BlockBuffer& block, std::int32_t code, std::int32_t tag, std::string_view key);
// Adds one record's index entry and data.
void AddBillRecord(BlockBuffer& block, const BillRecord& record);
// Stores the block size and record count and makes the offsets count from
// the block's first byte. false when the block does not fit the 32-bit sizes.
bool FinishBillBlock(BlockBuffer& block);

// The record step and end of file of the bill import.
class BillBuilder final : public RecordBuilder {
 public:
  BillBuilder(std::int32_t code, std::int32_t tag) : code_(code), tag_(tag) {}
  bool AddLine(TextColumns columns, DeviceFile& file) override;
  bool Finish(DeviceFile& file) override;

 private:
  bool WriteCurrentBlock(DeviceFile& file);

  std::int32_t code_;
  std::int32_t tag_;
  BlockBuffer block_{kBillEntrySize};
  bool started_ = false;  // a block is being gathered
  std::array<char, kBillKeyLimit> key_{};
  std::size_t keyLength_ = 0;
};

// ImportTextBill(path, header, separator, code, tag).
int ImportTextBill(const link::LinkServices& link, const ImportArguments& args, std::int32_t code,
                   std::int32_t tag);

}  // namespace retaillink::import
