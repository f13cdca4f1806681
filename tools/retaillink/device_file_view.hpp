// The device files that the imports write, read back with the import
// layer's own readers (goods_files, block_files) into named fields: the
// goods, index and lot files of both goods imports, the base data file and
// the bill file. A file is read in windows of a fixed size and each record
// is handed on as it is read, so reading a file costs the same memory
// whatever its size; what must be known of a whole goods file to check the
// files beside it (where its records begin, their numbers) is kept in a
// table of about two bytes a record, and a key is read from the file again
// when it is asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import/goods_files.hpp"
#include "input_file.hpp"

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

using RecordHandler = std::function<void(const RecordView&)>;

// What a walk through a device file found.
struct FileWalk {
  // The records and block headers that read, up to the first that does not.
  std::size_t entries = 0;
  // Where the file stops reading as its kind, or where it does not hold
  // together: its size against its records, the counts and sizes its
  // headers give, the numbering of the goods records. Each says at which
  // offset and what is wrong.
  std::vector<std::string> problems;
};

// Reads a device file of a kind from its start to its end or to the first
// record that does not read, handing each record (and block header) to
// onRecord, when given, as it is read.
FileWalk WalkDeviceFile(DeviceFileKind kind, const InputFile& file, const RecordHandler& onRecord);

// Where the records of a paged file begin, in file order, in about two
// bytes a record: the offset of every 64th record, and for the others the
// step from the record before.
class RecordOffsets {
 public:
  // Offsets are added in ascending order.
  void Add(std::uint64_t offset);
  std::size_t Count() const { return count_; }
  std::uint64_t At(std::size_t index) const;
  // The index of the record that begins at offset, if one does.
  std::optional<std::size_t> Find(std::uint64_t offset) const;

 private:
  static constexpr std::size_t kGroupSize = 64;
  static constexpr std::size_t kStepsPerPiece = std::size_t{1} << 16;
  struct Group {
    std::uint64_t offset;    // of its first record
    std::size_t firstIndex;  // that record's index
  };
  // The step of record i lies in steps_[i / kStepsPerPiece]; a group's
  // first record has none. The pieces are never moved, so the table grows
  // without copying itself.
  std::uint16_t& Step(std::size_t i) const {
    return steps_[i / kStepsPerPiece][i % kStepsPerPiece];
  }
  std::size_t GroupEnd(std::size_t group) const;

  std::vector<Group> groups_;
  std::vector<std::unique_ptr<std::uint16_t[]>> steps_;
  std::size_t count_ = 0;
  std::uint64_t last_ = 0;
};

// The goods records of a goods file of either goods import, as the index
// and lot files beside it refer to them: where each begins and, in a goods
// file of the goods import, its number. Built by one walk through the file
// (every record up to the first that does not read); keys are read from
// the file when they are asked for.
class GoodsTable {
 public:
  GoodsTable(InputFile file, DeviceFileKind kind);

  const InputFile& File() const { return file_; }
  DeviceFileKind Kind() const { return kind_; }
  // The walk: its records and its problems (the goods file's own).
  const FileWalk& Walk() const { return walk_; }
  // The file read whole as its kind.
  bool Whole() const { return whole_; }
  // The records are numbered 1, 2, ... without a gap (goods import only).
  bool NumberedInOrder() const { return numbered_; }
  std::size_t Count() const { return offsets_.Count(); }

  // The key of the goods record that begins at offset, if one does.
  std::optional<std::string> KeyAt(std::uint64_t offset) const;
  // The key of the goods record with that number (the last one, should
  // several carry it), if one does: goods import only.
  std::optional<std::string> KeyOfNumber(std::uint32_t number) const;

  // The file, for a table of another kind.
  InputFile Release() && { return std::move(file_); }

 private:
  std::string KeyOfRecord(std::size_t index) const;

  InputFile file_;
  DeviceFileKind kind_;
  FileWalk walk_;
  bool whole_ = false;
  bool numbered_ = true;
  RecordOffsets offsets_;
  // Numbers that are not the record's place, from the first such record
  // on, ordered by number and then place: only a goods file numbered out
  // of order has any.
  std::size_t inOrder_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> numbers_;
  // One read of a record at a time: the key it asks for.
  mutable std::vector<std::uint8_t> recordBuffer_;
};

// Which goods import wrote a goods file: the goods import's, unless its
// records are not numbered 1, 2, ... and the file reads whole as a K8/T4
// goods file. The table of that kind.
std::unique_ptr<GoodsTable> ReadGoodsTable(InputFile file);

// What an index file and the goods file it points into must agree on: every
// offset the index lists is where a goods record begins whose key is the
// index record's key. The index records are given one by one with the keys
// at their offsets (nothing where no goods record begins); the names say
// which file is which in the problem.
class IndexAgainstGoods {
 public:
  IndexAgainstGoods(const GoodsTable& goods, std::string indexName, std::string goodsName);
  void Record(const import::IndexRecordView& r,
              const std::vector<std::optional<std::string>>& keys);
  // Nothing when they agree.
  std::vector<std::string> Problems() const;

 private:
  const GoodsTable& goods_;
  std::string indexName_;
  std::string goodsName_;
  std::string first_;
  std::size_t wrong_ = 0;
};

// What a lot file and the goods file beside it must agree on: every lot
// names a goods record the goods file holds (or 0, for lots before the
// first goods record). goods is a table of the goods import's kind.
class LotsAgainstGoods {
 public:
  LotsAgainstGoods(const GoodsTable& goods, std::string lotName, std::string goodsName);
  void Record(const import::LotRecordView& r);
  std::vector<std::string> Problems() const;

 private:
  const GoodsTable& goods_;
  std::string lotName_;
  std::string goodsName_;
  std::string first_;
  std::size_t wrong_ = 0;
};

// The index or lot records of a file, one by one as they are read, up to
// the first that does not read.
void WalkIndexRecords(const InputFile& file,
                      const std::function<void(const import::IndexRecordView&)>& onRecord);
void WalkLotRecords(const InputFile& file,
                    const std::function<void(const import::LotRecordView&)>& onRecord);

// The fields of an index or lot record, as inspect shows them.
RecordView ShowIndex(const import::IndexRecordView& r);
RecordView ShowLot(const import::LotRecordView& r);

// Hundredths as a decimal text: 350 -> "3.50", -25 -> "-0.25".
std::string Hundredths(std::int32_t value);

}  // namespace retaillink::tool
