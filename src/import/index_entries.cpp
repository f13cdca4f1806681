#include "import/index_entries.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "bytes/big_endian.hpp"
#include "bytes/byte_words.hpp"
#include "import/case_folding.hpp"
#include "import/radix_sort.hpp"

namespace retaillink::import {

// What the radix sort reads of an entry: its 16 bytes of length and folded
// key, the two words of the entry as they are.
struct IndexSortKeys {
  static constexpr std::size_t kKeyBytes = 16;
  const IndexEntries& entries;

  std::uint64_t Word(const IndexEntry& e, std::size_t w) const { return w == 0 ? e.head : e.tail; }
  std::size_t Byte(const IndexEntry& e, std::size_t i) const {
    return i < 8 ? (e.head >> (56 - 8 * i)) & 0xFF : (e.tail >> (56 - 8 * (i - 8))) & 0xFF;
  }
  bool Before(const IndexEntry& a, const IndexEntry& b) const {
    if (a.head != b.head) return a.head < b.head;
    if (a.tail != b.tail) return a.tail < b.tail;
    return entries.TieBefore(a, b);
  }
};

namespace {

using bytes::BytesWithin;
using bytes::Gather;
using bytes::Spread;

// The arena positions are 32-bit to keep the entries small; an arena that
// would outgrow them is refused like an allocation that cannot be made.
std::uint32_t AppendToArena(std::vector<std::uint8_t>& arena, std::span<const std::uint8_t> key) {
  const std::size_t at = arena.size();
  if (at + key.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("entry texts beyond 4 GiB");
  }
  arena.insert(arena.end(), key.begin(), key.end());
  return static_cast<std::uint32_t>(at);
}

}  // namespace

void IndexEntries::Add(std::span<const std::uint8_t> key, std::uint32_t offset) {
  key = CutToLimit(key, kGoodsKeyLimit);
  if (key.empty()) throw std::invalid_argument("index entry without a key");
  if (!allInArena_ && !empty() && offset <= lastOffset_) MoveAllKeysToArena();
  lastOffset_ = offset;
  // The sort key: the length, then the first 15 bytes folded, zero-padded,
  // gathered in two words.
  const std::size_t held = std::min(key.size(), kKeyInEntry);
  std::array<std::uint8_t, 16> padded{};
  std::memcpy(padded.data(), key.data(), held);
  // Bytes 0 to 7 and 8 to 15 (the last always zero), first byte highest:
  // upper-case letters folded, lower-case ones marked.
  const std::uint64_t first = bytes::LoadBigEndian64(std::span(padded).first<8>());
  const std::uint64_t second = bytes::LoadBigEndian64(std::span(padded).last<8>());
  const std::uint64_t foldedFirst =
      first | BytesWithin(first, 'A', 'Z') >> 2;  // 0x80 >> 2 = 'a' - 'A'
  const std::uint64_t foldedSecond = second | BytesWithin(second, 'A', 'Z') >> 2;
  const std::uint64_t head = std::uint64_t{key.size()} << 56 | foldedFirst >> 8;
  const std::uint64_t tail = foldedFirst << 56 | foldedSecond >> 8;
  const std::uint32_t lowerCase =
      Gather(BytesWithin(first, 'a', 'z')) << 7 | Gather(BytesWithin(second, 'a', 'z')) >> 1;
  IndexEntry entry{head, tail, lowerCase, offset};
  if (InArena(entry)) entry.extra = AppendToArena(keys_, key);
  entries_.push_back(entry);
}

void IndexEntries::MoveAllKeysToArena() {
  // Equal keys stand in line order in the list, sorted or not, so the
  // arena positions they get keep that order.
  for (IndexEntry& e : entries_.Items()) {
    if (e.Length() <= kKeyInEntry) e.extra = AppendToArena(keys_, Key(e).Bytes());
  }
  allInArena_ = true;
}

std::span<const std::uint8_t> IndexEntries::ArenaKey(const IndexEntry& e) const {
  return std::span(keys_).subspan(e.extra, e.Length());
}

KeyText IndexEntries::Key(const IndexEntry& e) const {
  KeyText text;
  text.size = e.Length();
  if (InArena(e)) {
    const std::span<const std::uint8_t> key = ArenaKey(e);
    std::copy(key.begin(), key.end(), text.bytes.begin());
    return text;
  }
  // The folded bytes 0 to 7 and 8 to 14 (then a zero), first byte highest;
  // a folded letter whose lower-case bit is clear was upper case.
  const std::uint64_t first = e.head << 8 | e.tail >> 56;
  const std::uint64_t second = e.tail << 8;
  const std::uint64_t upperFirst = BytesWithin(first, 'a', 'z') & ~Spread(e.extra >> 7 & 0xFF);
  const std::uint64_t upperSecond = BytesWithin(second, 'a', 'z') & ~Spread(e.extra << 1 & 0xFF);
  // 0x80 >> 2 = 'a' - 'A'
  bytes::StoreBigEndian64(std::span(text.bytes).first<8>(), first - (upperFirst >> 2));
  bytes::StoreBigEndian64(std::span(text.bytes).subspan<8, 8>(), second - (upperSecond >> 2));
  return text;
}

bool IndexEntries::SameKey(const IndexEntry& a, const IndexEntry& b) const {
  if (a.head != b.head || a.tail != b.tail) return false;
  if (!InArena(a)) return a.extra == b.extra;
  return SameText(ArenaKey(a), ArenaKey(b));
}

bool IndexEntries::Before(const IndexEntry& a, const IndexEntry& b) const {
  return IndexSortKeys{*this}.Before(a, b);
}

bool IndexEntries::TieBefore(const IndexEntry& a, const IndexEntry& b) const {
  // Equal lengths and 15 equal folded bytes.
  if (!InArena(a)) {
    if (a.extra != b.extra) return a.extra < b.extra;
    return a.offset < b.offset;
  }
  const std::size_t n = a.Length();
  const std::uint8_t* x = keys_.data() + a.extra;
  const std::uint8_t* y = keys_.data() + b.extra;
  int c = 0;
  if (n > kKeyInEntry)
    c = CompareCaseFolded({x + kKeyInEntry, n - kKeyInEntry}, {y + kKeyInEntry, n - kKeyInEntry});
  if (c == 0) c = std::memcmp(x, y, n);
  if (c != 0) return c < 0;
  // Arena positions grow with every key added: line order.
  return a.extra < b.extra;
}

IndexEntries& IndexEntries::operator=(const IndexEntries& other) {
  if (this == &other) return *this;
  entries_ = other.entries_;
  keys_ = other.keys_;
  lastOffset_ = other.lastOffset_;
  allInArena_ = other.allInArena_;
  return *this;
}

IndexEntries& IndexEntries::operator=(IndexEntries&& other) noexcept {
  entries_ = std::move(other.entries_);
  keys_ = std::move(other.keys_);
  lastOffset_ = other.lastOffset_;
  allInArena_ = other.allInArena_;
  return *this;
}

void IndexEntries::SortHere(platform::Workers* workers) {
  const IndexSortKeys keys{*this};
  const std::span<IndexEntry> items = entries_.Items();
  if (workers != nullptr && items.size() >= workers->Policy().sortHalvesEntries) {
    RadixSortInHalves(items, keys, *workers);
  } else {
    RadixSort(items, keys);
  }
}

void IndexEntries::StartSort(platform::Workers& workers) {
  if (sorting_.Pending() || entries_.size() < workers.Policy().sortAsideEntries) return;
  sorting_ = workers.Run([this, &workers] { SortHere(&workers); });
}

void IndexEntries::Sort() {
  if (sorting_.Pending()) {
    sorting_.Join();
    return;
  }
  SortHere(nullptr);
}

}  // namespace retaillink::import
