// Goods ordering: the lot entries and index entries that the goods imports
// collect while they read, their two orders, and the lot and index files
// written from the sorted entries (their records: goods_files).
//
// Entries are kept compact: every text is stored once, back to back, in one
// byte arena per list, and an entry holds only its arena position, its
// lengths and its numbers. Sorting moves these small entries, never texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "import/goods_files.hpp"
#include "import/paged_layout.hpp"
#include "platform/message_pump.hpp"

namespace retaillink::import {

// The walks call the host's message pump at every position that is a
// multiple of this, end position included.
inline constexpr std::size_t kWalkPumpInterval = 500;

// Bytes compared with the letters A to Z taken as a to z; all other bytes,
// 0x80 and above included, compare as they are, as unsigned values.
// Negative, 0 or positive, like memcmp. Both texts have the same length.
int CompareCaseFolded(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// ---- Lot entries --------------------------------------------------------

// One lot named by a goods line.
struct LotEntry {
  std::uint32_t text;         // arena position: code, first text, second text
  std::uint32_t goodsNumber;  // goods record made or repeated by the line
  std::int32_t amount;        // hundredths
  std::uint8_t codeLength;    // 1 to 31
  std::uint8_t firstLength;   // 0 to 71
  std::uint8_t secondLength;  // 0 to 71
};

class LotEntries {
 public:
  // Adds a lot in line order. The code must not be empty; code and texts
  // longer than their fields are cut to them.
  void Add(std::span<const std::uint8_t> code, std::int32_t amount, std::uint32_t goodsNumber,
           std::span<const std::uint8_t> firstText, std::span<const std::uint8_t> secondText);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::span<const LotEntry> entries() const { return entries_; }

  std::span<const std::uint8_t> Code(const LotEntry& e) const;
  std::span<const std::uint8_t> FirstText(const LotEntry& e) const;
  std::span<const std::uint8_t> SecondText(const LotEntry& e) const;

  // Lot order: goods record number, then code length, then the case-folded
  // code. Ties: the exact code bytes, then line order. O(n log n).
  void Sort();
  // Whether a comes before b in the order Sort gives.
  bool Before(const LotEntry& a, const LotEntry& b) const;

  void Reserve(std::size_t entries, std::size_t textBytes);

 private:
  std::vector<LotEntry> entries_;
  std::vector<std::uint8_t> texts_;
};

// ---- Index entries ------------------------------------------------------

// One goods record with a goods key.
struct IndexEntry {
  // The key length and the first 15 case-folded key bytes, big-endian and
  // zero-padded, so that comparing them compares length first: the index
  // order of any two keys of up to 15 bytes is decided here, without a look
  // into the arena.
  std::uint64_t head;  // length in the top byte, then folded bytes 0 to 6
  std::uint64_t tail;  // folded bytes 7 to 14
  std::uint32_t key;     // arena position of the key
  std::uint32_t offset;  // the goods record's offset in the goods file

  std::size_t Length() const { return static_cast<std::size_t>(head >> 56); }
};

class IndexEntries {
 public:
  // Adds a goods key in line order. The key must not be empty; a key longer
  // than its field is cut to it.
  void Add(std::span<const std::uint8_t> key, std::uint32_t offset);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::span<const IndexEntry> entries() const { return entries_; }
  std::span<const std::uint8_t> Key(const IndexEntry& e) const;

  // Index order: key length, then the case-folded key. Ties: the exact key
  // bytes, then line order. O(n log n).
  void Sort();
  bool Before(const IndexEntry& a, const IndexEntry& b) const;

  void Reserve(std::size_t entries, std::size_t keyBytes);

 private:
  std::vector<IndexEntry> entries_;
  std::vector<std::uint8_t> keys_;
};

// ---- Records --------------------------------------------------------------

// Where the walks put their records: the paged layout of a device file.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // The file offset just after the last record appended (0 at the start).
  virtual std::uint32_t NextOffset() const = 0;
  // Appends one record; false on a write error.
  virtual bool Append(std::span<const std::uint8_t> record) = 0;
};

// A device file in the paged layout as a sink. Offsets in records are the
// low 32 bits of the file offset.
class PagedFileSink final : public RecordSink {
 public:
  explicit PagedFileSink(DeviceFile& file) : writer_(file) {}
  std::uint32_t NextOffset() const override {
    return static_cast<std::uint32_t>(writer_.NextOffset());
  }
  bool Append(std::span<const std::uint8_t> record) override {
    std::uint64_t offset = 0;
    return writer_.Append(record, offset);
  }

 private:
  PagedWriter writer_;
};

// Sorts the lots in lot order and appends the lot records, merging
// consecutive lots of one goods record with byte-identical codes. false
// when the sink failed (the walk stops there).
bool WriteLotFile(LotEntries& lots, RecordSink& lotFile, platform::MessagePump& pump);

// Sorts the entries in index order and appends one index record per run of
// byte-identical keys, a run longer than maxOffsets continuing in further
// records of the same key. false when the sink failed.
bool WriteIndexFile(IndexEntries& entries, RecordSink& indexFile, platform::MessagePump& pump,
                    std::size_t maxOffsets = kMaxIndexOffsets);

}  // namespace retaillink::import
