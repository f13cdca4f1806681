// The goods import of the K8 and T4 models: a goods list of 15 columns per
// line becomes two device files in the paged layout, downloaded in this
// order:
//   goods (G)  one goods record per line that does not repeat the last key
//   index (I)  per goods key the offsets of its goods records, in index
//              order, at most 250 offsets per index record
//
// Goods record (big-endian):
//   0  key mark: 0 for an empty column 1, else 0x80 + (its length + 1)
//   1..6  length + 1 (0 when empty) of columns 2, 3 (stored part), 4, 5, 13, 14
//   7  0     8  group offset
//   12 column 7   16 column 8   20 column 12 (column 8 when empty)   24 column 6
//   28 the texts of columns 2, 1, 3 (its first 54 bytes), 4, 5, 13, 14, each
//      present only when not empty and followed by a zero byte
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "import/goods_import.hpp"
#include "import/goods_ordering.hpp"
#include "import/text_import.hpp"

namespace retaillink::import {

inline constexpr std::size_t kK8Columns = 15;
inline constexpr std::size_t kK8RecordBuffer = 1024;
inline constexpr std::size_t kK8GoodsKeyLimit = 19;
inline constexpr std::size_t kK8IndexOffsets = 250;

// What a K8 goods record is built from; texts already cut to their limits.
struct K8GoodsRecordFields {
  std::string_view key;      // column 1
  std::string_view group;    // column 2
  std::string_view text;     // column 3, at most 54 bytes
  std::string_view column4;
  std::string_view column5;
  std::string_view column13;
  std::string_view column14;
  GoodsAmounts amounts;
  std::uint32_t groupOffset = 0;
};

// Builds one K8 goods record at the start of `record`, zeroed first;
// returns its length.
std::size_t BuildK8GoodsRecord(std::span<std::uint8_t, kK8RecordBuffer> record,
                               const K8GoodsRecordFields& fields);

// The record step of the K8 goods import.
class K8GoodsBuilder {
 public:
  explicit K8GoodsBuilder(DeviceFile& goodsFile) : goods_(goodsFile) {}

  // One line's trimmed columns (at least 15). false on a write error.
  bool AddLine(TextColumns columns);

  IndexEntries& Index() { return index_; }

 private:
  PagedWriter goods_;
  std::array<std::uint8_t, kK8RecordBuffer> record_{};
  FixedText<kK8GoodsKeyLimit> lastKey_;
  FixedText<kGroupLimit> lastGroup_;
  std::uint32_t groupOffset_ = 0;
  IndexEntries index_;
};

// ImportTextCMDK8(path, header, separator, code, indexCode); also
// ImportTextCMDT4. The line count, or -1, -2, -3, -4, -5, -6.
int ImportK8Goods(const link::LinkServices& link, const ImportArguments& args, std::int32_t code,
                  std::int32_t indexCode);

}  // namespace retaillink::import
