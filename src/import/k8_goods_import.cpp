#include "import/k8_goods_import.hpp"
#include "import/reading_step.hpp"

#include <algorithm>

namespace retaillink::import {
namespace {

std::uint8_t LengthByte(std::string_view text) {
  return text.empty() ? 0 : static_cast<std::uint8_t>(text.size() + 1);
}

std::size_t PutPresentText(std::span<std::uint8_t> record, std::size_t at, std::string_view text) {
  if (text.empty()) return at;
  const std::span<std::uint8_t> room = record.subspan(at, text.size() + 1);
  std::copy(text.begin(), text.end(), room.begin());
  room.back() = 0;
  return at + room.size();
}

}  // namespace

std::size_t BuildK8GoodsRecord(std::span<std::uint8_t, kK8RecordBuffer> record,
                               const K8GoodsRecordFields& f) {
  constexpr std::size_t kText = kColumnBuffer - 1;
  static_assert(kGoodsRecordHeadSize + (kK8GoodsKeyLimit + 1) + (kGroupLimit + 1) +
                    (kStoredTextLimit + 1) + 4 * (kText + 1) <=
                kK8RecordBuffer);
  const std::string_view key = f.key.substr(0, kK8GoodsKeyLimit);
  const std::string_view group = f.group.substr(0, kGroupLimit);
  const std::string_view text = f.text.substr(0, kStoredTextLimit);
  const std::string_view c4 = f.column4.substr(0, kText);
  const std::string_view c5 = f.column5.substr(0, kText);
  const std::string_view c13 = f.column13.substr(0, kText);
  const std::string_view c14 = f.column14.substr(0, kText);

  // The head is cleared, the texts are written byte for byte after it: the
  // rest of the buffer is never part of the record.
  std::fill_n(record.begin(), kGoodsRecordHeadSize, 0);
  record[0] = key.empty() ? 0 : static_cast<std::uint8_t>(kGoodsKeyMark + key.size() + 1);
  record[1] = LengthByte(group);
  record[2] = LengthByte(text);
  record[3] = LengthByte(c4);
  record[4] = LengthByte(c5);
  record[5] = LengthByte(c13);
  record[6] = LengthByte(c14);
  StoreBigEndian32(record.subspan<8, 4>(), f.groupOffset);
  StoreBigEndian32(record.subspan<12, 4>(), f.amounts.column7);
  StoreBigEndian32(record.subspan<16, 4>(), f.amounts.column8);
  StoreBigEndian32(record.subspan<20, 4>(), f.amounts.column12);
  StoreBigEndian32(record.subspan<24, 4>(), f.amounts.column6);
  std::size_t at = kGoodsRecordHeadSize;
  // The length bytes stand in column order 1, 2, ...; the texts begin with
  // column 2.
  for (const std::string_view t : {group, key, text, c4, c5, c13, c14}) {
    at = PutPresentText(record, at, t);
  }
  return at;
}

bool K8GoodsBuilder::AddLine(TextColumns c) {
  const std::string_view key = CutToLimit(c[0], kK8GoodsKeyLimit);
  const std::string_view group = CutToLimit(c[1], kGroupLimit);
  // A repeated line gives nothing at all (it is still counted as a line).
  if (key == lastKey_.View() && group == lastGroup_.View()) return true;

  // Taken before the page-fit test, like the goods import's group offset.
  if (group != lastGroup_.View()) groupOffset_ = static_cast<std::uint32_t>(goods_.NextOffset());
  const K8GoodsRecordFields fields{key,   group, CutToLimit(c[2], kStoredTextLimit),
                                   c[3],  c[4],  c[12],
                                   c[13], GoodsLineAmounts(ParseFixedPoint(c[5]), c[6], c[7], c[11]),
                                   groupOffset_};
  const std::size_t n = BuildK8GoodsRecord(record_, fields);
  std::uint64_t offset = 0;
  if (!goods_.Append(std::span(record_).first(n), offset)) return false;
  if (!key.empty()) index_.Add(AsBytes(key), static_cast<std::uint32_t>(offset));
  lastKey_.Assign(key);
  lastGroup_.Assign(group);
  return true;
}

int ImportK8Goods(const link::LinkServices& link, const ImportArguments& args, std::int32_t code,
                  std::int32_t indexCode) {
  if (IsEmptyTextPath(link.files, args.path)) return kTextNotOpened;
  DeviceFile goods(link.files, args.path, kGoodsLetter);
  DeviceFile index(link.files, args.path, kIndexLetter);

  if (const int r = goods.DeleteStale(); r != 0) return r;
  if (const int r = index.DeleteStale(); r != 0) return r;
  if (const int r = index.Create(); r != 0) return r;
  const TextLayout layout{SeparatorByte(args.separator), kK8Columns, kColumnBuffer,
                          HasHeader(args.header)};
  K8GoodsBuilder builder(goods);
  const ReadingResult reading = ReadTextIntoDeviceFile(
      link, args.path, layout, goods, [&](TextColumns columns) { return builder.AddLine(columns); });
  if (reading.failure != 0) return reading.failure;

  PagedFileSink indexSink(index);
  if (!WriteIndexFile(builder.Index(), indexSink, link.pump, kK8IndexOffsets) || !index.Close())
    return kDeviceFileFailed;

  const DownloadItem items[] = {{goods.Name().c_str(), code}, {index.Name().c_str(), indexCode}};
  if (const int r = DownloadDeviceFiles(link, items); r != 0) return r;
  return LineCountResult(reading.lines, layout.header);
}

}  // namespace retaillink::import
