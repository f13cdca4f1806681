#include "import/goods_ordering.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>

namespace retaillink::import {
namespace {

std::int32_t Saturated(std::int64_t sum) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void PumpAt(std::size_t i, platform::MessagePump& pump) {
  if (i % kWalkPumpInterval == 0) pump.PumpMessages();
}

}  // namespace

bool WriteLotFile(const LotEntries& lots, RecordSink& lotFile, platform::MessagePump& pump) {
  std::array<std::uint8_t, kPendingRecordSize> pending{};
  std::size_t n = 0;                // pending record length, 0: none
  std::uint32_t r = 0;              // goods record number of the pending record
  std::span<const std::uint8_t> c;  // its lot code (empty before the first)
  std::int64_t s = 0;               // exact sum of the merged amounts
  std::uint32_t g = 0;              // group offset
  std::size_t i = 0;                // position in lot order

  const bool walked = lots.ForEachInLotOrder([&](const LotEntry& lot) {
    PumpAt(i++, pump);
    const bool finished = lot.goodsNumber != r || (!c.empty() && !SameText(lot.code, c));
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
