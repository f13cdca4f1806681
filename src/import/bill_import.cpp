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

void BeginBillBlock(BlockBuffer& block, std::int32_t code, std::int32_t tag,
                    std::string_view key) {
  block.Clear();
  const std::size_t headerSize = BillHeaderSize(key.size());
  std::vector<std::uint8_t>& header = block.Header();
  header.assign(headerSize, kBillHeaderFill);
  std::fill_n(header.begin(), kBillFixedHeader, 0);
  header[0] = header[1] = header[2] = kBlockSignature;
  header[3] = static_cast<std::uint8_t>(code);
  StoreBigEndian16(std::span(header).subspan<8, 2>(), static_cast<std::uint16_t>(headerSize));
  header[16] = static_cast<std::uint8_t>(tag);
  header[17] = static_cast<std::uint8_t>(key.size());
  std::copy(key.begin(), key.end(), header.begin() + kBillFixedHeader);
}

void AddBillRecord(BlockBuffer& block, const BillRecord& record) {
  const bool joined = !record.joinedLeft.empty() || !record.joinedRight.empty();
  const std::size_t joinedLength =
      joined ? record.joinedLeft.size() + 1 + record.joinedRight.size() : 0;

  const std::span<std::uint8_t> entry = block.AddIndexEntry();
  std::fill_n(entry.begin() + 4, 4, 0xFF);
  entry[8] = static_cast<std::uint8_t>(record.first.size());
  entry[9] = static_cast<std::uint8_t>(record.second.size());
  entry[10] = static_cast<std::uint8_t>(record.third.size());
  entry[11] = static_cast<std::uint8_t>(joinedLength);
  StoreBigEndian32(entry.subspan<12, 4>(), record.value5);
  StoreBigEndian32(entry.subspan<16, 4>(), record.value4);

  block.AddData(AsBytes(record.first));
  block.AddData(AsBytes(record.second));
  block.AddData(AsBytes(record.third));
  if (joined) {
    block.AddData(AsBytes(record.joinedLeft));
    block.AddData(std::span(&kBillJoin, 1));
    block.AddData(AsBytes(record.joinedRight));
  }
}

bool FinishBillBlock(BlockBuffer& block) {
  if (!block.FitsThirtyTwoBits()) return false;
  std::vector<std::uint8_t>& header = block.Header();
  StoreBigEndian32(std::span(header).subspan<4, 4>(), static_cast<std::uint32_t>(block.BlockSize()));
  StoreBigEndian32(std::span(header).subspan<12, 4>(), block.RecordCount());
  block.FinishOffsets();
  return true;
}

bool BillBuilder::WriteCurrentBlock(DeviceFile& file) {
  return FinishBillBlock(block_) && WriteBlock(file, block_);
}

bool BillBuilder::AddLine(TextColumns columns, DeviceFile& file) {
  const std::string_view key = BillKey(columns);
  // Keys are compared byte for byte, so letter case counts.
  const bool sameKey = started_ && key == std::string_view(key_.data(), keyLength_);
  if (!sameKey) {
    if (started_ && !WriteCurrentBlock(file)) return false;
    BeginBillBlock(block_, code_, tag_, key);
    std::copy(key.begin(), key.end(), key_.begin());
    keyLength_ = key.size();
    started_ = true;
  }
  AddBillRecord(block_, BillRecordFields(columns));
  return true;
}

bool BillBuilder::Finish(DeviceFile& file) {
  // A text file without records gives an empty device file.
  return !started_ || WriteCurrentBlock(file);
}

int ImportTextBill(const link::LinkServices& link, const ImportArguments& args, std::int32_t code,
                   std::int32_t tag) {
  BillBuilder builder(code, tag);
  return ImportToOneDeviceFile(link, args, kBillLetter, code, kBillColumns, builder);
}

}  // namespace retaillink::import
