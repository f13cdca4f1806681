#include "device_file_view.hpp"

#include <cstdlib>
#include <map>

#include "import/block_files.hpp"
#include "import/goods_files.hpp"
#include "json_text.hpp"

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
  RecordView v{
      "index", r.offset, {Text("key", r.key), Number("count", static_cast<std::int64_t>(r.count))}};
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
    case import::Defect::kBlockPastEnd:
      return "the block at offset " + at + " does not fit in the file";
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

std::string At(std::uint64_t offset) { return "offset " + std::to_string(offset); }

std::string Quote(ByteView text) {
  return "\"" + Printable(std::string(text.begin(), text.end())) + "\"";
}

// The goods import numbers its goods records 1, 2, ... without a gap.
void CheckGoodsNumbers(const import::FileReading<import::GoodsRecordView>& goods, FileView& view) {
  std::uint32_t due = 1;
  for (const import::GoodsRecordView& r : goods.records) {
    if (r.number != due) {
      view.problems.push_back("the goods record at " + At(r.offset) + " carries number " +
                              std::to_string(r.number) + " where " + std::to_string(due) +
                              " is due: goods records are numbered 1, 2, ... without a gap");
      return;
    }
    ++due;
  }
}

// The base data file is its block and nothing more: the records' data
// follow each other from the end of the index, and the last one ends the
// file.
void CheckBase(const import::FileReading<import::BaseBlockView>& reading, ByteView bytes,
               FileView& view) {
  if (!reading.WellFormed() || reading.records.empty()) return;
  const import::BaseBlockView& block = reading.records.front();
  if (block.records.size() != block.count) return;
  std::uint64_t end = import::kBaseHeaderSize + std::uint64_t{import::kBaseEntrySize} * block.count;
  for (std::size_t i = 0; i < block.records.size(); ++i) {
    const import::BaseRecordView& r = block.records[i];
    if (r.dataOffset != end) {
      view.problems.push_back("record " + std::to_string(i + 1) + " (its index entry at " +
                              At(r.entryOffset) + ") has its data at " + At(r.dataOffset) +
                              ", but the data before it end at " + At(end));
      return;
    }
    end += r.first.size() + r.second.size() + r.third.size();
  }
  if (end != bytes.size()) {
    view.problems.push_back(std::to_string(bytes.size() - end) + " bytes follow the data of the " +
                            std::to_string(block.count) + " records at " + At(end) +
                            ": the file is " + std::to_string(bytes.size()) +
                            " bytes, but the record count at offset 4 gives " +
                            std::to_string(end));
  }
}

// Each bill block is its header (the key, then fill 0x90 up to the size
// its key gives), its index and its records' data, one after the other, and
// as long as its header says.
void CheckBill(const import::FileReading<import::BillBlockView>& reading, ByteView bytes,
               FileView& view) {
  for (const import::BillBlockView& block : reading.records) {
    const std::uint64_t at = block.offset;
    const std::size_t headerSize = import::BillHeaderSize(block.key.size());
    if (block.headerSize != headerSize) {
      view.problems.push_back("the block at " + At(at) + " gives a header size of " +
                              std::to_string(block.headerSize) + " at " + At(at + 8) +
                              ", but its key of " + std::to_string(block.key.size()) +
                              " bytes makes it " + std::to_string(headerSize));
      return;
    }
    for (std::uint64_t f = at + import::kBillFixedHeader + block.key.size(); f < at + headerSize;
         ++f) {
      if (import::ByteAt(bytes, f) != import::kBillHeaderFill) {
        view.problems.push_back("the block at " + At(at) + " has the byte " +
                                std::to_string(import::ByteAt(bytes, f)) + " at " + At(f) +
                                " where its header's fill 0x90 should be");
        return;
      }
    }
    // The records and size of a block that did not read to its end are
    // not checked: the reading says where it stopped.
    if (block.records.size() != block.count) return;
    std::uint64_t end = headerSize + std::uint64_t{import::kBillEntrySize} * block.count;
    for (std::size_t i = 0; i < block.records.size(); ++i) {
      const import::BillRecordView& r = block.records[i];
      if (r.dataOffset != end) {
        view.problems.push_back("record " + std::to_string(i + 1) + " of the block at " + At(at) +
                                " (its index entry at " + At(r.entryOffset) + ") has its data at " +
                                At(at + r.dataOffset) + ", but the data before it end at " +
                                At(at + end));
        return;
      }
      // The four length bytes of the index entry.
      for (std::uint64_t l = 8; l < 12; ++l) end += import::ByteAt(bytes, r.entryOffset + l);
    }
    if (end != block.size) {
      view.problems.push_back("the block at " + At(at) + " is " + std::to_string(block.size) +
                              " bytes (at " + At(at + 4) + "), but its header, its " +
                              std::to_string(block.count) + " index entries (count at " +
                              At(at + 12) + ") and their data make " + std::to_string(end));
      return;
    }
  }
}

// Keys of the goods records by their offsets, from a goods file of either
// goods import; false when the file does not read whole.
template <class Reading>
bool KeysByOffset(const Reading& reading, std::map<std::uint64_t, ByteView>& keys) {
  for (const auto& r : reading.records) keys[r.offset] = r.key;
  return reading.WellFormed();
}

