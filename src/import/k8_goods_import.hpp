// The goods import of the K8 and T4 models: a goods list of 15 columns per
// line becomes two device files in the paged layout, downloaded in this
// order:
//   goods (G)  one goods record per line that does not repeat the last key
//   index (I)  per goods key the offsets of its goods records, in index
//              order, at most 250 offsets per index record
// The records are those of goods_files; the goods file is written while the
// lines are read, the index file after the reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "import/goods_import.hpp"

namespace retaillink::import {

inline constexpr std::size_t kK8Columns = 15;

// The record step of the K8 goods import.
class K8GoodsBuilder final : public ImportRecords {
 public:
  // One line's trimmed columns (at least 15). false on a write error.
  bool AddLine(TextColumns columns, DeviceFile& goodsFile) override;
  void StartOrdering(platform::Workers& workers) override { goods_.StartIndexSort(workers); }
  bool WriteLaterFiles(LaterFiles& files, platform::MessagePump& pump) override;

  IndexEntries& Index() { return goods_.Index(); }

 private:
  GoodsFileWriter goods_;
  std::array<std::uint8_t, kK8RecordBuffer> record_{};
};

// ImportTextCMDK8(path, header, separator, code, indexCode); also
// ImportTextCMDT4. The line count, or -1, -2, -3, -4, -5, -6.
int ImportK8Goods(const link::LinkServices& link, const ImportArguments& args, std::int32_t code,
                  std::int32_t indexCode);

}  // namespace retaillink::import
