// The bill import: each run of consecutive lines with the same column 1 (the
// key) becomes one block of the bill device file (letter B), in the block
// layout (block_files). A run of lines with an empty column 1 is a block
// like any other, with key length 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/block_files.hpp"
#include "import/import_step.hpp"
#include "import/text_import.hpp"

namespace retaillink::import {

inline constexpr std::size_t kBillColumns = 12;
inline constexpr std::size_t kBillKeyLimit = 39;
inline constexpr std::size_t kBillStoredColumn6 = 36;

// The key of a line: column 1 cut to its limit.
inline std::string_view BillKey(TextColumns columns) {
  return CutToLimit(columns[0], kBillKeyLimit);
}

// What a line puts into its record.
BillRecord BillRecordFields(TextColumns columns);

// The record step and end of file of the bill import.
class BillBuilder final : public ImportRecords {
 public:
  BillBuilder(std::int32_t code, std::int32_t tag) : code_(code), tag_(tag) {}
  bool AddLine(TextColumns columns, DeviceFile& file) override;
  bool FinishReading(DeviceFile& file) override;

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
