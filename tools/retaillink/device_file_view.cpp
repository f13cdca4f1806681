#include "device_file_view.hpp"

#include <algorithm>
#include <cstdlib>

#include "import/block_files.hpp"
#include "import/paged_layout.hpp"
#include "json_text.hpp"

namespace retaillink::tool {
namespace {

using import::ByteView;

// A paged file is read this many pages at a time.
constexpr std::size_t kWindowSize = 64 * import::kPageSize;

// Bytes of a file through one buffer: bytes the buffer holds already cost
// no read; others are read from where they begin, readAhead bytes or as
// many as asked for, whichever is more.
class FileWindow {
 public:
  FileWindow(const InputFile& file, std::size_t readAhead) : file_(file), readAhead_(readAhead) {}

  // The n bytes from offset, fewer only at the end of the file.
  ByteView Bytes(std::uint64_t offset, std::size_t n) {
    if (offset < start_ || offset - start_ + n > held_.size()) {
      buffer_.resize(std::max(readAhead_, n));
      held_ = file_.ReadAt(offset, buffer_);
      start_ = offset;
    }
    return import::BytesAt(held_, offset - start_, n);
  }

 private:
  const InputFile& file_;
  std::size_t readAhead_;
  std::vector<std::uint8_t> buffer_;
  ByteView held_;
  std::uint64_t start_ = 0;
};

bool Holds(std::uint64_t size, std::uint64_t at, std::uint64_t n) {
  return at <= size && n <= size - at;
}

// Walks the records of a paged file window after window; onRecord returns
// false to end the walk early. The defect where the file stops reading, if
// it does before its end or the walk was ended.
template <class View>
std::optional<import::Malformed> WalkPaged(const InputFile& file, import::PagedRecordLength length,
                                           View (*read)(ByteView, std::uint64_t),
                                           const std::function<bool(const View&)>& onRecord) {
  std::vector<std::uint8_t> buffer(kWindowSize);
  bool going = true;
  for (std::uint64_t at = 0; at < file.Size() && going; at += kWindowSize) {
    const ByteView window = file.ReadAt(at, buffer);
    const auto malformed = import::WalkPagedWindow(window, at, file.Size(), length,
                                                   [&](ByteView record, std::uint64_t offset) {
                                                     if (going)
                                                       going = onRecord(read(record, offset));
                                                   });
    if (malformed) return malformed;
  }
  return std::nullopt;
}

// Copies the bytes as they stand, without checking or converting their encoding, so the field owns
// its text and does not depend on the file's buffer.
Field Text(std::string name, ByteView bytes) {
  return Field{std::move(name), std::string(bytes.begin(), bytes.end()), false};
}

// The value is stored as decimal text; isNumber is what tells it from a text that happens to
// consist of digits.
Field Number(std::string name, std::int64_t value) {
  return Field{std::move(name), std::to_string(value), true};
}

// The file counts in hundredths, so 1250 becomes 12.50, still marked as a number although it has a
// decimal point.
Field Amount(std::string name, std::int32_t hundredths) {
  return Field{std::move(name), Hundredths(hundredths), true};
}

// The digits in amount6 to amount12 are the column numbers that r.amounts uses. record_number is
// the number that CheckGoodsNumbers tests.
RecordView ShowGoods(const import::GoodsRecordView& r) {
  return {"goods",
          r.offset,
          {Number("record_number", r.number), Text("key", r.key), Text("group", r.group),
           Number("group_offset", r.groupOffset), Text("text3", r.text), Text("text4", r.first),
           Text("text5", r.second), Amount("amount6", r.amounts.column6),
           Amount("amount7", r.amounts.column7), Amount("amount8", r.amounts.column8),
           Amount("amount12", r.amounts.column12)}};
}

// Unlike ShowGoods this gives no record_number, and ViewDeviceFile runs no numbering check on this
// kind.
RecordView ShowK8Goods(const import::K8GoodsRecordView& r) {
  return {"goods",
          r.offset,
          {Text("key", r.key), Text("group", r.group), Number("group_offset", r.groupOffset),
           Text("text3", r.text), Text("text4", r.column4), Text("text5", r.column5),
           Text("text13", r.column13), Text("text14", r.column14),
           Amount("amount6", r.amounts.column6), Amount("amount7", r.amounts.column7),
           Amount("amount8", r.amounts.column8), Amount("amount12", r.amounts.column12)}};
}

}  // namespace

// record_number is the number of the goods record the lot belongs to, not a number of the lot
// itself.
RecordView ShowLot(const import::LotRecordView& r) {
  return {"lot",
          r.offset,
          {Number("record_number", r.goodsNumber), Number("group_offset", r.groupOffset),
           Amount("amount", r.amount), Text("lot_code", r.code), Text("lot_text1", r.firstText),
           Text("lot_text2", r.secondText)}};
}

namespace {

std::string At(std::uint64_t offset) { return "offset " + std::to_string(offset); }

std::string Quote(ByteView text) {
  return "\"" + Printable(std::string(text.begin(), text.end())) + "\"";
}
std::string Quote(const std::string& text) { return "\"" + Printable(text) + "\""; }

std::string NoRecord(const import::Malformed& m) {
  return "no record can start at offset " + std::to_string(m.offset);
}

// A paged file of one of the kinds whose records need nothing but their own
// bytes: every record handed on, and where the file stops reading.
template <class View>
FileWalk WalkPagedKind(const InputFile& file, import::PagedRecordLength length,
                       View (*read)(ByteView, std::uint64_t), RecordView (*show)(const View&),
                       const RecordHandler& onRecord) {
  FileWalk walk;
  const auto malformed = WalkPaged<View>(file, length, read, [&](const View& r) {
    ++walk.entries;
    if (onRecord) onRecord(show(r));
    return true;
  });
  if (malformed) walk.problems.push_back(NoRecord(*malformed));
  return walk;
}

// The goods import numbers its goods records 1, 2, ... without a gap; the
// first record that does not carry its number is named.
std::string NumberProblem(const import::GoodsRecordView& r, std::uint32_t due) {
  return "the goods record at " + At(r.offset) + " carries number " + std::to_string(r.number) +
         " where " + std::to_string(due) +
         " is due: goods records are numbered 1, 2, ... without a gap";
}

FileWalk WalkGoods(const InputFile& file, const RecordHandler& onRecord) {
  FileWalk walk;
  std::optional<std::string> numbering;
  std::uint32_t due = 1;
  const auto malformed =
      WalkPaged<import::GoodsRecordView>(file, import::GoodsRecordLength, import::ReadGoodsRecord,
                                         [&](const import::GoodsRecordView& r) {
                                           ++walk.entries;
                                           if (onRecord) onRecord(ShowGoods(r));
                                           if (!numbering && r.number != due)
                                             numbering = NumberProblem(r, due);
                                           ++due;
                                           return true;
                                         });
  if (malformed) walk.problems.push_back(NoRecord(*malformed));
  if (numbering) walk.problems.push_back(*numbering);
  return walk;
}

// The base data file is its block and nothing more: the records' data
// follow each other from the end of the index, and the last one ends the
// file.
FileWalk WalkBase(const InputFile& file, const RecordHandler& onRecord) {
  FileWalk walk;
  if (file.Size() == 0) return walk;
  FileWindow index(file, 1 << 16);
  FileWindow data(file, 1 << 16);
  const std::optional<import::BaseBlockView> block =
      import::ReadBaseHeader(index.Bytes(0, import::kBaseHeaderSize));
  if (!block) {
    walk.problems.push_back("no block signature at offset 0");
    return walk;
  }
  ++walk.entries;
  if (onRecord)
    onRecord({"block", 0, {Number("code", block->code), Number("records", block->count)}});
  if (!import::BaseIndexFits(*block, file.Size())) {
    walk.problems.push_back("the index runs past the end of the file");
    return walk;
  }
  std::optional<std::string> joined;  // where the data do not follow each other
  std::uint64_t end = import::BaseEntryOffset(block->count);
  for (std::uint32_t i = 0; i < block->count; ++i) {
    const std::uint64_t e = import::BaseEntryOffset(i);
    const import::BaseEntry entry = import::ReadBaseEntry(index.Bytes(e, import::kBaseEntrySize));
    if (!Holds(file.Size(), entry.dataOffset, entry.DataLength())) {
      // Its line and the records read before it make the record's number.
      walk.problems.push_back("record " + std::to_string(walk.entries) +
                              " runs past the end of the file");
      return walk;
    }
    const ByteView bytes =
        data.Bytes(entry.dataOffset, static_cast<std::size_t>(entry.DataLength()));
    const import::BaseRecordView r = import::ReadBaseRecord(entry, e, bytes);
    ++walk.entries;
    if (onRecord) {
      onRecord({"record",
                r.entryOffset,
                {Number("data_offset", r.dataOffset), Text("text1", r.first),
                 Text("text2", r.second), Text("text3", r.third)}});
    }
    if (joined) continue;
    if (r.dataOffset != end) {
      joined = "record " + std::to_string(i + 1) + " (its index entry at " + At(r.entryOffset) +
               ") has its data at " + At(r.dataOffset) + ", but the data before it end at " +
               At(end);
      continue;
    }
    end += entry.DataLength();
  }
  if (joined) {
    walk.problems.push_back(*joined);
  } else if (end != file.Size()) {
    walk.problems.push_back(std::to_string(file.Size() - end) + " bytes follow the data of the " +
                            std::to_string(block->count) + " records at " + At(end) +
                            ": the file is " + std::to_string(file.Size()) +
                            " bytes, but the record count at offset 4 gives " +
                            std::to_string(end));
  }
  return walk;
}

// Each bill block is its header (the key, then fill 0x90 up to the size
// its key gives), its index and its records' data, one after the other, and
// as long as its header says. The first block that does not hold together
// is named; a block that does not read to its end stops the reading, and
// its records are not checked.
FileWalk WalkBill(const InputFile& file, const RecordHandler& onRecord) {
  FileWalk walk;
  FileWindow heads(file, 1 << 16);
  FileWindow data(file, 1 << 16);
  std::optional<std::string> inconsistent;
  std::uint64_t at = 0;
  while (at < file.Size()) {
    import::BillBlockView block;
    const ByteView head = heads.Bytes(at, import::kBillLongestHead);
    if (const std::optional<import::Defect> defect =
            import::ReadBillBlockHead(head, at, file.Size() - at, block)) {
      walk.problems.push_back(*defect == import::Defect::kNoBlock
                                  ? "no block signature at " + At(at)
                                  : "the block at " + At(at) + " does not fit in the file");
      break;
    }
    const std::size_t keyLength = block.key.size();
    ++walk.entries;
    if (onRecord) {
      onRecord({"block",
                block.offset,
                {Number("code", block.code), Number("size", block.size),
                 Number("header_size", block.headerSize), Number("records", block.count),
                 Number("tag", block.tag), Text("key", block.key)}});
    }
    // The block's header, before its records are read.
    const std::size_t headerSize = import::BillHeaderSize(keyLength);
    if (!inconsistent && block.headerSize != headerSize) {
      inconsistent = "the block at " + At(at) + " gives a header size of " +
                     std::to_string(block.headerSize) + " at " + At(at + 8) + ", but its key of " +
                     std::to_string(keyLength) + " bytes makes it " + std::to_string(headerSize);
    }
    for (std::uint64_t f = at + import::kBillFixedHeader + keyLength;
         !inconsistent && f < at + headerSize; ++f) {
      const std::uint8_t byte = import::ByteAt(heads.Bytes(f, 1), 0);
      if (byte != import::kBillHeaderFill) {
        inconsistent = "the block at " + At(at) + " has the byte " + std::to_string(byte) + " at " +
                       At(f) + " where its header's fill 0x90 should be";
      }
    }
    // Its records: they are checked once they all read.
    std::optional<std::string> records;
    std::uint64_t end = import::BillEntryOffset(block, block.count);
    for (std::uint32_t i = 0; i < block.count; ++i) {
      const std::uint64_t e = import::BillEntryOffset(block, i);
      const import::BillEntry entry =
          import::ReadBillEntry(heads.Bytes(at + e, import::kBillEntrySize));
      if (!Holds(block.size, entry.dataOffset, entry.DataLength())) {
        walk.problems.push_back("a record of the block at offset " + std::to_string(at) +
                                " runs past it");
        if (inconsistent) walk.problems.push_back(*inconsistent);
        return walk;
      }
      const import::BillRecordView r = import::ReadBillRecord(
          entry, at + e,
          data.Bytes(at + entry.dataOffset, static_cast<std::size_t>(entry.DataLength())));
      ++walk.entries;
      if (onRecord) {
        onRecord(
            {"record",
             r.entryOffset,
             {Number("data_offset", r.dataOffset), Text("text2", r.second), Text("text3", r.first),
              Amount("value4", r.value4), Amount("value5", r.value5), Text("text6", r.third),
              Text("text7", r.joinedLeft), Text("text8", r.joinedRight)}});
      }
      if (records) continue;
      if (r.dataOffset != end) {
        records = "record " + std::to_string(i + 1) + " of the block at " + At(at) +
                  " (its index entry at " + At(r.entryOffset) + ") has its data at " +
                  At(at + r.dataOffset) + ", but the data before it end at " + At(at + end);
        continue;
      }
      end += entry.DataLength();
    }
    if (!inconsistent && records) inconsistent = records;
    if (!inconsistent && end != block.size) {
      inconsistent = "the block at " + At(at) + " is " + std::to_string(block.size) +
                     " bytes (at " + At(at + 4) + "), but its header, its " +
                     std::to_string(block.count) + " index entries (count at " + At(at + 12) +
                     ") and their data make " + std::to_string(end);
    }
    at += block.size;
  }
  if (inconsistent) walk.problems.push_back(*inconsistent);
  return walk;
}

}  // namespace

// The match is exact and case-sensitive. These names must stay the same as those in KindName, and
// a new kind needs an entry in both and a case in ViewDeviceFile.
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
  // Reached only with a value that is none of the enumerators.
  return "?";
}

