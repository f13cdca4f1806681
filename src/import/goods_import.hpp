// The goods import: a goods list of 12 columns per line becomes three device
// files in the paged layout, downloaded in this order:
//   goods (G)  one goods record per line that does not repeat the last key
//   index (I)  per goods key the offsets of its goods records, in index order
//   lot   (L)  one lot record per lot named by the lines, in lot order
// The records are those of goods_files; the goods file is written while the
// lines are read, the lot file and then the index file after the reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "import/goods_files.hpp"
#include "import/goods_ordering.hpp"
#include "import/import_step.hpp"
#include "import/text_import.hpp"

namespace retaillink::import {

inline constexpr std::size_t kGoodsColumns = 12;

// The fixed codes of ImportText2: those of ItemDownloadCMD, IndexDownloadCMD
// and LotDownloadCMD.
inline constexpr std::int32_t kGoodsCode = link::kItemDownload;
inline constexpr std::int32_t kIndexCode = link::kIndexDownload;
inline constexpr std::int32_t kLotCode = link::kLotDownload;

// A short text held in a fixed field: the last key's columns.
template <std::size_t Capacity>
class FixedText {
 public:
  std::string_view View() const { return {bytes_.data(), size_}; }
  // Keeps at most Capacity bytes; the callers cut to their limits first.
  void Assign(std::string_view text) { size_ = text.copy(bytes_.data(), Capacity); }

 private:
  std::array<char, Capacity> bytes_{};
  std::size_t size_ = 0;
};

// The goods file as both goods imports write it while they read, and the
// index entries of its records. A line repeats the last key when its
// columns 1 and 2 equal those of the last goods record; the group offset
// changes to the running offset when a record's group differs from the last
// one; a record with a key adds an index entry.
class GoodsFileWriter {
 public:
  // Whether a line with this key and group (cut to their limits) repeats
  // the last key.
  bool Repeats(std::string_view key, std::string_view group) const {
    return SameText(key, lastKey_.View()) && SameText(group, lastGroup_.View());
  }

  // The group offset of the next record, whose group this is. It is taken
  // before the page-fit test: a record that begins a new page keeps the
  // offset where the fill starts.
  std::uint32_t GroupOffset(std::string_view group);

  // Appends a built record, adds its index entry when the key is not empty
  // and makes key and group the last key. false on a write error.
  bool Append(DeviceFile& goodsFile, std::span<const std::uint8_t> record, std::string_view key,
              std::string_view group);
  // Begins the index sort as a job of the workers (a large index; a small
  // one is sorted when the index file is written).
  void StartIndexSort(platform::Workers& workers) { index_.StartSort(workers); }

  // Writes the index file from the entries gathered, at most maxOffsets
  // offsets per index record.
  bool WriteIndex(LaterFiles& files, platform::MessagePump& pump, std::size_t maxOffsets);

  IndexEntries& Index() { return index_; }

 private:
  std::optional<PagedWriter> sink_;  // from the first record on
  FixedText<kGoodsKeyLimit> lastKey_;
  FixedText<kGroupLimit> lastGroup_;
  std::uint32_t groupOffset_ = 0;
  IndexEntries index_;
};

// The record step of the goods import: goods records to the goods file as
// the lines arrive, lot and index entries kept for their files.
class GoodsBuilder final : public ImportRecords {
 public:
  // One line's trimmed columns (at least 12). false on a write error.
  bool AddLine(TextColumns columns, DeviceFile& goodsFile) override;
  void StartOrdering(platform::Workers& workers) override { goods_.StartIndexSort(workers); }
  // The lot file, then the index file.
  bool WriteLaterFiles(LaterFiles& files, platform::MessagePump& pump) override;

  LotEntries& Lots() { return lots_; }
  IndexEntries& Index() { return goods_.Index(); }
  std::uint32_t GoodsRecords() const { return number_; }

 private:
  GoodsFileWriter goods_;
  std::array<std::uint8_t, kGoodsRecordBuffer> record_{};
  std::uint32_t number_ = 0;
  LotEntries lots_;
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
