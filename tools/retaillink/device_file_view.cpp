#include "device_file_view.hpp"

#include <algorithm>
#include <cstdlib>

namespace retaillink::tool {
namespace {

constexpr std::size_t kPage = 4096;

std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

std::uint16_t Be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

Field Text(std::string name, std::span<const std::uint8_t> bytes) {
  return Field{std::move(name), std::string(bytes.begin(), bytes.end()), false};
}

Field Number(std::string name, std::int64_t value) {
  return Field{std::move(name), std::to_string(value), true};
}

Field Amount(std::string name, std::uint32_t raw) {
  return Field{std::move(name), Hundredths(static_cast<std::int32_t>(raw)), true};
}

// A text of n bytes with its zero byte (n counts the zero); empty when n is 0.
std::span<const std::uint8_t> TextWithZero(std::span<const std::uint8_t> b, std::size_t& at,
                                           std::size_t n) {
  if (n == 0) return {};
  const auto text = b.subspan(at, n - 1);
  at += n;
  return text;
}

bool RestIsZero(std::span<const std::uint8_t> b, std::size_t at) {
  const std::size_t pageEnd = std::min(b.size(), (at / kPage + 1) * kPage);
  return std::all_of(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(pageEnd),
                     [](std::uint8_t x) { return x == 0; });
}

// Length of the record at the start of b, or 0 when it cannot be one.
using RecordLength = std::size_t (*)(std::span<const std::uint8_t> b);
using RecordReader = RecordView (*)(std::span<const std::uint8_t> r, std::uint64_t offset);

std::size_t GoodsLength(std::span<const std::uint8_t> b) {
  if (b.size() < 28 || b[0] < 0x80) return 0;
  return 28u + (b[0] - 0x80u) + b[1] + b[2] + b[3];
}

RecordView ReadGoods(std::span<const std::uint8_t> r, std::uint64_t offset) {
  RecordView v{"goods", offset, {}};
  v.fields.push_back(Number("record_number", Be32(r, 4)));
  std::size_t at = 28;
  const auto group = TextWithZero(r, at, r[1]);
  const auto key = TextWithZero(r, at, r[0] - 0x80u);
  const auto text3 = TextWithZero(r, at, r[2]);
  const auto joined = TextWithZero(r, at, r[3]);
  const auto tab = std::find(joined.begin(), joined.end(), std::uint8_t{0x09});
  v.fields.push_back(Text("key", key));
  v.fields.push_back(Text("group", group));
  v.fields.push_back(Number("group_offset", Be32(r, 8)));
  v.fields.push_back(Text("text3", text3));
  v.fields.push_back(Text("text4", {joined.begin(), tab}));
  v.fields.push_back(Text("text5", tab == joined.end() ? std::span<const std::uint8_t>{}
                                                        : std::span<const std::uint8_t>{tab + 1, joined.end()}));
  v.fields.push_back(Amount("amount6", Be32(r, 24)));
  v.fields.push_back(Amount("amount7", Be32(r, 12)));
  v.fields.push_back(Amount("amount8", Be32(r, 16)));
  v.fields.push_back(Amount("amount12", Be32(r, 20)));
  return v;
}

std::size_t GoodsK8Length(std::span<const std::uint8_t> b) {
  if (b.size() < 28 || (b[0] != 0 && b[0] < 0x81) || b[7] != 0) return 0;
  std::size_t n = 28u + (b[0] ? b[0] - 0x80u : 0u);
  for (int i = 1; i <= 6; ++i) n += b[i];
  return n;
}

RecordView ReadGoodsK8(std::span<const std::uint8_t> r, std::uint64_t offset) {
  RecordView v{"goods", offset, {}};
  std::size_t at = 28;
  const auto group = TextWithZero(r, at, r[1]);
  const auto key = TextWithZero(r, at, r[0] ? r[0] - 0x80u : 0u);
  v.fields.push_back(Text("key", key));
  v.fields.push_back(Text("group", group));
  v.fields.push_back(Number("group_offset", Be32(r, 8)));
  static constexpr const char* kNames[] = {"text3", "text4", "text5", "text13", "text14"};
  for (int i = 0; i < 5; ++i) v.fields.push_back(Text(kNames[i], TextWithZero(r, at, r[2 + i])));
  v.fields.push_back(Amount("amount6", Be32(r, 24)));
  v.fields.push_back(Amount("amount7", Be32(r, 12)));
  v.fields.push_back(Amount("amount8", Be32(r, 16)));
  v.fields.push_back(Amount("amount12", Be32(r, 20)));
  return v;
}

std::size_t IndexLength(std::span<const std::uint8_t> b) {
  if (b.size() < 2 || b[0] < 0xC1 || b[1] == 0) return 0;
  return 2u + (b[0] - 0xC0u) + 4u * b[1];
}

RecordView ReadIndex(std::span<const std::uint8_t> r, std::uint64_t offset) {
  RecordView v{"index", offset, {}};
  std::size_t at = 2;
  v.fields.push_back(Text("key", TextWithZero(r, at, r[0] - 0xC0u)));
  v.fields.push_back(Number("count", r[1]));
  for (unsigned i = 0; i < r[1]; ++i) v.fields.push_back(Number("offset", Be32(r, at + 4 * i)));
  return v;
}

std::size_t LotLength(std::span<const std::uint8_t> b) {
  if (b.size() < 14 || b[0] != 0xD0 || b[1] < 3) return 0;
  return 14u + b[1];
}

RecordView ReadLot(std::span<const std::uint8_t> r, std::uint64_t offset) {
  RecordView v{"lot", offset, {}};
  v.fields.push_back(Number("record_number", Be32(r, 2)));
  v.fields.push_back(Number("group_offset", Be32(r, 6)));
  v.fields.push_back(Amount("amount", Be32(r, 10)));
  const auto texts = r.subspan(14, r[1] - 1u);  // without the zero byte
  const auto tab1 = std::find(texts.begin(), texts.end(), std::uint8_t{0x09});
  const auto tab2 = tab1 == texts.end() ? texts.end() : std::find(tab1 + 1, texts.end(), std::uint8_t{0x09});
  v.fields.push_back(Text("lot_code", {texts.begin(), tab1}));
  v.fields.push_back(Text("lot_text1", tab1 == texts.end() ? std::span<const std::uint8_t>{}
                                                            : std::span<const std::uint8_t>{tab1 + 1, tab2}));
  v.fields.push_back(Text("lot_text2", tab2 == texts.end() ? std::span<const std::uint8_t>{}
                                                            : std::span<const std::uint8_t>{tab2 + 1, texts.end()}));
  return v;
}

FileView ViewPaged(std::span<const std::uint8_t> b, RecordLength length, RecordReader read) {
  FileView view;
  std::size_t at = 0;
  while (at < b.size()) {
    if (RestIsZero(b, at)) {
      at = (at / kPage + 1) * kPage;  // fill up to the next page
      continue;
    }
    const std::size_t n = length(b.subspan(at));
    const std::size_t pageEnd = (at / kPage + 1) * kPage;
    if (n == 0 || at + n > b.size() || at + n > pageEnd) {
      view.problems.push_back("no record can start at offset " + std::to_string(at));
      break;
    }
    view.records.push_back(read(b.subspan(at, n), at));
    at += n;
  }
  return view;
}

FileView ViewBase(std::span<const std::uint8_t> b) {
  FileView view;
  if (b.empty()) return view;
  if (b.size() < 8 || b[0] != 0x99 || b[1] != 0x99 || b[2] != 0x99) {
    view.problems.push_back("no block signature at offset 0");
    return view;
  }
  const std::uint32_t n = Be32(b, 4);
  view.records.push_back({"block", 0, {Number("code", b[3]), Number("records", n)}});
  if (8 + std::uint64_t{n} * 8 > b.size()) {
    view.problems.push_back("the index runs past the end of the file");
    return view;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t e = 8 + 8 * i;
    const std::uint32_t at = Be32(b, e);
    const std::size_t l3 = b[e + 5], l1 = b[e + 6], l2 = b[e + 7];
    if (at + l3 + l1 + l2 > b.size()) {
      view.problems.push_back("record " + std::to_string(i + 1) + " runs past the end of the file");
      break;
    }
    view.records.push_back({"record", e,
                            {Number("data_offset", at), Text("text1", b.subspan(at + l3, l1)),
                             Text("text2", b.subspan(at + l3 + l1, l2)), Text("text3", b.subspan(at, l3))}});
  }
  return view;
}

FileView ViewBill(std::span<const std::uint8_t> b) {
  FileView view;
  std::size_t block = 0;
  while (block < b.size()) {
    if (b.size() - block < 20 || b[block] != 0x99 || b[block + 1] != 0x99 || b[block + 2] != 0x99) {
      view.problems.push_back("no block signature at offset " + std::to_string(block));
      break;
    }
    const auto blk = b.subspan(block);
    const std::uint32_t size = Be32(blk, 4);
    const std::uint16_t h = Be16(blk, 8);
    const std::uint32_t n = Be32(blk, 12);
    const std::size_t k = blk[17];
    if (size > blk.size() || h < 20 + k || h + std::uint64_t{n} * 20 > size) {
      view.problems.push_back("the block at offset " + std::to_string(block) + " does not fit in the file");
      break;
    }
    view.records.push_back({"block", block,
                            {Number("code", blk[3]), Number("size", size), Number("header_size", h),
                             Number("records", n), Number("tag", blk[16]), Text("key", blk.subspan(20, k))}});
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::size_t e = h + 20u * i;
      const std::uint32_t at = Be32(blk, e);
      const std::size_t l3 = blk[e + 8], l2 = blk[e + 9], l6 = blk[e + 10], l78 = blk[e + 11];
      if (at + l3 + l2 + l6 + l78 > size) {
        view.problems.push_back("a record of the block at offset " + std::to_string(block) + " runs past it");
        return view;
      }
      const auto joined = blk.subspan(at + l3 + l2 + l6, l78);
      const auto tab = std::find(joined.begin(), joined.end(), std::uint8_t{0x09});
      view.records.push_back(
          {"record", block + e,
           {Number("data_offset", at), Text("text2", blk.subspan(at + l3, l2)), Text("text3", blk.subspan(at, l3)),
            Amount("value4", Be32(blk, e + 16)), Amount("value5", Be32(blk, e + 12)),
            Text("text6", blk.subspan(at + l3 + l2, l6)), Text("text7", {joined.begin(), tab}),
            Text("text8", tab == joined.end() ? std::span<const std::uint8_t>{}
                                              : std::span<const std::uint8_t>{tab + 1, joined.end()})}});
    }
    block += size;
  }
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
    case DeviceFileKind::kGoods: return ViewPaged(bytes, GoodsLength, ReadGoods);
    case DeviceFileKind::kGoodsK8: return ViewPaged(bytes, GoodsK8Length, ReadGoodsK8);
    case DeviceFileKind::kIndex:
    case DeviceFileKind::kIndexK8: return ViewPaged(bytes, IndexLength, ReadIndex);
    case DeviceFileKind::kLot: return ViewPaged(bytes, LotLength, ReadLot);
    case DeviceFileKind::kBase: return ViewBase(bytes);
    case DeviceFileKind::kBill: return ViewBill(bytes);
  }
  return {};
}

std::string Hundredths(std::int32_t value) {
  const std::int64_t v = value;
  const std::int64_t a = std::llabs(v);
  std::string s = std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") + std::to_string(a % 100);
  return v < 0 ? "-" + s : s;
}

}  // namespace retaillink::tool
