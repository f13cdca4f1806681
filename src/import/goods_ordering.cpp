#include "import/goods_ordering.hpp"

#include "import/byte_order.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace retaillink::import {
namespace {

constexpr std::array<std::uint8_t, 256> kFolded = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    t[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i);
  }
  return t;
}();

// The arena positions are 32-bit to keep the entries small; an arena that
// would outgrow them is refused like an allocation that cannot be made.
std::uint32_t Append(std::vector<std::uint8_t>& arena, std::span<const std::uint8_t> a,
                     std::span<const std::uint8_t> b = {}, std::span<const std::uint8_t> c = {}) {
  const std::size_t at = arena.size();
  if (at + a.size() + b.size() + c.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("entry texts beyond 4 GiB");
  }
  arena.insert(arena.end(), a.begin(), a.end());
  arena.insert(arena.end(), b.begin(), b.end());
  arena.insert(arena.end(), c.begin(), c.end());
  return static_cast<std::uint32_t>(at);
}

// The three-way comparison of two equally long texts: case-folded first,
// then, for texts equal so far, their exact bytes.
int CompareFoldedThenExact(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  const int folded = CompareCaseFolded({a, n}, {b, n});
  if (folded != 0) return folded;
  return n == 0 ? 0 : std::memcmp(a, b, n);
}

std::int32_t Saturated(std::int64_t sum) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool EqualBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return SameText(a, b);
}

void PumpAt(std::size_t i, platform::MessagePump& pump) {
  if (i % kWalkPumpInterval == 0) pump.PumpMessages();
}

}  // namespace

int CompareCaseFolded(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int x = kFolded[a[i]];
    const int y = kFolded[b[i]];
    if (x != y) return x - y;
  }
  return 0;
}

// ---- Lot entries --------------------------------------------------------

namespace {

// A lot record's first three bytes: the code length and how the goods
// record number is given; the first text's length; the second text's.
constexpr std::uint8_t kCodeLengthBits = 0x1F;
constexpr int kNumberShift = 5;
enum NumberMode : std::uint8_t { kSameNumber = 0, kNextNumber = 1, kNumberGiven = 2 };
constexpr std::uint8_t kTextLengthBits = 0x7F;
constexpr std::uint8_t kSameText = 0x80;  // the text equals the last one stored
constexpr std::size_t kLotHead = 3;

// Lots are kept in pieces of this size.
constexpr std::size_t kLotPiece = std::size_t{64} * 1024;

// Whether a text may be left out: it equals the last one stored.
bool RepeatsStored(std::span<const std::uint8_t> stored, std::span<const std::uint8_t> text) {
  return !text.empty() && EqualBytes(stored, text);
}

}  // namespace

bool LotBefore(const LotEntry& a, const LotEntry& b) {
  if (a.goodsNumber != b.goodsNumber) return a.goodsNumber < b.goodsNumber;
  if (a.code.size() != b.code.size()) return a.code.size() < b.code.size();
  const int c = CompareFoldedThenExact(a.code.data(), b.code.data(), a.code.size());
  if (c != 0) return c < 0;
  return a.sequence < b.sequence;
}

LotEntries::LotEntries() : records_(kLotPiece) {}

void LotEntries::Add(std::span<const std::uint8_t> code, std::int32_t amount,
                     std::uint32_t goodsNumber, std::span<const std::uint8_t> firstText,
                     std::span<const std::uint8_t> secondText) {
  code = CutToLimit(code, kLotCodeLimit);
  firstText = CutToLimit(firstText, kLotTextLimit);
  secondText = CutToLimit(secondText, kLotTextLimit);
  if (code.empty()) throw std::invalid_argument("lot entry without a code");

  NumberMode mode = kNumberGiven;
  if (goodsNumber == lastNumber_)
    mode = kSameNumber;
  else if (goodsNumber == lastNumber_ + 1)
    mode = kNextNumber;
  if (goodsNumber < lastNumber_) numbersRise_ = false;
  const bool sameFirst = RepeatsStored(lastFirst_, firstText);
  const bool sameSecond = RepeatsStored(lastSecond_, secondText);

  const std::size_t n = kLotHead + (mode == kNumberGiven ? 4 : 0) + 4 + code.size() +
                        (sameFirst ? 0 : firstText.size()) + (sameSecond ? 0 : secondText.size());
  std::uint8_t* at = records_.Grow(n).data();
  *at++ = static_cast<std::uint8_t>(code.size() | std::size_t{mode} << kNumberShift);
  *at++ = static_cast<std::uint8_t>(firstText.size() | (sameFirst ? kSameText : 0));
  *at++ = static_cast<std::uint8_t>(secondText.size() | (sameSecond ? kSameText : 0));
  if (mode == kNumberGiven) {
    std::memcpy(at, &goodsNumber, 4);
    at += 4;
  }
  std::memcpy(at, &amount, 4);
  at += 4;
  const auto put = [&](std::span<const std::uint8_t> text) {
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    const std::span<const std::uint8_t> stored(at, text.size());
    at += text.size();
    return stored;
  };
  put(code);
  if (!sameFirst && !firstText.empty()) lastFirst_ = put(firstText);
  if (!sameSecond && !secondText.empty()) lastSecond_ = put(secondText);
  lastNumber_ = goodsNumber;
  ++count_;
}

