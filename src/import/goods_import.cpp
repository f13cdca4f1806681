#include "import/goods_import.hpp"

namespace retaillink::import {

// Must be called before Append, which replaces the remembered group. Without a sink no record
// exists yet, so the offset is 0.
std::uint32_t GoodsFileWriter::GroupOffset(std::string_view group) {
  if (!SameText(group, lastGroup_.View()))
    groupOffset_ = sink_ ? static_cast<std::uint32_t>(sink_->FileOffset()) : 0;
  return groupOffset_;
}

bool GoodsFileWriter::Append(DeviceFile& goodsFile, std::span<const std::uint8_t> record,
                             std::string_view key, std::string_view group) {
  // The sink is bound to the file of the first call; later calls must pass the same one.
  if (!sink_) sink_.emplace(goodsFile);
  std::uint64_t offset = 0;
  if (!sink_->Append(record, offset)) return false;
  // A record without a key is stored but gets no index entry.
  if (!key.empty()) index_.Add(AsBytes(key), static_cast<std::uint32_t>(offset));
  lastKey_.Assign(key);
  lastGroup_.Assign(group);
  return true;
}

bool GoodsFileWriter::WriteIndex(LaterFiles& files, platform::MessagePump& pump,
                                 std::size_t maxOffsets) {
  return files.Write(kIndexLetter, [&](DeviceFile& indexFile) {
    PagedWriter sink(indexFile);
    return WriteIndexFile(index_, sink, pump, maxOffsets);
  });
}

bool GoodsBuilder::AddLine(TextColumns c, DeviceFile& goodsFile) {
  const std::string_view key = CutToLimit(c[0], kGoodsKeyLimit);
  const std::string_view group = CutToLimit(c[1], kGroupLimit);
  // Consecutive lines with the same columns 1 and 2 describe one goods:
  // only the first makes a goods record, every one may name a lot.
  const bool repeated = goods_.Repeats(key, group);
  if (!repeated) ++number_;

  const std::int32_t amount = ParseFixedPoint(c[5]);
  if (const std::string_view lot = CutToLimit(c[8], kLotCodeLimit); !lot.empty()) {
    lots_.Add(AsBytes(lot), amount, number_, AsBytes(c[9]), AsBytes(c[10]));
  }
  if (repeated) return true;

  const GoodsRecordFields fields{key,
                                 group,
                                 CutToLimit(c[2], kStoredTextLimit),
                                 c[3],
                                 c[4],
                                 GoodsLineAmounts(amount, c[6], c[7], c[11]),
                                 number_,
                                 goods_.GroupOffset(group)};
  const std::size_t n = BuildGoodsRecord(record_, fields);
  return goods_.Append(goodsFile, std::span(record_).first(n), key, group);
}

bool GoodsBuilder::WriteLaterFiles(LaterFiles& files, platform::MessagePump& pump) {
  return files.Write(kLotLetter, [&](DeviceFile& lotFile) {
    PagedWriter sink(lotFile);
    return WriteLotFile(lots_, sink, pump);
  }) && goods_.WriteIndex(files, pump, kMaxIndexOffsets);
}

int ImportGoods(const link::LinkServices& link, const ImportArguments& args, std::int32_t code,
                std::int32_t indexCode, std::int32_t lotCode) {
  GoodsBuilder builder;
  const DeviceFileStep files[] = {
      {kGoodsLetter, code},
      {kIndexLetter, indexCode, IndexFilePauseMs},
      {kLotLetter, lotCode},
  };
  return ImportToDeviceFiles(link, args, {kGoodsColumns, kGoodsColumnBuffer, files}, builder);
}

}  // namespace retaillink::import
