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
  std::vector<std::string> problems;  // bytes that do not read as a record
};

FileView ViewDeviceFile(DeviceFileKind kind, std::span<const std::uint8_t> bytes);

// Which goods import wrote a goods file: the goods import's, unless its
// records are not numbered 1, 2, ... and the file reads whole as a K8/T4
// goods file.
DeviceFileKind GoodsKindOf(std::span<const std::uint8_t> bytes);

// Hundredths as a decimal text: 350 -> "3.50", -25 -> "-0.25".
std::string Hundredths(std::int32_t value);

}  // namespace retaillink::tool