template <class Visit>
void LotEntries::ForEachAdded(Visit&& visit) const {
  LotEntry lot;
  std::span<const std::uint8_t> lastFirst, lastSecond;
  std::uint64_t sequence = 0;
  records_.ForEachPiece([&](std::span<const std::uint8_t> piece) {
    const std::uint8_t* const bytes = piece.data();
    std::size_t at = 0;
    while (at < piece.size()) {
      const std::uint8_t codeByte = bytes[at], firstByte = bytes[at + 1],
                         secondByte = bytes[at + 2];
      at += kLotHead;
      switch (codeByte >> kNumberShift) {
        case kNextNumber: ++lot.goodsNumber; break;
        case kNumberGiven:
          std::memcpy(&lot.goodsNumber, bytes + at, 4);
          at += 4;
          break;
        default: break;
      }
      std::memcpy(&lot.amount, bytes + at, 4);
      at += 4;
      const auto take = [&](std::size_t n) {
        const std::span<const std::uint8_t> text(bytes + at, n);
        at += n;
        return text;
      };
      lot.code = take(codeByte & kCodeLengthBits);
      if (firstByte & kSameText) {
        lot.firstText = lastFirst;
      } else {
        lot.firstText = take(firstByte & kTextLengthBits);
        if (!lot.firstText.empty()) lastFirst = lot.firstText;
      }
      if (secondByte & kSameText) {
        lot.secondText = lastSecond;
      } else {
        lot.secondText = take(secondByte & kTextLengthBits);
        if (!lot.secondText.empty()) lastSecond = lot.secondText;
      }
      lot.sequence = sequence++;
      if (!visit(lot)) return false;
    }
    return true;
  });
}

template <class Visit>
bool LotEntries::VisitInLotOrder(Visit&& visit) const {
  bool goOn = true;
  if (!numbersRise_) {
    std::vector<LotEntry> all;
    all.reserve(count_);
    ForEachAdded([&](const LotEntry& lot) {
      all.push_back(lot);
      return true;
    });
    std::sort(all.begin(), all.end(), LotBefore);
    for (const LotEntry& lot : all)
      if (!visit(lot)) return false;
    return true;
  }
  // The lots of one goods record number stand together: only each run of
  // them is sorted, and most runs hold one lot.
  std::vector<LotEntry> run;
  const auto finishRun = [&] {
    if (run.size() > 1) std::sort(run.begin(), run.end(), LotBefore);
    for (const LotEntry& lot : run) {
      if (!visit(lot)) return false;
    }
    run.clear();
    return true;
  };
  ForEachAdded([&](const LotEntry& lot) {
    if (!run.empty() && run.front().goodsNumber != lot.goodsNumber) goOn = finishRun();
    if (goOn) run.push_back(lot);
    return goOn;
  });
  return goOn && finishRun();
}

bool LotEntries::ForEachInLotOrder(const std::function<bool(const LotEntry&)>& visit) const {
  return VisitInLotOrder(visit);
}

std::vector<LotEntry> LotEntries::InLotOrder() const {
  std::vector<LotEntry> sorted;
  sorted.reserve(count_);
  ForEachInLotOrder([&](const LotEntry& lot) {
    sorted.push_back(lot);
    return true;
  });
  return sorted;
}

// ---- Index entries ------------------------------------------------------

