// Goods ordering: the lot entries and index entries that the goods imports
// collect while they read, their two orders, and the lot and index files
// written from the sorted entries (their records: goods_files).
//
// Entries are kept compact, since a goods list of millions of lines keeps
// them all until its lot and index files are written: a lot is a short
// record of its lengths, numbers and texts, kept in line order; an index
// entry of 24 bytes holds a key of up to 15 bytes whole and the goods
// record's offset (longer keys lie in a byte arena). Sorting moves these
// small entries, never texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <span>
#include <vector>

#include "import/goods_files.hpp"
#include "import/growing_storage.hpp"
#include "import/paged_layout.hpp"
#include "platform/seams/message_pump.hpp"

namespace retaillink::import {

// The walks call the host's message pump at every position that is a
// multiple of this, end position included.
inline constexpr std::size_t kWalkPumpInterval = 500;

// Bytes compared with the letters A to Z taken as a to z; all other bytes,
// 0x80 and above included, compare as they are, as unsigned values.
// Negative, 0 or positive, like memcmp. Both texts have the same length.
int CompareCaseFolded(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// ---- Lot entries --------------------------------------------------------

class RecordSink;

// One lot named by a goods line, as read back from the list. The texts
// point into the list, which must outlive the view.
struct LotEntry {
  std::uint32_t goodsNumber = 0;             // goods record made or repeated by the line
  std::int32_t amount = 0;                   // hundredths
  std::span<const std::uint8_t> code;        // 1 to 31 bytes
  std::span<const std::uint8_t> firstText;   // 0 to 71 bytes
  std::span<const std::uint8_t> secondText;  // 0 to 71 bytes
  std::uint64_t sequence = 0;                // the order in which the lots were added
};

// Lot order: goods record number, then code length, then the case-folded
// code. Ties: the exact code bytes, then the order of adding (line order).
bool LotBefore(const LotEntry& a, const LotEntry& b);

// The lots of a goods list, kept as compact records one after the other in
// the order they were added: their lengths, the goods record number only
// where it does not simply repeat or count on from the one before, the
// amount, then the texts, a text left out when it equals the same text of
// the lot before. Nothing else is kept per lot.
//
// The goods import adds its lots with goods record numbers that never fall,
// so lot order only has to be found within each run of one number; lots
// added in any other order are sorted as a whole when they are walked.
class LotEntries {
 public:
  LotEntries();
  // Adds a lot in line order. The code must not be empty; code and texts
  // longer than their fields are cut to them.
  void Add(std::span<const std::uint8_t> code, std::int32_t amount, std::uint32_t goodsNumber,
           std::span<const std::uint8_t> firstText, std::span<const std::uint8_t> secondText);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Bytes the lots take (their records).
  std::size_t StoredBytes() const { return records_.size(); }

  // Hands every lot to visit in lot order (O(n log n)); stops as soon as
  // visit returns false, and returns false then.
  bool ForEachInLotOrder(const std::function<bool(const LotEntry&)>& visit) const;
  // The lots in lot order.
  std::vector<LotEntry> InLotOrder() const;

 private:
  // Hands every lot to visit in the order of adding.
  template <class Visit>
  void ForEachAdded(Visit&& visit) const;
  // ForEachInLotOrder for any callable (the lot file's walk).
  template <class Visit>
  bool VisitInLotOrder(Visit&& visit) const;

  friend bool WriteLotFile(LotEntries& lots, RecordSink& lotFile, platform::MessagePump& pump);

  PiecedBytes records_;
  std::size_t count_ = 0;
  bool numbersRise_ = true;  // no lot's number is below the one before
  std::uint32_t lastNumber_ = 0;
  std::span<const std::uint8_t> lastFirst_;   // the last first text stored
  std::span<const std::uint8_t> lastSecond_;  // the last second text stored
};

// ---- Index entries ------------------------------------------------------

// The longest key held whole in an entry.
inline constexpr std::size_t kKeyInEntry = 15;

// One goods record with a goods key.
struct IndexEntry {
  // The key length and the first 15 case-folded key bytes, big-endian and
  // zero-padded, so that comparing them compares length first: the index
  // order of any two keys of up to 15 bytes is decided here.
  std::uint64_t head;  // length in the top byte, then folded bytes 0 to 6
  std::uint64_t tail;  // folded bytes 7 to 14
  // A key of up to 15 bytes is held whole: a bit for each letter, from the
  // key's first byte down, set for a lower-case one, so that among keys
  // equal when folded the one with the first upper-case letter comes first.
  // A longer key: its position in the key arena.
  std::uint32_t extra;
  std::uint32_t offset;  // the goods record's offset in the goods file

  std::size_t Length() const { return static_cast<std::size_t>(head >> 56); }
};

// The exact bytes of an entry's key.
struct KeyText {
  std::array<std::uint8_t, kGoodsKeyLimit> bytes{};
  std::size_t size = 0;
  std::span<const std::uint8_t> Bytes() const { return std::span(bytes).first(size); }
  operator std::span<const std::uint8_t>() const { return Bytes(); }
};

class IndexEntries {
 public:
  IndexEntries() = default;
  // A sort begun on its own thread is waited for.
  ~IndexEntries();
  // Copies and moves take the entries; neither side may be sorting.
  IndexEntries(const IndexEntries& other) { *this = other; }
  IndexEntries& operator=(const IndexEntries& other);
  IndexEntries(IndexEntries&& other) noexcept { *this = std::move(other); }
  IndexEntries& operator=(IndexEntries&& other) noexcept;

  // Adds a goods key in line order. The key must not be empty; a key longer
  // than its field is cut to it.
  void Add(std::span<const std::uint8_t> key, std::uint32_t offset);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::span<const IndexEntry> entries() const { return entries_; }
  KeyText Key(const IndexEntry& e) const;
  // Whether two entries carry byte for byte the same key.
  bool SameKey(const IndexEntry& a, const IndexEntry& b) const;

  // Index order: key length, then the case-folded key. Ties: the exact key
  // bytes, then line order. O(n log n): a radix sort on the 16 bytes of
  // length and folded key, whose groups of equal bytes are finished by
  // comparison.
  void Sort();
  // Begins the sort on a thread of its own, so that it runs while the
  // import writes its other files; Sort then waits for it (and hands on
  // what it threw). Nothing may add or read entries in between. Where no
  // thread can be had, Sort sorts as usual.
  void StartSort();
  bool Before(const IndexEntry& a, const IndexEntry& b) const;

 private:
  // Whether the entry's key lies in the arena.
  bool InArena(const IndexEntry& e) const { return allInArena_ || e.Length() > kKeyInEntry; }
  std::span<const std::uint8_t> ArenaKey(const IndexEntry& e) const;
  // Before, for entries of equal length and 15 equal folded bytes.
  bool TieBefore(const IndexEntry& a, const IndexEntry& b) const;
  // Line order decides between equal keys: the offsets rise with the lines,
  // unless they were not added so (or pass 4 GiB); then every key is moved
  // to the arena, whose positions rise with the lines.
  void MoveAllKeysToArena();
  // The group tables of the two-byte splits, one pair for each depth.
  using RadixScratch = std::vector<std::vector<std::size_t>>;
  // halves: the groups of this split are sorted on two threads, about half
  // of the entries each (the first split of a large sort only).
  void RadixSort(IndexEntry* first, IndexEntry* last, std::size_t byte, RadixScratch& scratch,
                 std::size_t wideDepth, bool halves = false);
  void SortHere();
  GrowingArray<IndexEntry> entries_;
  std::vector<std::uint8_t> keys_;
  std::uint32_t lastOffset_ = 0;
  bool allInArena_ = false;
  // The sort StartSort began; last, so that it ends before the entries go.
  std::future<void> sorting_;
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

// A device file in the paged layout as a sink. The records of a page are
// gathered and the page goes to the file whole once the next record does
// not fit it (with its zero fill) or exactly fills it; Flush writes the last
// page, which has no fill. Offsets in records are the low 32 bits of the
// file offset.
class PagedFileSink final : public RecordSink {
 public:
  explicit PagedFileSink(DeviceFile& file) : file_(file) {}
  std::uint32_t NextOffset() const override { return static_cast<std::uint32_t>(FileOffset()); }
  bool Append(std::span<const std::uint8_t> record) override {
    std::uint64_t offset = 0;
    return Append(record, offset);
  }
  // The same, with the record's file offset.
  bool Append(std::span<const std::uint8_t> record, std::uint64_t& offset);
  // The file offset just after the last record (0 before the first).
  std::uint64_t FileOffset() const { return start_ + used_; }
  // Writes the records of the last page. false on a write error.
  bool Flush();

 private:
  DeviceFile& file_;
  std::array<std::uint8_t, kPageSize> page_{};
  std::size_t used_ = 0;     // bytes of records in the page
  std::uint64_t start_ = 0;  // the page's file offset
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
