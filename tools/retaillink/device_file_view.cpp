#include "device_file_view.hpp"

#include <cstdlib>

#include "import/block_files.hpp"
#include "import/goods_files.hpp"

namespace retaillink::tool {
namespace {

using import::ByteView;

Field Text(std::string name, ByteView bytes) {
  return Field{std::move(name), std::string(bytes.begin(), bytes.end()), false};
}

Field Number(std::string name, std::int64_t value) {
  return Field{std::move(name), std::to_string(value), true};
}

Field Amount(std::string name, std::int32_t hundredths) {
  return Field{std::move(name), Hundredths(hundredths), true};
}

RecordView ShowGoods(const import::GoodsRecordView& r) {
  return {"goods",
          r.offset,
          {Number("record_number", r.number), Text("key", r.key), Text("group", r.group),
           Number("group_offset", r.groupOffset), Text("text3", r.text), Text("text4", r.first),
           Text("text5", r.second), Amount("amount6", r.amounts.column6),
           Amount("amount7", r.amounts.column7), Amount("amount8", r.amounts.column8),
           Amount("amount12", r.amounts.column12)}};
}

RecordView ShowK8Goods(const import::K8GoodsRecordView& r) {
  return {"goods",
          r.offset,
          {Text("key", r.key), Text("group", r.group), Number("group_offset", r.groupOffset),
           Text("text3", r.text), Text("text4", r.column4), Text("text5", r.column5),
           Text("text13", r.column13), Text("text14", r.column14),
           Amount("amount6", r.amounts.column6), Amount("amount7", r.amounts.column7),
           Amount("amount8", r.amounts.column8), Amount("amount12", r.amounts.column12)}};
}

RecordView ShowIndex(const import::IndexRecordView& r) {
  RecordView v{"index", r.offset, {Text("key", r.key), Number("count", static_cast<std::int64_t>(r.count))}};
  for (std::size_t i = 0; i < r.count; ++i) v.fields.push_back(Number("offset", r.Offset(i)));
  return v;
}

RecordView ShowLot(const import::LotRecordView& r) {
  return {"lot",
          r.offset,
          {Number("record_number", r.goodsNumber), Number("group_offset", r.groupOffset),
           Amount("amount", r.amount), Text("lot_code", r.code), Text("lot_text1", r.firstText),
           Text("lot_text2", r.secondText)}};
}

// Where a file stops reading as its kind, in words.
std::string Problem(DeviceFileKind kind, const import::Malformed& m, const FileView& view) {
  const std::string at = std::to_string(m.offset);
  switch (m.defect) {
    case import::Defect::kNoRecord: return "no record can start at offset " + at;
    case import::Defect::kNoBlock: return "no block signature at offset " + at;
    case import::Defect::kBlockPastEnd: return "the block at offset " + at + " does not fit in the file";
    case import::Defect::kIndexPastEnd: return "the index runs past the end of the file";
    case import::Defect::kRecordPastEnd:
      if (kind == DeviceFileKind::kBill)
        return "a record of the block at offset " + std::to_string(m.block) + " runs past it";
      // The base data file's one block: its line and the records read
      // before the one that runs past make that record's number.
      return "record " + std::to_string(view.records.size()) + " runs past the end of the file";
  }
  return "malformed at offset " + at;
}

template <class Reading, class Show>
FileView ViewPaged(DeviceFileKind kind, const Reading& reading, Show show) {
  FileView view;
  for (const auto& r : reading.records) view.records.push_back(show(r));
  if (reading.malformed) view.problems.push_back(Problem(kind, *reading.malformed, view));
  return view;
}

FileView ViewBase(std::span<const std::uint8_t> bytes) {
  const auto reading = import::ReadBaseFile(bytes);
  FileView view;
  for (const import::BaseBlockView& block : reading.records) {
    view.records.push_back({"block", block.offset,
                            {Number("code", block.code), Number("records", block.count)}});
    for (const import::BaseRecordView& r : block.records) {
      view.records.push_back({"record", r.entryOffset,
                              {Number("data_offset", r.dataOffset), Text("text1", r.first),
                               Text("text2", r.second), Text("text3", r.third)}});
    }
  }
  if (reading.malformed) view.problems.push_back(Problem(DeviceFileKind::kBase, *reading.malformed, view));
  return view;
}

FileView ViewBill(std::span<const std::uint8_t> bytes) {
  const auto reading = import::ReadBillFile(bytes);
  FileView view;
  for (const import::BillBlockView& block : reading.records) {
    view.records.push_back({"block", block.offset,
                            {Number("code", block.code), Number("size", block.size),
                             Number("header_size", block.headerSize), Number("records", block.count),
                             Number("tag", block.tag), Text("key", block.key)}});
    for (const import::BillRecordView& r : block.records) {
      view.records.push_back(
          {"record", r.entryOffset,
           {Number("data_offset", r.dataOffset), Text("text2", r.second), Text("text3", r.first),
            Amount("value4", r.value4), Amount("value5", r.value5), Text("text6", r.third),
            Text("text7", r.joinedLeft), Text("text8", r.joinedRight)}});
    }
  }
  if (reading.malformed) view.problems.push_back(Problem(DeviceFileKind::kBill, *reading.malformed, view));
  return view;
}

}  // namespace

std::optional<DeviceFileKind> KindFromName(const std::string& name) {
  if (name == "goods") return DeviceFileKind::kGoods;
  if (name == "goods-k8") return DeviceFileKind::kGoodsK8;
  if (name == "index") return DeviceFileKind::kIndex;
  if (name == "index-k8") return DeviceFileKind::kIndexK8;
  if (name == "lot") return DeviceFileKind::kLot;
  if (name == "base") return DeviceFileKind::kBase;
  if (name == "bill") return DeviceFileKind::kBill;
  return std::nullopt;
}

const char* KindName(DeviceFileKind kind) {
  switch (kind) {
    case DeviceFileKind::kGoods: return "goods";
    case DeviceFileKind::kGoodsK8: return "goods-k8";
    case DeviceFileKind::kIndex: return "index";
    case DeviceFileKind::kIndexK8: return "index-k8";
    case DeviceFileKind::kLot: return "lot";
    case DeviceFileKind::kBase: return "base";
    case DeviceFileKind::kBill: return "bill";
  }
  return "?";
}

FileView ViewDeviceFile(DeviceFileKind kind, std::span<const std::uint8_t> bytes) {
  switch (kind) {
    case DeviceFileKind::kGoods: return ViewPaged(kind, import::ReadGoodsFile(bytes), ShowGoods);
    case DeviceFileKind::kGoodsK8: return ViewPaged(kind, import::ReadK8GoodsFile(bytes), ShowK8Goods);
    case DeviceFileKind::kIndex:
    case DeviceFileKind::kIndexK8: return ViewPaged(kind, import::ReadIndexFile(bytes), ShowIndex);
    case DeviceFileKind::kLot: return ViewPaged(kind, import::ReadLotFile(bytes), ShowLot);
    case DeviceFileKind::kBase: return ViewBase(bytes);
    case DeviceFileKind::kBill: return ViewBill(bytes);
  }
  return {};
}

DeviceFileKind GoodsKindOf(std::span<const std::uint8_t> bytes) {
  // A goods file of the goods import numbers its records 1, 2, ... without
  // a gap; a file that does not, but reads whole as a K8/T4 goods file, is
  // one.
  const auto goods = import::ReadGoodsFile(bytes);
  bool numbered = goods.WellFormed();
  std::uint32_t expected = 1;
  for (const import::GoodsRecordView& r : goods.records) numbered = numbered && r.number == expected++;
  if (!numbered && import::ReadK8GoodsFile(bytes).WellFormed()) return DeviceFileKind::kGoodsK8;
  return DeviceFileKind::kGoods;
}

std::string Hundredths(std::int32_t value) {
  const std::int64_t v = value;
  const std::int64_t a = std::llabs(v);
  std::string s = std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") + std::to_string(a % 100);
  return v < 0 ? "-" + s : s;
}

}  // namespace retaillink::tool
