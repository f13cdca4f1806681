/*
 * Turns each goods list line that is not a repeat into one record of the goods file, and writes
 * the index file from what goods_ gathered on the way. ImportK8Goods only names the files and
 * hands a builder to ImportToDeviceFiles, which drives it through the ImportRecords interface.
 */
#include "import/k8_goods_import.hpp"

namespace retaillink::import {

bool K8GoodsBuilder::AddLine(TextColumns c, DeviceFile& goodsFile) {
  // Cut before the comparison, so lines whose key and group differ only past the limits look alike
  // to Repeats.
  const std::string_view key = CutToLimit(c[0], kK8GoodsKeyLimit);
  const std::string_view group = CutToLimit(c[1], kGroupLimit);
  // A repeated line gives nothing at all (it is still counted as a line).
  if (goods_.Repeats(key, group)) return true;

  const K8GoodsRecordFields fields{key,
                                   group,
                                   CutToLimit(c[2], kStoredTextLimit),
                                   c[3],
                                   c[4],
                                   c[12],
                                   c[13],
                                   GoodsLineAmounts(ParseFixedPoint(c[5]), c[6], c[7], c[11]),
                                   goods_.GroupOffset(group)};
  // record_ is reused for every line; only its first n bytes belong to this one.
  const std::size_t n = BuildK8GoodsRecord(record_, fields);
  return goods_.Append(goodsFile, std::span(record_).first(n), key, group);
}

bool K8GoodsBuilder::WriteLaterFiles(LaterFiles& files, platform::MessagePump& pump) {
  return goods_.WriteIndex(files, pump, kK8IndexOffsets);
}

int ImportK8Goods(const link::LinkServices& link, const ImportArguments& args, std::int32_t code,
                  std::int32_t indexCode) {
  K8GoodsBuilder builder;
  const DeviceFileStep files[] = {{kGoodsLetter, code}, {kIndexLetter, indexCode}};
  return ImportToDeviceFiles(link, args, {kK8Columns, kColumnBuffer, files}, builder);
}

}  // namespace retaillink::import
