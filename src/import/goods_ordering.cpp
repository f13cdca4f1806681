#include "import/goods_ordering.hpp"

#include "import/byte_order.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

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
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

constexpr std::size_t kKeyPrefetchDistance = 16;

inline void PrefetchForReading(const void* at) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(at, 0);
#else
  (void)at;
#endif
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

void LotEntries::Add(std::span<const std::uint8_t> code, std::int32_t amount,
                     std::uint32_t goodsNumber, std::span<const std::uint8_t> firstText,
                     std::span<const std::uint8_t> secondText) {
  code = CutToLimit(code, kLotCodeLimit);
  firstText = CutToLimit(firstText, kLotTextLimit);
  secondText = CutToLimit(secondText, kLotTextLimit);
  if (code.empty()) throw std::invalid_argument("lot entry without a code");
  const std::uint32_t at = Append(texts_, code, firstText, secondText);
  entries_.push_back(LotEntry{at, goodsNumber, amount, static_cast<std::uint8_t>(code.size()),
                              static_cast<std::uint8_t>(firstText.size()),
                              static_cast<std::uint8_t>(secondText.size())});
}

std::span<const std::uint8_t> LotEntries::Code(const LotEntry& e) const {
  return std::span(texts_).subspan(e.text, e.codeLength);
}
std::span<const std::uint8_t> LotEntries::FirstText(const LotEntry& e) const {
  return std::span(texts_).subspan(e.text + e.codeLength, e.firstLength);
}
std::span<const std::uint8_t> LotEntries::SecondText(const LotEntry& e) const {
  return std::span(texts_).subspan(e.text + e.codeLength + e.firstLength, e.secondLength);
}

bool LotEntries::Before(const LotEntry& a, const LotEntry& b) const {
  if (a.goodsNumber != b.goodsNumber) return a.goodsNumber < b.goodsNumber;
  if (a.codeLength != b.codeLength) return a.codeLength < b.codeLength;
  const int c = CompareFoldedThenExact(texts_.data() + a.text, texts_.data() + b.text, a.codeLength);
  if (c != 0) return c < 0;
  // Arena positions grow with every entry added: line order.
  return a.text < b.text;
}

void LotEntries::Sort() {
  std::sort(entries_.begin(), entries_.end(),
            [this](const LotEntry& a, const LotEntry& b) { return Before(a, b); });
}

void LotEntries::Reserve(std::size_t entries, std::size_t textBytes) {
  entries_.reserve(entries);
  texts_.reserve(textBytes);
}

// ---- Index entries ------------------------------------------------------

void IndexEntries::Add(std::span<const std::uint8_t> key, std::uint32_t offset) {
  key = CutToLimit(key, kGoodsKeyLimit);
  if (key.empty()) throw std::invalid_argument("index entry without a key");
  const auto folded = [&](std::size_t i) -> std::uint64_t { return i < key.size() ? kFolded[key[i]] : 0; };
  std::uint64_t head = key.size();
  for (std::size_t i = 0; i < 7; ++i) head = head << 8 | folded(i);
  std::uint64_t tail = 0;
  for (std::size_t i = 7; i < 15; ++i) tail = tail << 8 | folded(i);
  const std::uint32_t at = Append(keys_, key);
  entries_.push_back(IndexEntry{head, tail, at, offset});
}

std::span<const std::uint8_t> IndexEntries::Key(const IndexEntry& e) const {
  return std::span(keys_).subspan(e.key, e.Length());
}

bool IndexEntries::Before(const IndexEntry& a, const IndexEntry& b) const {
  if (a.head != b.head) return a.head < b.head;
  if (a.tail != b.tail) return a.tail < b.tail;
  const std::size_t n = a.Length();
  const std::uint8_t* x = keys_.data() + a.key;
  const std::uint8_t* y = keys_.data() + b.key;
  int c = 0;
  if (n > 15) c = CompareCaseFolded({x + 15, n - 15}, {y + 15, n - 15});
  if (c == 0) c = std::memcmp(x, y, n);
  if (c != 0) return c < 0;
  return a.key < b.key;
}