RecordView ShowIndex(const import::IndexRecordView& r) {
  RecordView v{
      "index", r.offset, {Text("key", r.key), Number("count", static_cast<std::int64_t>(r.count))}};
  for (std::size_t i = 0; i < r.count; ++i) v.fields.push_back(Number("offset", r.Offset(i)));
  return v;
}

FileWalk WalkDeviceFile(DeviceFileKind kind, const InputFile& file, const RecordHandler& onRecord) {
  switch (kind) {
    case DeviceFileKind::kGoods: return WalkGoods(file, onRecord);
    case DeviceFileKind::kGoodsK8:
      return WalkPagedKind<import::K8GoodsRecordView>(
          file, import::K8GoodsRecordLength, import::ReadK8GoodsRecord, ShowK8Goods, onRecord);
    case DeviceFileKind::kIndex:
    case DeviceFileKind::kIndexK8:
      return WalkPagedKind<import::IndexRecordView>(file, import::IndexRecordLength,
                                                    import::ReadIndexRecord, ShowIndex, onRecord);
    case DeviceFileKind::kLot:
      return WalkPagedKind<import::LotRecordView>(file, import::LotRecordLength,
                                                  import::ReadLotRecord, ShowLot, onRecord);
    case DeviceFileKind::kBase: return WalkBase(file, onRecord);
    case DeviceFileKind::kBill: return WalkBill(file, onRecord);
  }
  return {};
}

