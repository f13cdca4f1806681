// The device files that the imports write, read back with the import
// layer's own readers (goods_files, block_files) into named fields: the
// goods, index and lot files of both goods imports, the base data file and
// the bill file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace retaillink::tool {

enum class DeviceFileKind { kGoods, kGoodsK8, kIndex, kIndexK8, kLot, kBase, kBill };

std::optional<DeviceFileKind> KindFromName(const std::string& name);
const char* KindName(DeviceFileKind kind);

// One field: a name and its value, as text or as a number.
struct Field {
  std::string name;
  std::string text;
  bool isNumber = false;
};

// One record (or block header) of a device file.
struct RecordView {
  std::string type;      // "goods", "index", "lot", "block", "record"
  std::uint64_t offset;  // in the file
  std::vector<Field> fields;
};

struct FileView {
  std::vector<RecordView> records;
  // Where the file stops reading as its kind, or where it does not hold
  // together: its size against its records, the counts and sizes its
  // headers give, the numbering of the goods records. Each says at which
  // offset and what is wrong.
  std::vector<std::string> problems;
};

FileView ViewDeviceFile(DeviceFileKind kind, std::span<const std::uint8_t> bytes);

// What an index file and the goods file it points into must agree on: every
// offset the index lists is where a goods record begins whose key is the
// index record's key. The goods file is of goodsKind (goods or goods-k8);
// the names say which file is which in the problems. Nothing when they
// agree.
std::vector<std::string> CheckIndexAgainstGoods(std::span<const std::uint8_t> index,
                                                const std::string& indexName,
                                                std::span<const std::uint8_t> goods,
                                                DeviceFileKind goodsKind,
                                                const std::string& goodsName);

// What a lot file and the goods file beside it must agree on: every lot
// names a goods record the goods file holds (or 0, for lots before the
// first goods record).
std::vector<std::string> CheckLotsAgainstGoods(std::span<const std::uint8_t> lots,
                                               const std::string& lotName,
                                               std::span<const std::uint8_t> goods,
                                               const std::string& goodsName);

// Which goods import wrote a goods file: the goods import's, unless its
// records are not numbered 1, 2, ... and the file reads whole as a K8/T4
// goods file.
DeviceFileKind GoodsKindOf(std::span<const std::uint8_t> bytes);

// Hundredths as a decimal text: 350 -> "3.50", -25 -> "-0.25".
std::string Hundredths(std::int32_t value);

}  // namespace retaillink::tool