namespace {

constexpr std::size_t kSortKeyBytes = 16;

// Byte i (0 to 15) of an entry's 16-byte sort key: the length, then the
// folded key bytes.
std::size_t SortByte(const IndexEntry& e, std::size_t i) {
  return i < 8 ? (e.head >> (56 - 8 * i)) & 0xFF : (e.tail >> (56 - 8 * (i - 8))) & 0xFF;
}

// A number stored as eight big-endian bytes: one store and a byte swap
// where the compiler has one.
std::uint64_t ToBigEndian(std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) return v;
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(v);
#else
  std::uint64_t swapped = 0;
  for (std::size_t i = 0; i < 8; ++i) swapped = swapped << 8 | ((v >> (8 * i)) & 0xFF);
  return swapped;
#endif
}

void StoreBigEndian64(std::uint8_t* p, std::uint64_t v) {
  v = ToBigEndian(v);
  std::memcpy(p, &v, 8);
}

std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return ToBigEndian(v);
}

// Eight bytes at once, each on its own: the top bit of every byte that lies
// from `low` to `high`, both included. A byte of 0x80 or above is never in.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
std::uint64_t BytesWithin(std::uint64_t word, std::uint8_t low, std::uint8_t high) {
  const std::uint64_t sevenBits = word & (0x7F * kEveryByte);
  // No byte carries into the next: 0x7F + 0x80 - low stays below 0x100.
  const std::uint64_t fromLow = sevenBits + (0x80 - low) * kEveryByte;
  const std::uint64_t pastHigh = sevenBits + (0x7F - high) * kEveryByte;
  return fromLow & ~pastHigh & ~word & (0x80 * kEveryByte);
}

// The top bits of a word's eight bytes as eight bits, the first byte's
// (the most significant) highest; SpreadTopBits is the way back.
std::uint32_t TopBits(std::uint64_t marks) {
  return static_cast<std::uint32_t>(((marks >> 7) * 0x0102040810204080ULL) >> 56);
}
std::uint64_t SpreadTopBits(std::uint32_t bits) {
  // Bit j of the eight alone in byte j, then every byte that is not zero
  // marked by its top bit.
  const std::uint64_t spread = (std::uint64_t{bits} * kEveryByte) & 0x8040201008040201ULL;
  return (((spread & (0x7F * kEveryByte)) + 0x7F * kEveryByte) | spread) & (0x80 * kEveryByte);
}

// Groups of at most this many entries are sorted by comparison.
constexpr std::size_t kComparisonSortGroup = 64;

}  // namespace

void IndexEntries::Add(std::span<const std::uint8_t> key, std::uint32_t offset) {
  key = CutToLimit(key, kGoodsKeyLimit);
  if (key.empty()) throw std::invalid_argument("index entry without a key");
  if (!allInArena_ && !empty() && offset <= lastOffset_) MoveAllKeysToArena();
  lastOffset_ = offset;
  // The sort key: the length, then the first 15 bytes folded, zero-padded,
  // gathered in two words.
  const std::size_t held = std::min(key.size(), kKeyInEntry);
  std::array<std::uint8_t, kSortKeyBytes> padded{};
  std::memcpy(padded.data(), key.data(), held);
  // Bytes 0 to 7 and 8 to 15 (the last always zero), first byte highest:
  // upper-case letters folded, lower-case ones marked.
  const std::uint64_t first = LoadBigEndian64(padded.data());
  const std::uint64_t second = LoadBigEndian64(padded.data() + 8);
  const std::uint64_t foldedFirst =
      first | BytesWithin(first, 'A', 'Z') >> 2;  // 0x80 >> 2 = 'a' - 'A'
  const std::uint64_t foldedSecond = second | BytesWithin(second, 'A', 'Z') >> 2;
  const std::uint64_t head = std::uint64_t{key.size()} << 56 | foldedFirst >> 8;
  const std::uint64_t tail = foldedFirst << 56 | foldedSecond >> 8;
  const std::uint32_t lowerCase =
      TopBits(BytesWithin(first, 'a', 'z')) << 7 | TopBits(BytesWithin(second, 'a', 'z')) >> 1;
  IndexEntry entry{head, tail, lowerCase, offset};
  if (InArena(entry)) entry.extra = Append(keys_, key);
  entries_.push_back(entry);
}