void WalkIndexRecords(const InputFile& file,
                      const std::function<void(const import::IndexRecordView&)>& onRecord) {
  WalkPaged<import::IndexRecordView>(file, import::IndexRecordLength, import::ReadIndexRecord,
                                     [&](const import::IndexRecordView& r) {
                                       onRecord(r);
                                       return true;
                                     });
}

void WalkLotRecords(const InputFile& file,
                    const std::function<void(const import::LotRecordView&)>& onRecord) {
  WalkPaged<import::LotRecordView>(file, import::LotRecordLength, import::ReadLotRecord,
                                   [&](const import::LotRecordView& r) {
                                     onRecord(r);
                                     return true;
                                   });
}

// ---- The table of offsets ----------------------------------------------------

void RecordOffsets::Add(std::uint64_t offset) {
  const std::uint64_t step = offset - last_;
  if (count_ % kStepsPerPiece == 0)
    steps_.push_back(std::make_unique_for_overwrite<std::uint16_t[]>(kStepsPerPiece));
  if (count_ == 0 || count_ - groups_.back().firstIndex == kGroupSize || step > 0xFFFF) {
    groups_.push_back({offset, count_});
    Step(count_) = 0;
  } else {
    Step(count_) = static_cast<std::uint16_t>(step);
  }
  last_ = offset;
  ++count_;
}

