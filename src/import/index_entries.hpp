// The index entries the goods imports collect while they read, one for each
// goods record with a goods key, and their order, the index order.
//
// An entry is kept small, since a goods list of millions of lines keeps
// them all until its index file is written: 24 bytes that hold a key of up
// to 15 bytes whole and the goods record's offset (longer keys lie in a
// byte arena). The entry's first 16 bytes are its sort key, so that sorting
// moves these small entries, never texts, and mostly compares words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "import/goods_files.hpp"
#include "import/growing_storage.hpp"
#include "platform/seams/workers.hpp"

namespace retaillink::import {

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
  // A sort begun as a job is waited for.
  ~IndexEntries() = default;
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
  // comparison. Sorts on the caller's thread, or waits for the sort that
  // StartSort began (and hands on what it threw).
  void Sort();
  // Begins the sort as a job of the workers, so that it runs while the
  // import writes its other files, when the index is large enough to be
  // worth a thread (the workers' policy); a very large one is sorted in two
  // halves at once. Nothing may add or read entries until Sort returns.
  // On the inline workers the job sorts at once.
  void StartSort(platform::Workers& workers);
  bool Before(const IndexEntry& a, const IndexEntry& b) const;

 private:
  friend struct IndexSortKeys;
  // Whether the entry's key lies in the arena.
  bool InArena(const IndexEntry& e) const { return allInArena_ || e.Length() > kKeyInEntry; }
  std::span<const std::uint8_t> ArenaKey(const IndexEntry& e) const;
  // Before, for entries of equal length and 15 equal folded bytes.
  bool TieBefore(const IndexEntry& a, const IndexEntry& b) const;
  // Line order decides between equal keys: the offsets rise with the lines,
  // unless they were not added so (or pass 4 GiB); then every key is moved
  // to the arena, whose positions rise with the lines.
  void MoveAllKeysToArena();
  // The second half of a large sort goes to the workers, when given.
  void SortHere(platform::Workers* workers);

  GrowingArray<IndexEntry> entries_;
  std::vector<std::uint8_t> keys_;
  std::uint32_t lastOffset_ = 0;
  bool allInArena_ = false;
  // The sort StartSort began; last, so that it ends before the entries go.
  platform::Job sorting_;
};

}  // namespace retaillink::import