void IndexEntries::MoveAllKeysToArena() {
  // Equal keys stand in line order in the list, sorted or not, so the
  // arena positions they get keep that order.
  for (IndexEntry& e : entries_.Items()) {
    if (e.Length() <= kKeyInEntry) e.extra = Append(keys_, Key(e).Bytes());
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
  const std::uint64_t upperFirst =
      BytesWithin(first, 'a', 'z') & ~SpreadTopBits(e.extra >> 7 & 0xFF);
  const std::uint64_t upperSecond =
      BytesWithin(second, 'a', 'z') & ~SpreadTopBits(e.extra << 1 & 0xFF);
  StoreBigEndian64(text.bytes.data(), first - (upperFirst >> 2));  // 0x80 >> 2 = 'a' - 'A'
  StoreBigEndian64(text.bytes.data() + 8, second - (upperSecond >> 2));
  return text;
}

bool IndexEntries::SameKey(const IndexEntry& a, const IndexEntry& b) const {
  if (a.head != b.head || a.tail != b.tail) return false;
  if (!InArena(a)) return a.extra == b.extra;
  return EqualBytes(ArenaKey(a), ArenaKey(b));
}

bool IndexEntries::Before(const IndexEntry& a, const IndexEntry& b) const {
  if (a.head != b.head) return a.head < b.head;
  if (a.tail != b.tail) return a.tail < b.tail;
  return TieBefore(a, b);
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

namespace {

// Groups of at least this many entries are split on two bytes at once.
constexpr std::size_t kTwoByteGroup = 4096;

// The digits an entry split has: from `low` up to and including `high`.
struct DigitRange {
  std::size_t low;
  std::size_t high;
};

// Moves the n entries into their groups by digit, in place; end[g] is then
// the end of group g for every digit g of the range returned. Only the
// tables' part within the range is used.
template <class Digit>
DigitRange PlaceInGroups(IndexEntry* first, std::size_t n, Digit digit, std::span<std::size_t> next,
                         std::span<std::size_t> end) {
  DigitRange range{next.size() - 1, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t d = digit(first[i]);
    range.low = std::min(range.low, d);
    range.high = std::max(range.high, d);
  }
  std::fill(next.begin() + static_cast<std::ptrdiff_t>(range.low),
            next.begin() + static_cast<std::ptrdiff_t>(range.high + 1), 0);
  for (std::size_t i = 0; i < n; ++i) ++next[digit(first[i])];
  std::size_t sum = 0;
  for (std::size_t g = range.low; g <= range.high; ++g) {
    const std::size_t count = next[g];
    next[g] = sum;
    sum += count;
    end[g] = sum;
  }
  for (std::size_t g = range.low; g <= range.high; ++g) {
    while (next[g] < end[g]) {
      IndexEntry moving = first[next[g]];
      std::size_t to = digit(moving);
      while (to != g) {
        std::swap(moving, first[next[to]++]);
        to = digit(moving);
      }
      first[next[g]++] = moving;
    }
  }
  return range;
}

}  // namespace

void IndexEntries::RadixSort(IndexEntry* first, IndexEntry* last, std::size_t byte,
                             RadixScratch& scratch, std::size_t wideDepth, bool halves) {
  const auto before = [this](const IndexEntry& a, const IndexEntry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.tail != b.tail) return a.tail < b.tail;
    return TieBefore(a, b);
  };
  const auto n = static_cast<std::size_t>(last - first);
  if (n < 2) return;
  if (n <= kComparisonSortGroup) {
    std::sort(first, last, before);
    return;
  }
  // The bytes that every entry of the group shares decide nothing: go on at
  // the first one that differs.
  std::uint64_t headAnd = ~std::uint64_t{0}, headOr = 0, tailAnd = ~std::uint64_t{0}, tailOr = 0;
  for (const IndexEntry* e = first; e != last; ++e) {
    headAnd &= e->head;
    headOr |= e->head;
    tailAnd &= e->tail;
    tailOr |= e->tail;
  }
  const std::uint64_t headDiffers = headAnd ^ headOr, tailDiffers = tailAnd ^ tailOr;
  const std::size_t differs =
      headDiffers != 0   ? static_cast<std::size_t>(std::countl_zero(headDiffers)) / 8
      : tailDiffers != 0 ? 8 + static_cast<std::size_t>(std::countl_zero(tailDiffers)) / 8
                         : kSortKeyBytes;
  byte = std::max(byte, differs);
  if (byte >= kSortKeyBytes) {
    std::sort(first, last, before);
    return;
  }

  // Large groups are split on two bytes at a time, the rest on one. The
  // groups of a two-byte split at each depth share one pair of tables.
  const bool twoBytes = n >= kTwoByteGroup && byte + 1 < kSortKeyBytes;
  std::array<std::size_t, 256> smallNext, smallEnd;
  std::span<std::size_t> next(smallNext), end(smallEnd);
  if (twoBytes) {
    if (scratch.size() <= wideDepth) scratch.resize(wideDepth + 1);
    std::vector<std::size_t>& tables = scratch[wideDepth];
    tables.resize(std::size_t{2} << 16);
    next = std::span(tables).first(std::size_t{1} << 16);
    end = std::span(tables).subspan(std::size_t{1} << 16);
  }
  const DigitRange range =
      twoBytes
          ? PlaceInGroups(
                first, n,
                [byte](const IndexEntry& e) {
                  return SortByte(e, byte) << 8 | SortByte(e, byte + 1);
                },
                next, end)
          : PlaceInGroups(
                first, n, [byte](const IndexEntry& e) { return SortByte(e, byte); }, next, end);
  const std::size_t following = byte + (twoBytes ? 2 : 1);
  const std::size_t deeper = wideDepth + (twoBytes ? 1 : 0);
  // The groups from digit `low` up to `high`, the first beginning at `from`;
  // the group of digit `halving` (if any) is sorted in halves in turn.
  constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);
  const auto sortGroups = [&](std::size_t low, std::size_t high, std::size_t from,
                              RadixScratch& tables, std::size_t halving) {
    for (std::size_t g = low; g <= high; ++g) {
      if (end[g] - from > 1)
        RadixSort(first + from, first + end[g], following, tables, deeper, g == halving);
      from = end[g];
    }
  };
  if (!halves) {
    sortGroups(range.low, range.high, 0, scratch, kNoGroup);
    return;
  }
  // A group of more than half the entries is split further before the
  // halves are taken: it is handed the task.
  std::size_t largest = range.low, begin = 0, largestBegin = 0;
  for (std::size_t g = range.low; g <= range.high; begin = end[g], ++g) {
    if (end[g] - begin > end[largest] - largestBegin) {
      largest = g;
      largestBegin = begin;
    }
  }
  if (end[largest] - largestBegin > n / 2) {
    sortGroups(range.low, range.high, 0, scratch, largest);
    return;
  }
  // The first digit whose group ends past the middle begins the second half.
  std::size_t middle = range.low;
  while (middle < range.high && end[middle] < n / 2) ++middle;
  std::future<void> secondHalf;
  if (middle < range.high) {
    try {
      secondHalf = std::async(std::launch::async, [&, middle] {
        RadixScratch ownTables;
        sortGroups(middle + 1, range.high, end[middle], ownTables, kNoGroup);
      });
    } catch (const std::system_error&) {
      // No second thread: this one sorts every group.
    }
  }
  if (!secondHalf.valid()) {
    sortGroups(range.low, range.high, 0, scratch, kNoGroup);
    return;
  }
  try {
    sortGroups(range.low, middle, 0, scratch, kNoGroup);
  } catch (...) {
    // The other thread works in these entries and tables: it ends first.
    secondHalf.wait();
    throw;
  }
  secondHalf.get();
}