std::size_t RecordOffsets::GroupEnd(std::size_t group) const {
  return group + 1 < groups_.size() ? groups_[group + 1].firstIndex : count_;
}

std::uint64_t RecordOffsets::At(std::size_t index) const {
  const auto after =
      std::upper_bound(groups_.begin(), groups_.end(), index,
                       [](std::size_t i, const Group& g) { return i < g.firstIndex; });
  const Group& group = *(after - 1);
  std::uint64_t offset = group.offset;
  for (std::size_t i = group.firstIndex + 1; i <= index; ++i) offset += Step(i);
  return offset;
}

std::optional<std::size_t> RecordOffsets::Find(std::uint64_t offset) const {
  const auto after = std::upper_bound(groups_.begin(), groups_.end(), offset,
                                      [](std::uint64_t o, const Group& g) { return o < g.offset; });
  if (after == groups_.begin()) return std::nullopt;
  const std::size_t group = static_cast<std::size_t>(after - groups_.begin()) - 1;
  std::uint64_t at = groups_[group].offset;
  const std::size_t end = GroupEnd(group);
  for (std::size_t i = groups_[group].firstIndex; i < end; ++i) {
    if (i > groups_[group].firstIndex) at += Step(i);
    if (at == offset) return i;
    if (at > offset) break;
  }
  return std::nullopt;
}