FileView ViewBase(std::span<const std::uint8_t> bytes) {
  const auto reading = import::ReadBaseFile(bytes);
  FileView view;
  for (const import::BaseBlockView& block : reading.records) {
    view.records.push_back(
        {"block", block.offset, {Number("code", block.code), Number("records", block.count)}});
    for (const import::BaseRecordView& r : block.records) {
      view.records.push_back({"record",
                              r.entryOffset,
                              {Number("data_offset", r.dataOffset), Text("text1", r.first),
                               Text("text2", r.second), Text("text3", r.third)}});
    }
  }
  if (reading.malformed)
    view.problems.push_back(Problem(DeviceFileKind::kBase, *reading.malformed, view));
  CheckBase(reading, bytes, view);
  return view;
}

FileView ViewBill(std::span<const std::uint8_t> bytes) {
  const auto reading = import::ReadBillFile(bytes);
  FileView view;
  for (const import::BillBlockView& block : reading.records) {
    view.records.push_back(
        {"block",
         block.offset,
         {Number("code", block.code), Number("size", block.size),
          Number("header_size", block.headerSize), Number("records", block.count),
          Number("tag", block.tag), Text("key", block.key)}});
    for (const import::BillRecordView& r : block.records) {
      view.records.push_back(
          {"record",
           r.entryOffset,
           {Number("data_offset", r.dataOffset), Text("text2", r.second), Text("text3", r.first),
            Amount("value4", r.value4), Amount("value5", r.value5), Text("text6", r.third),
            Text("text7", r.joinedLeft), Text("text8", r.joinedRight)}});
    }
  }
  if (reading.malformed)
    view.problems.push_back(Problem(DeviceFileKind::kBill, *reading.malformed, view));
  CheckBill(reading, bytes, view);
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
    case DeviceFileKind::kGoods: {
      const auto goods = import::ReadGoodsFile(bytes);
      FileView view = ViewPaged(kind, goods, ShowGoods);
      CheckGoodsNumbers(goods, view);
      return view;
    }
    case DeviceFileKind::kGoodsK8:
      return ViewPaged(kind, import::ReadK8GoodsFile(bytes), ShowK8Goods);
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
  for (const import::GoodsRecordView& r : goods.records)
    numbered = numbered && r.number == expected++;
  if (!numbered && import::ReadK8GoodsFile(bytes).WellFormed()) return DeviceFileKind::kGoodsK8;
  return DeviceFileKind::kGoods;
}

std::string Hundredths(std::int32_t value) {
  const std::int64_t v = value;
  const std::int64_t a = std::llabs(v);
  std::string s =
      std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") + std::to_string(a % 100);
  return v < 0 ? "-" + s : s;
}

std::vector<std::string> CheckIndexAgainstGoods(std::span<const std::uint8_t> index,
                                                const std::string& indexName,
                                                std::span<const std::uint8_t> goods,
                                                DeviceFileKind goodsKind,
                                                const std::string& goodsName) {
  const auto entries = import::ReadIndexFile(index);
  std::map<std::uint64_t, ByteView> keys;
  const bool whole = goodsKind == DeviceFileKind::kGoodsK8
                         ? KeysByOffset(import::ReadK8GoodsFile(goods), keys)
                         : KeysByOffset(import::ReadGoodsFile(goods), keys);
  if (!whole)
    return {goodsName + " does not read whole as a " + KindName(goodsKind) +
            " file, so the offsets of " + indexName + " cannot all be checked against it"};
  std::string first;
  std::size_t wrong = 0;
  for (const import::IndexRecordView& r : entries.records) {
    for (std::size_t i = 0; i < r.count; ++i) {
      const std::uint32_t offset = r.Offset(i);
      const auto it = keys.find(offset);
      std::string what;
      if (offset >= goods.size()) {
        what = "past the end of " + goodsName + " (" + std::to_string(goods.size()) + " bytes)";
      } else if (it == keys.end()) {
        what = "where no goods record of " + goodsName + " begins";
      } else if (!std::equal(it->second.begin(), it->second.end(), r.key.begin(), r.key.end())) {
        what = "whose goods record in " + goodsName + " has the key " + Quote(it->second);
      } else {
        continue;
      }
      if (wrong++ == 0)
        first = indexName + ": the index record at " + At(r.offset) + " (key " + Quote(r.key) +
                ") lists the goods record offset " + std::to_string(offset) + ", " + what;
    }
  }
  if (wrong == 0) return {};
  if (wrong > 1) first += " (and " + std::to_string(wrong - 1) + " more offsets that do not hold)";
  return {first + ": one of the two files is cut short, or they come from different imports"};
}

std::vector<std::string> CheckLotsAgainstGoods(std::span<const std::uint8_t> lots,
                                               const std::string& lotName,
                                               std::span<const std::uint8_t> goods,
                                               const std::string& goodsName) {
  const auto records = import::ReadLotFile(lots);
  const auto goodsRecords = import::ReadGoodsFile(goods);
  if (!goodsRecords.WellFormed())
    return {goodsName + " does not read whole as a goods file, so the goods record numbers of " +
            lotName + " cannot be checked against it"};
  const std::size_t count = goodsRecords.records.size();
  std::size_t wrong = 0;
  std::string first;
  for (const import::LotRecordView& r : records.records) {
    if (r.goodsNumber <= count) continue;
    if (wrong++ == 0)
      first = lotName + ": the lot record at " + At(r.offset) + " names goods record " +
              std::to_string(r.goodsNumber) + ", but " + goodsName + " holds " +
              std::to_string(count);
  }
  if (wrong == 0) return {};
  if (wrong > 1) first += " (and " + std::to_string(wrong - 1) + " more lot records past it)";
  return {first + ": one of the two files is cut short, or they come from different imports"};
}

}  // namespace retaillink::tool