IndexEntries::~IndexEntries() {
  if (!sorting_.valid()) return;
  try {
    sorting_.get();
  } catch (...) {
    // The import that began the sort failed before it needed the order.
  }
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

void IndexEntries::SortHere() {
  // A sort this large is split between two threads.
  constexpr std::size_t kWorthTwoThreads = std::size_t{1} << 16;
  RadixScratch scratch;
  RadixSort(entries_.data(), entries_.data() + entries_.size(), 0, scratch, 0,
            entries_.size() >= kWorthTwoThreads);
}

void IndexEntries::StartSort() {
  // A sort of a few entries is over before a thread would have started.
  constexpr std::size_t kWorthAThread = std::size_t{1} << 14;
  if (sorting_.valid() || entries_.size() < kWorthAThread) return;
  try {
    sorting_ = std::async(std::launch::async, [this] { SortHere(); });
  } catch (const std::system_error&) {
    // No thread: Sort sorts here.
  }
}

void IndexEntries::Sort() {
  if (sorting_.valid()) {
    sorting_.get();
    return;
  }
  SortHere();
}

// ---- Records ----------------------------------------------------------------

bool PagedFileSink::Append(std::span<const std::uint8_t> record, std::uint64_t& offset) {
  if (record.size() > kPageSize) throw std::invalid_argument("a record larger than a page");
  if (used_ + record.size() > kPageSize) {
    // The rest of the page is zero fill; the record begins the next page.
    std::fill(page_.begin() + static_cast<std::ptrdiff_t>(used_), page_.end(), 0);
    if (!file_.Write(page_)) return false;
    start_ += kPageSize;
    used_ = 0;
  }
  offset = start_ + used_;
  std::memcpy(page_.data() + used_, record.data(), record.size());
  used_ += record.size();
  if (used_ == kPageSize) {
    // A record that exactly fills the page: the next one begins a new page
    // without fill.
    if (!file_.Write(page_)) return false;
    start_ += kPageSize;
    used_ = 0;
  }
  return true;
}

bool PagedFileSink::Flush() {
  const bool written = used_ == 0 || file_.Write(std::span(page_).first(used_));
  start_ += used_;
  used_ = 0;
  return written;
}

// ---- The lot file ---------------------------------------------------------

bool WriteLotFile(LotEntries& lots, RecordSink& lotFile, platform::MessagePump& pump) {
  std::array<std::uint8_t, kPendingRecordSize> pending{};
  std::size_t n = 0;                // pending record length, 0: none
  std::uint32_t r = 0;              // goods record number of the pending record
  std::span<const std::uint8_t> c;  // its lot code (empty before the first)
  std::int64_t s = 0;               // exact sum of the merged amounts
  std::uint32_t g = 0;              // group offset
  std::size_t i = 0;                // position in lot order

  const bool walked = lots.VisitInLotOrder([&](const LotEntry& lot) {
    PumpAt(i++, pump);
    const bool finished = lot.goodsNumber != r || (!c.empty() && !EqualBytes(lot.code, c));
    if (finished && n > 0 && !lotFile.Append(std::span(pending).first(n))) return false;
    if (!finished && !c.empty()) {
      // Same goods record, same code: the amounts add up in one record.
      s += lot.amount;
      StoreLotAmount(pending, Saturated(s));
      return true;
    }
    // Taken before the page-fit test of this record.
    if (lot.goodsNumber != r) g = lotFile.NextOffset();
    s = lot.amount;
    // Every byte of the record is written; the rest of the buffer is never
    // read.
    n = BuildLotRecord(pending, lot.goodsNumber, g, lot.amount, lot.code, lot.firstText,
                       lot.secondText);
    r = lot.goodsNumber;
    c = lot.code;
    return true;
  });
  if (!walked) return false;
  // The end position.
  PumpAt(i, pump);
  return n == 0 || lotFile.Append(std::span(pending).first(n));
}

// ---- The index file -------------------------------------------------------

bool WriteIndexFile(IndexEntries& entries, RecordSink& indexFile, platform::MessagePump& pump,
                    std::size_t maxOffsets) {
  entries.Sort();
  const std::span<const IndexEntry> sorted = entries.entries();
  maxOffsets = std::clamp<std::size_t>(maxOffsets, 1, kMaxIndexOffsets);

  std::array<std::uint8_t, kPendingRecordSize> pending{};
  std::size_t n = 0;                   // pending record length, 0: none
  const IndexEntry* opened = nullptr;  // the entry that opened it
  std::size_t m = 0;                   // offsets in the pending record

  for (std::size_t i = 0;; ++i) {
    PumpAt(i, pump);
    const bool end = i == sorted.size();
    // A full record is finished too: the run goes on in a further record.
    const bool joins =
        !end && opened != nullptr && entries.SameKey(sorted[i], *opened) && m < maxOffsets;
    if (!joins && n > 0 && !indexFile.Append(std::span(pending).first(n))) return false;
    if (end) return true;

    if (joins) {
      n = AddIndexOffset(pending, n, ++m, sorted[i].offset);
      continue;
    }
    // Every byte of the record is written.
    n = BeginIndexRecord(pending, entries.Key(sorted[i]).Bytes(), sorted[i].offset);
    m = 1;
    opened = &sorted[i];
  }
}

}  // namespace retaillink::import