// ---- The goods table -----------------------------------------------------------

GoodsTable::GoodsTable(InputFile file, DeviceFileKind kind) : file_(std::move(file)), kind_(kind) {
  std::optional<import::Malformed> malformed;
  if (kind_ == DeviceFileKind::kGoodsK8) {
    malformed = WalkPaged<import::K8GoodsRecordView>(file_, import::K8GoodsRecordLength,
                                                     import::ReadK8GoodsRecord,
                                                     [&](const import::K8GoodsRecordView& r) {
                                                       offsets_.Add(r.offset);
                                                       return true;
                                                     });
    walk_.entries = offsets_.Count();
    if (malformed) walk_.problems.push_back(NoRecord(*malformed));
  } else {
    std::optional<std::string> numbering;
    malformed = WalkPaged<import::GoodsRecordView>(
        file_, import::GoodsRecordLength, import::ReadGoodsRecord,
        [&](const import::GoodsRecordView& r) {
          const std::size_t place = offsets_.Count();
          const std::uint32_t due = static_cast<std::uint32_t>(place + 1);
          if (numbered_ && r.number != due) {
            numbered_ = false;
            inOrder_ = place;
            numbering = NumberProblem(r, due);
          }
          if (!numbered_) numbers_.emplace_back(r.number, static_cast<std::uint32_t>(place));
          offsets_.Add(r.offset);
          return true;
        });
    walk_.entries = offsets_.Count();
    if (malformed) walk_.problems.push_back(NoRecord(*malformed));
    if (numbering) walk_.problems.push_back(*numbering);
    if (numbered_) inOrder_ = offsets_.Count();
    std::sort(numbers_.begin(), numbers_.end());
  }
  whole_ = !malformed;
}

std::string GoodsTable::KeyOfRecord(std::size_t index) const {
  const std::uint64_t offset = offsets_.At(index);
  // A record ends within its page; the goods import's are at most 299 bytes.
  const std::uint64_t pageRest = import::kPageSize - offset % import::kPageSize;
  recordBuffer_.resize(import::kPageSize);
  const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(pageRest, 320));
  ByteView bytes = file_.ReadAt(offset, std::span(recordBuffer_).first(first));
  const bool k8 = kind_ == DeviceFileKind::kGoodsK8;
  std::size_t n = k8 ? import::K8GoodsRecordLength(bytes) : import::GoodsRecordLength(bytes);
  if (n > bytes.size()) {
    bytes = file_.ReadAt(
        offset, std::span(recordBuffer_)
                    .first(static_cast<std::size_t>(std::min<std::uint64_t>(pageRest, n))));
    n = std::min(n, bytes.size());
  }
  const ByteView record = bytes.first(n);
  const ByteView key = k8 ? import::ReadK8GoodsRecord(record, offset).key
                          : import::ReadGoodsRecord(record, offset).key;
  return {key.begin(), key.end()};
}

std::optional<std::string> GoodsTable::KeyAt(std::uint64_t offset) const {
  const std::optional<std::size_t> index = offsets_.Find(offset);
  if (!index) return std::nullopt;
  return KeyOfRecord(*index);
}

std::optional<std::string> GoodsTable::KeyOfNumber(std::uint32_t number) const {
  if (kind_ == DeviceFileKind::kGoodsK8) return std::nullopt;
  // The last record that carries the number: one numbered out of order
  // after those in their places.
  const auto [from, to] = std::equal_range(
      numbers_.begin(), numbers_.end(), std::pair<std::uint32_t, std::uint32_t>{number, 0},
      [](const auto& a, const auto& b) { return a.first < b.first; });
  if (from != to) return KeyOfRecord((to - 1)->second);
  if (number >= 1 && number <= inOrder_) return KeyOfRecord(number - 1);
  return std::nullopt;
}

