// The base data import: three text columns per line become the records of
// the base data device file (letter D), one block in the block layout
// (block_files).
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/block_files.hpp"
#include "import/import_step.hpp"
#include "import/text_import.hpp"

namespace retaillink::import {

inline constexpr std::size_t kBaseColumns = 12;
// Field limits of columns 1, 2 and 3.
inline constexpr std::size_t kBaseFirstLimit = 39;
inline constexpr std::size_t kBaseSecondLimit = 39;
inline constexpr std::size_t kBaseThirdLimit = 19;

// The texts of a line's record, cut to their limits.
BaseRecordTexts BaseRecordFields(TextColumns columns);

// The record step and end of file of the base data import.
class BaseDataBuilder final : public ImportRecords {
 public:
  explicit BaseDataBuilder(std::int32_t code) : code_(code) {}
  bool AddLine(TextColumns columns, DeviceFile& file) override;
  bool FinishReading(DeviceFile& file) override;

 private:
  std::int32_t code_;
  BlockBuffer block_{kBaseEntrySize};
  bool started_ = false;
};

// ImportTextBase(path, header, separator, code).
int ImportTextBase(const link::LinkServices& link, const ImportArguments& args, std::int32_t code);

}  // namespace retaillink::import
