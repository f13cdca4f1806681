// The lots a goods list names, as the goods import collects them while it
// reads: kept compactly in line order, since a list of millions of lines
// keeps them all until its lot file is written, and handed out in lot order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "import/growing_storage.hpp"

namespace retaillink::import {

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

  // Hands every lot to visit(const LotEntry&) in lot order (O(n log n));
  // stops as soon as visit returns false, and returns false then.
  template <class Visit>
  bool ForEachInLotOrder(Visit&& visit) const;
  // The lots in lot order.
  std::vector<LotEntry> InLotOrder() const;

 private:
  // A lot record's first three bytes: the code length and how the goods
  // record number is given; the first text's length; the second text's.
  static constexpr std::uint8_t kCodeLengthBits = 0x1F;
  static constexpr int kNumberShift = 5;
  enum NumberMode : std::uint8_t { kSameNumber = 0, kNextNumber = 1, kNumberGiven = 2 };
  static constexpr std::uint8_t kTextLengthBits = 0x7F;
  static constexpr std::uint8_t kSameText = 0x80;  // the text equals the last one stored
  static constexpr std::size_t kLotHead = 3;

  // Hands every lot to visit in the order of adding.
  template <class Visit>
  void ForEachAdded(Visit&& visit) const;

  PiecedBytes records_;
  std::size_t count_ = 0;
  bool numbersRise_ = true;  // no lot's number is below the one before
  std::uint32_t lastNumber_ = 0;
  std::span<const std::uint8_t> lastFirst_;   // the last first text stored
  std::span<const std::uint8_t> lastSecond_;  // the last second text stored
};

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
bool LotEntries::ForEachInLotOrder(Visit&& visit) const {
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

}  // namespace retaillink::import
