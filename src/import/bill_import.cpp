/*
 * Turns each run of lines with equal keys into one bill block, holding a single block in memory at
 * a time. A change of key writes the gathered block and reuses the buffer, and the end of input
 * writes the last one. Equal keys that are not adjacent give separate blocks.
 */
#include "import/bill_import.hpp"

#include <algorithm>

namespace retaillink::import {

BillRecord BillRecordFields(TextColumns columns) {
  BillRecord record;
  record.first = columns[2];
  record.second = columns[1];
  record.third = CutToLimit(columns[5], kBillStoredColumn6);
  record.joinedLeft = columns[6];
  record.joinedRight = columns[7];
  record.value5 = ParseFixedPoint(columns[4], kHundredths);
  record.value4 = ParseFixedPoint(columns[3], kHundredths);
  return record;
}

bool BillBuilder::WriteCurrentBlock(DeviceFile& file) {
  return FinishBillBlock(block_) && WriteBlock(file, block_);
}

bool BillBuilder::AddLine(TextColumns columns, DeviceFile& file) {
  const std::string_view key = BillKey(columns);
  // Keys are compared byte for byte, so letter case counts.
  const bool sameKey = started_ && SameText(key, std::string_view(key_.data(), keyLength_));
  // A first line with an empty key still begins a block, because sameKey also requires started_.
  if (!sameKey) {
    if (started_ && !WriteCurrentBlock(file)) return false;
    BeginBillBlock(block_, code_, tag_, key);
    // Copied so that the next comparison does not depend on this line's text; BillKey's cut keeps
    // it within key_.
    std::copy(key.begin(), key.end(), key_.begin());
    keyLength_ = key.size();
    started_ = true;
  }
  AddBillRecord(block_, BillRecordFields(columns));
  return true;
}

bool BillBuilder::FinishReading(DeviceFile& file) {
  // A text file without records gives an empty device file.
  return !started_ || WriteCurrentBlock(file);
}

int ImportTextBill(const link::LinkServices& link, const ImportArguments& args, std::int32_t code,
                   std::int32_t tag) {
  BillBuilder builder(code, tag);
  const DeviceFileStep files[] = {{kBillLetter, code}};
  return ImportToDeviceFiles(link, args, {kBillColumns, kColumnBuffer, files}, builder);
}

}  // namespace retaillink::import