std::unique_ptr<GoodsTable> ReadGoodsTable(InputFile file) {
  auto goods = std::make_unique<GoodsTable>(std::move(file), DeviceFileKind::kGoods);
  if (goods->Whole() && goods->NumberedInOrder()) return goods;
  // Does it read whole as a K8/T4 goods file?
  const bool k8 = !WalkPaged<import::K8GoodsRecordView>(
                       goods->File(), import::K8GoodsRecordLength, import::ReadK8GoodsRecord,
                       [](const import::K8GoodsRecordView&) { return true; })
                       .has_value();
  if (!k8) return goods;
  InputFile same = std::move(*goods).Release();
  goods.reset();
  return std::make_unique<GoodsTable>(std::move(same), DeviceFileKind::kGoodsK8);
}

// ---- The files beside each other -------------------------------------------------

IndexAgainstGoods::IndexAgainstGoods(const GoodsTable& goods, std::string indexName,
                                     std::string goodsName)
    : goods_(goods), indexName_(std::move(indexName)), goodsName_(std::move(goodsName)) {}

void IndexAgainstGoods::Record(const import::IndexRecordView& r,
                               const std::vector<std::optional<std::string>>& keys) {
  if (!goods_.Whole()) return;
  const std::string key(r.key.begin(), r.key.end());
  for (std::size_t i = 0; i < r.count; ++i) {
    const std::uint32_t offset = r.Offset(i);
    std::string what;
    if (offset >= goods_.File().Size()) {
      what =
          "past the end of " + goodsName_ + " (" + std::to_string(goods_.File().Size()) + " bytes)";
    } else if (!keys[i]) {
      what = "where no goods record of " + goodsName_ + " begins";
    } else if (*keys[i] != key) {
      what = "whose goods record in " + goodsName_ + " has the key " + Quote(*keys[i]);
    } else {
      continue;
    }
    if (wrong_++ == 0)
      first_ = indexName_ + ": the index record at " + At(r.offset) + " (key " + Quote(r.key) +
               ") lists the goods record offset " + std::to_string(offset) + ", " + what;
  }
}

std::vector<std::string> IndexAgainstGoods::Problems() const {
  if (!goods_.Whole())
    return {goodsName_ + " does not read whole as a " + KindName(goods_.Kind()) +
            " file, so the offsets of " + indexName_ + " cannot all be checked against it"};
  if (wrong_ == 0) return {};
  std::string problem = first_;
  if (wrong_ > 1)
    problem += " (and " + std::to_string(wrong_ - 1) + " more offsets that do not hold)";
  return {problem + ": one of the two files is cut short, or they come from different imports"};
}

LotsAgainstGoods::LotsAgainstGoods(const GoodsTable& goods, std::string lotName,
                                   std::string goodsName)
    : goods_(goods), lotName_(std::move(lotName)), goodsName_(std::move(goodsName)) {}

void LotsAgainstGoods::Record(const import::LotRecordView& r) {
  if (!goods_.Whole() || r.goodsNumber <= goods_.Count()) return;
  if (wrong_++ == 0)
    first_ = lotName_ + ": the lot record at " + At(r.offset) + " names goods record " +
             std::to_string(r.goodsNumber) + ", but " + goodsName_ + " holds " +
             std::to_string(goods_.Count());
}

std::vector<std::string> LotsAgainstGoods::Problems() const {
  if (!goods_.Whole())
    return {goodsName_ + " does not read whole as a goods file, so the goods record numbers of " +
            lotName_ + " cannot be checked against it"};
  if (wrong_ == 0) return {};
  std::string problem = first_;
  if (wrong_ > 1) problem += " (and " + std::to_string(wrong_ - 1) + " more lot records past it)";
  return {problem + ": one of the two files is cut short, or they come from different imports"};
}

std::string Hundredths(std::int32_t value) {
  const std::int64_t v = value;
  const std::int64_t a = std::llabs(v);
  std::string s =
      std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") + std::to_string(a % 100);
  return v < 0 ? "-" + s : s;
}

}  // namespace retaillink::tool
