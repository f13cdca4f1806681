/*
 * Gathers every line of a base data text into a single block in memory and writes it only at the
 * end of input, because the header's record count and the final offsets are not known before.
 */
#include "import/base_import.hpp"

namespace retaillink::import {

BaseRecordTexts BaseRecordFields(TextColumns columns) {
  return {CutToLimit(columns[0], kBaseFirstLimit), CutToLimit(columns[1], kBaseSecondLimit),
          CutToLimit(columns[2], kBaseThirdLimit)};
}

bool BaseDataBuilder::AddLine(TextColumns columns, DeviceFile&) {
  if (!started_) {
    BeginBaseBlock(block_, code_);
    started_ = true;
  }
  AddBaseRecord(block_, code_, BaseRecordFields(columns));
  return true;
}

bool BaseDataBuilder::FinishReading(DeviceFile& file) {
  // A text file without records gives an empty device file.
  if (!started_) return true;
  // Finishing comes first; when it refuses the block, && keeps WriteBlock from running.
  return FinishBaseBlock(block_) && WriteBlock(file, block_);
}

int ImportTextBase(const link::LinkServices& link, const ImportArguments& args, std::int32_t code) {
  BaseDataBuilder builder(code);
  const DeviceFileStep files[] = {{kBaseDataLetter, code}};
  return ImportToDeviceFiles(link, args, {kBaseColumns, kColumnBuffer, files}, builder);
}

}  // namespace retaillink::import
