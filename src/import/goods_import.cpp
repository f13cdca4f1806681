#include "import/goods_import.hpp"
#include "import/reading_step.hpp"

#include <algorithm>

namespace retaillink::import {
namespace {

// Appends a text at `at`; returns the position after it.
std::size_t PutText(std::span<std::uint8_t> record, std::size_t at, std::string_view text) {
  const std::span<std::uint8_t> room = record.subspan(at, text.size());
  std::copy(text.begin(), text.end(), room.begin());
  return at + text.size();
}

// A text followed by its zero byte, when it is not empty.
std::size_t PutPresentText(std::span<std::uint8_t> record, std::size_t at, std::string_view text) {
  if (text.empty()) return at;
  at = PutText(record, at, text);
  record[at] = 0;
  return at + 1;
}

std::uint8_t LengthByte(std::string_view text) {
  return text.empty() ? 0 : static_cast<std::uint8_t>(text.size() + 1);
}

}  // namespace

GoodsAmounts GoodsLineAmounts(std::int32_t column6, std::string_view c7, std::string_view c8,
                              std::string_view c12) {
  GoodsAmounts a;
  a.column6 = column6;
  a.column7 = ParseFixedPoint(c7);
  a.column8 = ParseFixedPoint(c8);
  a.column12 = c12.empty() ? a.column8 : ParseFixedPoint(c12);
  return a;
}

std::size_t BuildGoodsRecord(std::span<std::uint8_t, kGoodsRecordBuffer> record,
                             const GoodsRecordFields& f) {
  // Each text is held by its own limit, so a record stays well inside the
  // buffer: 28 + 40 + 32 + 55 + 144 bytes at most with 71-byte columns 4, 5.
  static_assert(kGoodsRecordHeadSize + (kGroupLimit + 1) + (kGoodsKeyLimit + 1) +
                    (kStoredTextLimit + 1) + 2 * (kMaxColumnBuffer - 1) + 2 <=
                kGoodsRecordBuffer);
  const std::string_view text = f.text.substr(0, kStoredTextLimit);
  const std::string_view key = f.key.substr(0, kGoodsKeyLimit);
  const std::string_view group = f.group.substr(0, kGroupLimit);
  const std::string_view first = f.first.substr(0, kMaxColumnBuffer - 1);
  const std::string_view second = f.second.substr(0, kMaxColumnBuffer - 1);

  // The head is cleared, the texts are written byte for byte after it: the
  // rest of the buffer is never part of the record.
  std::fill_n(record.begin(), kGoodsRecordHeadSize, 0);
  record[0] = static_cast<std::uint8_t>(kGoodsKeyMark + (key.empty() ? 0 : key.size() + 1));
  record[1] = LengthByte(group);
  record[2] = LengthByte(text);
  record[3] = static_cast<std::uint8_t>(first.size() + second.size() + 2);
  StoreBigEndian32(record.subspan<4, 4>(), f.number);
  StoreBigEndian32(record.subspan<8, 4>(), f.groupOffset);
  StoreBigEndian32(record.subspan<12, 4>(), f.amounts.column7);
  StoreBigEndian32(record.subspan<16, 4>(), f.amounts.column8);
  StoreBigEndian32(record.subspan<20, 4>(), f.amounts.column12);
  StoreBigEndian32(record.subspan<24, 4>(), f.amounts.column6);
  std::size_t at = kGoodsRecordHeadSize;
  at = PutPresentText(record, at, group);
  at = PutPresentText(record, at, key);
  at = PutPresentText(record, at, text);
  at = PutText(record, at, first);
  record[at++] = kTab;
  at = PutText(record, at, second);
  record[at++] = 0;
  return at;
}

bool GoodsBuilder::AddLine(TextColumns c) {
  const std::string_view key = CutToLimit(c[0], kGoodsKeyLimit);
  const std::string_view group = CutToLimit(c[1], kGroupLimit);
  // Consecutive lines with the same columns 1 and 2 describe one goods:
  // only the first makes a goods record, every one may name a lot.
  const bool repeated = key == lastKey_.View() && group == lastGroup_.View();
  if (!repeated) ++number_;

  const std::int32_t amount = ParseFixedPoint(c[5]);
  if (const std::string_view lot = CutToLimit(c[8], kLotCodeLimit); !lot.empty()) {
    lots_.Add(AsBytes(lot), amount, number_, AsBytes(c[9]), AsBytes(c[10]));
  }
  if (repeated) return true;

  // Taken before the page-fit test: a record that begins a new page keeps
  // the offset where the fill starts.
  if (group != lastGroup_.View()) groupOffset_ = static_cast<std::uint32_t>(goods_.NextOffset());
  GoodsRecordFields fields{key, group, CutToLimit(c[2], kStoredTextLimit), c[3], c[4],
                           GoodsLineAmounts(amount, c[6], c[7], c[11]), number_, groupOffset_};
  const std::size_t n = BuildGoodsRecord(record_, fields);
  std::uint64_t offset = 0;
  if (!goods_.Append(std::span(record_).first(n), offset)) return false;
  if (!key.empty()) index_.Add(AsBytes(key), static_cast<std::uint32_t>(offset));
  lastKey_.Assign(key);
  lastGroup_.Assign(group);
  return true;
}

int ImportGoods(const link::LinkServices& link, const ImportArguments& args, std::int32_t code,
                std::int32_t indexCode, std::int32_t lotCode) {
  // An empty path would name device files of the letter alone in the
  // current directory; it is refused before anything is deleted.
  if (IsEmptyTextPath(link.files, args.path)) return kTextNotOpened;
  DeviceFile goods(link.files, args.path, kGoodsLetter);
  DeviceFile index(link.files, args.path, kIndexLetter);
  DeviceFile lot(link.files, args.path, kLotLetter);

  if (const int r = goods.DeleteStale(); r != 0) return r;
  if (const int r = index.DeleteStale(); r != 0) return r;
  if (const int r = index.Create(); r != 0) return r;
  if (const int r = lot.DeleteStale(); r != 0) return r;
  if (const int r = lot.Create(); r != 0) return r;
  const TextLayout layout{SeparatorByte(args.separator), kGoodsColumns, kGoodsColumnBuffer,
                          HasHeader(args.header)};
  GoodsBuilder builder(goods);
  const ReadingResult reading = ReadTextIntoDeviceFile(
      link, args.path, layout, goods, [&](TextColumns columns) { return builder.AddLine(columns); });
  if (reading.failure != 0) return reading.failure;

  PagedFileSink lotSink(lot);
  if (!WriteLotFile(builder.Lots(), lotSink, link.pump) || !lot.Close()) return kDeviceFileFailed;
  PagedFileSink indexSink(index);
  if (!WriteIndexFile(builder.Index(), indexSink, link.pump) || !index.Close())
    return kDeviceFileFailed;

  const int lines = LineCountResult(reading.lines, layout.header);
  const DownloadItem items[] = {
      {goods.Name().c_str(), code},
      {index.Name().c_str(), indexCode, IndexFilePauseMs(lines)},
      {lot.Name().c_str(), lotCode},
  };
  if (const int r = DownloadDeviceFiles(link, items); r != 0) return r;
  return lines;
}

}  // namespace retaillink::import