void IndexEntries::Sort() {
  std::sort(entries_.begin(), entries_.end(),
            [this](const IndexEntry& a, const IndexEntry& b) { return Before(a, b); });
}

void IndexEntries::Reserve(std::size_t entries, std::size_t keyBytes) {
  entries_.reserve(entries);
  keys_.reserve(keyBytes);
}

// ---- The lot file ---------------------------------------------------------

bool WriteLotFile(LotEntries& lots, RecordSink& lotFile, platform::MessagePump& pump) {
  lots.Sort();
  const std::span<const LotEntry> sorted = lots.entries();

  std::array<std::uint8_t, kPendingRecordSize> pending{};
  std::size_t n = 0;                    // pending record length, 0: none
  std::uint32_t r = 0;                  // goods record number of the pending record
  std::span<const std::uint8_t> c;      // its lot code (empty before the first)
  std::int64_t s = 0;                   // exact sum of the merged amounts
  std::uint32_t g = 0;                  // group offset

  for (std::size_t i = 0;; ++i) {
    PumpAt(i, pump);
    const bool end = i == sorted.size();
    const bool finished =
        end || sorted[i].goodsNumber != r || (!c.empty() && !EqualBytes(lots.Code(sorted[i]), c));
    if (finished && n > 0 && !lotFile.Append(std::span(pending).first(n))) return false;
    if (end) return true;

    const LotEntry& lot = sorted[i];
    const std::span<const std::uint8_t> code = lots.Code(lot);
    if (!finished && !c.empty()) {
      // Same goods record, same code: the amounts add up in one record.
      s += lot.amount;
      StoreLotAmount(pending, Saturated(s));
      continue;
    }
    // Taken before the page-fit test of this record.
    if (lot.goodsNumber != r) g = lotFile.NextOffset();
    s = lot.amount;
    // Every byte of the record is written; the rest of the buffer is never
    // read.
    n = BuildLotRecord(pending, lot.goodsNumber, g, lot.amount, code, lots.FirstText(lot),
                       lots.SecondText(lot));
    r = lot.goodsNumber;
    c = code;
  }
}

// ---- The index file -------------------------------------------------------

bool WriteIndexFile(IndexEntries& entries, RecordSink& indexFile, platform::MessagePump& pump,
                    std::size_t maxOffsets) {
  entries.Sort();
  const std::span<const IndexEntry> sorted = entries.entries();
  maxOffsets = std::clamp<std::size_t>(maxOffsets, 1, kMaxIndexOffsets);

  std::array<std::uint8_t, kPendingRecordSize> pending{};
  std::size_t n = 0;                  // pending record length, 0: none
  std::span<const std::uint8_t> k;    // its key (empty before the first)
  std::size_t m = 0;                  // offsets in the pending record

  for (std::size_t i = 0;; ++i) {
    PumpAt(i, pump);
    // The sorted entries visit the key arena in no particular order: ask
    // for a later key early so that it is in the cache when its turn comes.
    if (i + kKeyPrefetchDistance < sorted.size()) {
      PrefetchForReading(entries.Key(sorted[i + kKeyPrefetchDistance]).data());
    }
    const bool end = i == sorted.size();
    const std::span<const std::uint8_t> key = end ? std::span<const std::uint8_t>{} : entries.Key(sorted[i]);
    // A full record is finished too: the run goes on in a further record.
    const bool joins = !end && !k.empty() && EqualBytes(key, k) && m < maxOffsets;
    if (!joins && n > 0 && !indexFile.Append(std::span(pending).first(n))) return false;
    if (end) return true;

    if (joins) {
      n = AddIndexOffset(pending, n, ++m, sorted[i].offset);
      continue;
    }
    // Every byte of the record is written.
    n = BeginIndexRecord(pending, key, sorted[i].offset);
    m = 1;
    k = key;
  }
}

}  // namespace retaillink::import
