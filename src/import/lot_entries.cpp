/*
 * Packs lots into records of varying length and defines the order in which they are handed out.
 * Add leaves out what repeats the state kept from earlier lots (lastNumber_, lastFirst_,
 * lastSecond_), and ForEachAdded rebuilds it by tracking the same state, so the two must change
 * together.
 */
#include "import/lot_entries.hpp"

#include <stdexcept>

#include "import/case_folding.hpp"
#include "import/goods_files.hpp"

namespace retaillink::import {
namespace {

// Lots are kept in pieces of this size.
constexpr std::size_t kLotPiece = std::size_t{64} * 1024;

// Whether a text may be left out: it equals the last one stored.
bool RepeatsStored(std::span<const std::uint8_t> stored, std::span<const std::uint8_t> text) {
  return !text.empty() && SameText(stored, text);
}

}  // namespace

bool LotBefore(const LotEntry& a, const LotEntry& b) {
  if (a.goodsNumber != b.goodsNumber) return a.goodsNumber < b.goodsNumber;
  if (a.code.size() != b.code.size()) return a.code.size() < b.code.size();
  // Case-folded first, then, for codes equal so far, their exact bytes.
  int c = CompareCaseFolded(a.code, b.code);
  // The lengths are equal here, so one size serves both codes.
  if (c == 0 && !a.code.empty()) c = std::memcmp(a.code.data(), b.code.data(), a.code.size());
  if (c != 0) return c < 0;
  // std::sort is not stable; the sequence keeps equal lots in line order.
  return a.sequence < b.sequence;
}

LotEntries::LotEntries() : records_(kLotPiece) {}

void LotEntries::Add(std::span<const std::uint8_t> code, std::int32_t amount,
                     std::uint32_t goodsNumber, std::span<const std::uint8_t> firstText,
                     std::span<const std::uint8_t> secondText) {
  // The cut lengths must fit their bits in the record head: five for the code, seven for each
  // text.
  code = CutToLimit(code, kLotCodeLimit);
  firstText = CutToLimit(firstText, kLotTextLimit);
  secondText = CutToLimit(secondText, kLotTextLimit);
  if (code.empty()) throw std::invalid_argument("lot entry without a code");

  NumberMode mode = kNumberGiven;
  // Writer and reader both start from number 0, so a first lot numbered 0 or 1 needs no stored
  // number.
  if (goodsNumber == lastNumber_)
    mode = kSameNumber;
  else if (goodsNumber == lastNumber_ + 1)
    mode = kNextNumber;
  // One fall is enough to make every later walk sort all lots together.
  if (goodsNumber < lastNumber_) numbersRise_ = false;
  const bool sameFirst = RepeatsStored(lastFirst_, firstText);
  const bool sameSecond = RepeatsStored(lastSecond_, secondText);

  // A given number, a 5-byte code, a new 10-byte first text and a repeated second take 3 + 4 + 4 +
  // 5 + 10 = 26 bytes.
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
  // Remembers the stored copy, not the caller's bytes. An empty text leaves it alone, so A, empty,
  // A stores A once.
  if (!sameFirst && !firstText.empty()) lastFirst_ = put(firstText);
  if (!sameSecond && !secondText.empty()) lastSecond_ = put(secondText);
  lastNumber_ = goodsNumber;
  ++count_;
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

}  // namespace retaillink::import
