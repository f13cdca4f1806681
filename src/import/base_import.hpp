// The base data import: three text columns per line become the records of
// the base data device file (letter D), one block in the block layout:
//   header  99 99 99, code, record count n (32 bits)
//   index   n entries of 8 bytes: offset, code, lengths of columns 3, 1, 2
//   data    per record the bytes of column 3, column 1, column 2
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "import/single_file_import.hpp"
#include "import/text_import.hpp"

namespace retaillink::import {

inline constexpr std::size_t kBaseColumns = 12;
inline constexpr std::size_t kBaseHeaderSize = 8;
inline constexpr std::size_t kBaseEntrySize = 8;
// Field limits of columns 1, 2 and 3.
inline constexpr std::size_t kBaseFirstLimit = 39;
inline constexpr std::size_t kBaseSecondLimit = 39;
inline constexpr std::size_t kBaseThirdLimit = 19;

// The three texts of a record, already cut to their limits.
struct BaseRecordTexts {
  std::string_view first;   // column 1
  std::string_view second;  // column 2
  std::string_view third;   // column 3
};

BaseRecordTexts BaseRecordFields(TextColumns columns);

// Starts the block: signature and code; the count follows when it is done.
void BeginBaseBlock(BlockBuffer& block, std::int32_t code);
// Adds one record's index entry and data.
void AddBaseRecord(BlockBuffer& block, std::int32_t code, const BaseRecordTexts& texts);
// Stores the record count and makes the offsets count from the block's start.
// false when the block does not fit the 32-bit offsets.
bool FinishBaseBlock(BlockBuffer& block);

// The record step and end of file of the base data import.
class BaseDataBuilder final : public RecordBuilder {
 public:
  explicit BaseDataBuilder(std::int32_t code) : code_(code) {}
  bool AddLine(TextColumns columns, DeviceFile& file) override;
  bool Finish(DeviceFile& file) override;

 private:
  std::int32_t code_;
  BlockBuffer block_{kBaseEntrySize};
  bool started_ = false;
};

// ImportTextBase(path, header, separator, code).
int ImportTextBase(const link::LinkServices& link, const ImportArguments& args, std::int32_t code);

}  // namespace retaillink::import
