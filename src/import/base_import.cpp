#include "import/base_import.hpp"

namespace retaillink::import {

BaseRecordTexts BaseRecordFields(TextColumns columns) {
  return {CutToLimit(columns[0], kBaseFirstLimit), CutToLimit(columns[1], kBaseSecondLimit),
          CutToLimit(columns[2], kBaseThirdLimit)};
}

void BeginBaseBlock(BlockBuffer& block, std::int32_t code) {
  block.Clear();
  block.Header().assign(kBaseHeaderSize, 0);
  block.Header()[0] = block.Header()[1] = block.Header()[2] = kBlockSignature;
  block.Header()[3] = static_cast<std::uint8_t>(code);
}

void AddBaseRecord(BlockBuffer& block, std::int32_t code, const BaseRecordTexts& texts) {
  const std::span<std::uint8_t> entry = block.AddIndexEntry();
  entry[4] = static_cast<std::uint8_t>(code);
  entry[5] = static_cast<std::uint8_t>(texts.third.size());
  entry[6] = static_cast<std::uint8_t>(texts.first.size());
  entry[7] = static_cast<std::uint8_t>(texts.second.size());
  block.AddData(AsBytes(texts.third));
  block.AddData(AsBytes(texts.first));
  block.AddData(AsBytes(texts.second));
}

bool FinishBaseBlock(BlockBuffer& block) {
  if (!block.FitsThirtyTwoBits()) return false;
  StoreBigEndian32(std::span(block.Header()).subspan<4, 4>(), block.RecordCount());
  block.FinishOffsets();
  return true;
}

bool BaseDataBuilder::AddLine(TextColumns columns, DeviceFile&) {
  if (!started_) {
    BeginBaseBlock(block_, code_);
    started_ = true;
  }
  AddBaseRecord(block_, code_, BaseRecordFields(columns));
  return true;
}

bool BaseDataBuilder::Finish(DeviceFile& file) {
  // A text file without records gives an empty device file.
  if (!started_) return true;
  return FinishBaseBlock(block_) && WriteBlock(file, block_);
}

int ImportTextBase(const link::LinkServices& link, const ImportArguments& args, std::int32_t code) {
  BaseDataBuilder builder(code);
  return ImportToOneDeviceFile(link, args, kBaseDataLetter, code, kBaseColumns, builder);
}

}  // namespace retaillink::import
