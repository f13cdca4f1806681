// The goods import: a goods list of 12 columns per line becomes three device
// files in the paged layout, downloaded in this order:
//   goods (G)  one goods record per line that does not repeat the last key
//   index (I)  per goods key the offsets of its goods records, in index order
//   lot   (L)  one lot record per lot named by the lines, in lot order
//
// Goods record (big-endian):
//   0  key mark 0x80 + (length of column 1 + 1), 0x80 for an empty column 1
//   1  length of column 2 + 1, or 0       2  stored length of column 3 + 1, or 0
//   3  length of column 4 + length of column 5 + 2
//   4  goods record number (1, 2, ...)    8  group offset
//   12 column 7   16 column 8   20 column 12 (column 8 when empty)   24 column 6
//   28 column 2, column 1 and column 3 (its first 54 bytes), each present
//      only when not empty and followed by a zero byte; then always
//      column 4, a tab, column 5 and a zero byte
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "import/goods_ordering.hpp"
#include "import/text_import.hpp"

namespace retaillink::import {

inline constexpr std::size_t kGoodsColumns = 12;
inline constexpr std::size_t kGoodsRecordBuffer = 2048;
inline constexpr std::size_t kGoodsRecordHeadSize = 28;
inline constexpr std::uint8_t kGoodsKeyMark = 0x80;
inline constexpr std::uint8_t kTab = 0x09;

// Field limits: the goods key and lot code, the group, and the part of
// column 3 that a goods record keeps.
inline constexpr std::size_t kGoodsKeyLimit = 31;
inline constexpr std::size_t kGroupLimit = 39;
inline constexpr std::size_t kLotCodeLimit = 31;
inline constexpr std::size_t kStoredTextLimit = 54;

// The fixed codes of ImportText2: those of ItemDownloadCMD, IndexDownloadCMD
// and LotDownloadCMD.
inline constexpr std::int32_t kGoodsCode = link::kItemDownload;
inline constexpr std::int32_t kIndexCode = link::kIndexDownload;
inline constexpr std::int32_t kLotCode = link::kLotDownload;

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

// What a goods record is built from; texts already cut to their limits.
struct GoodsRecordFields {
  std::string_view key;    // column 1
  std::string_view group;  // column 2
  std::string_view text;   // column 3, at most 54 bytes
  std::string_view first;  // column 4
  std::string_view second; // column 5
  GoodsAmounts amounts;
  std::uint32_t number = 0;
  std::uint32_t groupOffset = 0;
};

// Builds one goods record at the start of `record`, zeroed first; returns
// its length. The buffer holds every record within the column limits.
std::size_t BuildGoodsRecord(std::span<std::uint8_t, kGoodsRecordBuffer> record,
                             const GoodsRecordFields& fields);

// A short text held in a fixed field: the last key's columns.
template <std::size_t Capacity>
class FixedText {
 public:
  std::string_view View() const { return {bytes_.data(), size_}; }
  // Keeps at most Capacity bytes; the callers cut to their limits first.
  void Assign(std::string_view text) {
    size_ = text.copy(bytes_.data(), Capacity);
  }

 private:
  std::array<char, Capacity> bytes_{};
  std::size_t size_ = 0;
};

// The record step of the goods import: goods records to the goods file as
// the lines arrive, lot and index entries kept for their files.
class GoodsBuilder {
 public:
  explicit GoodsBuilder(DeviceFile& goodsFile) : goods_(goodsFile) {}

  // One line's trimmed columns (at least 12). false on a write error.
  bool AddLine(TextColumns columns);

  LotEntries& Lots() { return lots_; }
  IndexEntries& Index() { return index_; }
  std::uint32_t GoodsRecords() const { return number_; }

 private:
  PagedWriter goods_;
  std::array<std::uint8_t, kGoodsRecordBuffer> record_{};
  FixedText<kGoodsKeyLimit> lastKey_;
  FixedText<kGroupLimit> lastGroup_;
  std::uint32_t number_ = 0;
  std::uint32_t groupOffset_ = 0;
  LotEntries lots_;
  IndexEntries index_;
};

// The further pause before the index file: half a millisecond per line
// counted (the header line deducted), the remainder dropped.
inline std::uint32_t IndexFilePauseMs(int lineCount) {
  return lineCount > 0 ? static_cast<std::uint32_t>(lineCount) / 2 : 0;
}

// ImportTextCMD(path, header, separator, code, indexCode, lotCode); also
// ImportTextCMDi, and ImportText2 with the codes 1, 4 and 5. The line count,
// or -1 (text file), -2 (stale device file), -3 (device file), -4, -5, -6
// (download step).
int ImportGoods(const link::LinkServices& link, const ImportArguments& args, std::int32_t code,
                std::int32_t indexCode, std::int32_t lotCode);

}  // namespace retaillink::import
