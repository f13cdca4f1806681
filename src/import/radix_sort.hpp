// A most-significant-digit radix sort in place, over any items whose order
// begins with a key of a fixed number of bytes: the items are moved into
// groups by their first key byte that differs (two bytes at a time in large
// groups), each group is split again by the next bytes, and groups of a few
// items, or of items whose key bytes are all equal, are finished by
// comparison. O(n log n) also in the worst case: a group of items with equal
// keys is one comparison sort.
//
// What the sort needs of the items is given by a Keys object:
//
//   static constexpr std::size_t kKeyBytes;               // the key's length
//   std::size_t Byte(const T& item, std::size_t i) const;  // key byte i, 0 to 255
//   bool Before(const T& a, const T& b) const;            // the whole order
//
// Before must agree with the key: an item whose key bytes are smaller,
// compared as unsigned bytes from the first on, comes first; Before alone
// decides between items with equal keys. Where the Keys object also has
//
//   std::uint64_t Word(const T& item, std::size_t w) const;
//
// giving key bytes 8w to 8w + 7 as one word, byte 8w the most significant
// (zero past the key's end), the bytes that every item of a group shares are
// found a word at a time rather than a byte at a time.
//
// A large sort may be split in two: the groups of its first split that
// divides the items in two (a group holding more than half of the items
// hands the split down to its own groups) are sorted in two halves of about
// equal size, the second half by a job that the caller's Aside runs beside
// the first:
//
//   auto job = aside.Run(std::function<void()> work);  // may run work at once
//   job.Join();  // waits for the work, and hands on what it threw
//
// where the job, destroyed unjoined, waits for the work. The two halves
// touch disjoint items, and each has tables of its own.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace retaillink::import {

// Groups of at most this many items are sorted by comparison.
inline constexpr std::size_t kRadixComparisonGroup = 64;
// Groups of at least this many items are split on two bytes at once.
inline constexpr std::size_t kRadixTwoByteGroup = 4096;

namespace radix {

template <class Keys, class T>
concept HasWords = requires(const Keys& keys, const T& item) {
  { keys.Word(item, std::size_t{0}) } -> std::convertible_to<std::uint64_t>;
};

// The digits a split has: from `low` up to and including `high`.
struct DigitRange {
  std::size_t low;
  std::size_t high;
};

// Moves the n items into their groups by digit, in place; end[g] is then
// the end of group g for every digit g of the range returned. Only the
// tables' part within the range is used.
template <class T, class Digit>
DigitRange PlaceInGroups(T* first, std::size_t n, Digit digit, std::span<std::size_t> next,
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
      T moving = first[next[g]];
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

// Runs work on the caller's thread: a sort that is not split.
struct NoAside {
  struct Job {
    void Join() {}
  };
  Job Run(const std::function<void()>& work) const {
    work();
    return {};
  }
};

template <class T, class Keys>
class Sorter {
 public:
  explicit Sorter(const Keys& keys) : keys_(keys) {}

  template <class Aside>
  void Sort(std::span<T> items, Aside* aside) {
    Tables tables;
    Split(items.data(), items.data() + items.size(), 0, tables, 0, aside);
  }

 private:
  static constexpr std::size_t kKeyBytes = Keys::kKeyBytes;
  // The group tables of the two-byte splits, one pair for each depth.
  using Tables = std::vector<std::vector<std::size_t>>;

  // The first key byte, from `byte` on, in which the items differ
  // (kKeyBytes when they differ in none).
  std::size_t FirstDifference(const T* first, const T* last, std::size_t byte) const {
    if constexpr (HasWords<Keys, T>) {
      constexpr std::size_t kWords = (kKeyBytes + 7) / 8;
      std::array<std::uint64_t, kWords> all, any;
      all.fill(~std::uint64_t{0});
      any.fill(0);
      for (const T* e = first; e != last; ++e) {
        for (std::size_t w = 0; w < kWords; ++w) {
          const std::uint64_t word = keys_.Word(*e, w);
          all[w] &= word;
          any[w] |= word;
        }
      }
      for (std::size_t w = byte / 8; w < kWords; ++w) {
        if (const std::uint64_t differs = all[w] ^ any[w]; differs != 0) {
          const std::size_t at = 8 * w + static_cast<std::size_t>(std::countl_zero(differs)) / 8;
          return std::clamp(at, byte, kKeyBytes);
        }
      }
      return kKeyBytes;
    } else {
      for (; byte < kKeyBytes; ++byte) {
        const std::size_t b = keys_.Byte(*first, byte);
        for (const T* e = first + 1; e != last; ++e)
          if (keys_.Byte(*e, byte) != b) return byte;
      }
      return kKeyBytes;
    }
  }

  // Sorts [first, last), whose items share their key bytes before `byte`.
  // With an aside, the first split that divides the items is sorted in two
  // halves.
  template <class Aside>
  void Split(T* first, T* last, std::size_t byte, Tables& tables, std::size_t wideDepth,
             Aside* aside) {
    const auto before = [this](const T& a, const T& b) { return keys_.Before(a, b); };
    const auto n = static_cast<std::size_t>(last - first);
    if (n < 2) return;
    if (n <= kRadixComparisonGroup) {
      std::sort(first, last, before);
      return;
    }
    // The bytes that every item of the group shares decide nothing: go on at
    // the first one that differs.
    byte = FirstDifference(first, last, byte);
    if (byte >= kKeyBytes) {
      std::sort(first, last, before);
      return;
    }

    // Large groups are split on two bytes at a time, the rest on one. The
    // groups of a two-byte split at each depth share one pair of tables.
    const bool twoBytes = n >= kRadixTwoByteGroup && byte + 1 < kKeyBytes;
    std::array<std::size_t, 256> smallNext, smallEnd;
    std::span<std::size_t> next(smallNext), end(smallEnd);
    if (twoBytes) {
      if (tables.size() <= wideDepth) tables.resize(wideDepth + 1);
      std::vector<std::size_t>& pair = tables[wideDepth];
      pair.resize(std::size_t{2} << 16);
      next = std::span(pair).first(std::size_t{1} << 16);
      end = std::span(pair).subspan(std::size_t{1} << 16);
    }
    const DigitRange range =
        twoBytes
            ? PlaceInGroups(
                  first, n,
                  [this, byte](const T& e) {
                    return keys_.Byte(e, byte) << 8 | keys_.Byte(e, byte + 1);
                  },
                  next, end)
            : PlaceInGroups(
                  first, n, [this, byte](const T& e) { return keys_.Byte(e, byte); }, next, end);
    const std::size_t following = byte + (twoBytes ? 2 : 1);
    const std::size_t deeper = wideDepth + (twoBytes ? 1 : 0);
    // The groups from digit `low` up to `high`, the first beginning at
    // `from`; the group of digit `halving` (if any) is split in halves in
    // turn.
    constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);
    const auto sortGroups = [&](std::size_t low, std::size_t high, std::size_t from, Tables& own,
                                std::size_t halving) {
      for (std::size_t g = low; g <= high; ++g) {
        if (end[g] - from > 1) {
          Split(first + from, first + end[g], following, own, deeper,
                g == halving ? aside : static_cast<Aside*>(nullptr));
        }
        from = end[g];
      }
    };
    if (aside == nullptr) {
      sortGroups(range.low, range.high, 0, tables, kNoGroup);
      return;
    }
    // A group of more than half the items is split further before the
    // halves are taken: it is handed the task.
    std::size_t largest = range.low, begin = 0, largestBegin = 0;
    for (std::size_t g = range.low; g <= range.high; begin = end[g], ++g) {
      if (end[g] - begin > end[largest] - largestBegin) {
        largest = g;
        largestBegin = begin;
      }
    }
    if (end[largest] - largestBegin > n / 2) {
      sortGroups(range.low, range.high, 0, tables, largest);
      return;
    }
    // The first digit whose group ends past the middle ends the first half.
    std::size_t middle = range.low;
    while (middle < range.high && end[middle] < n / 2) ++middle;
    if (middle == range.high) {
      sortGroups(range.low, range.high, 0, tables, kNoGroup);
      return;
    }
    auto secondHalf = aside->Run([&, middle] {
      Tables own;
      sortGroups(middle + 1, range.high, end[middle], own, kNoGroup);
    });
    // Should the first half throw, the job waits for the second as it goes:
    // that one works in these items and tables.
    sortGroups(range.low, middle, 0, tables, kNoGroup);
    secondHalf.Join();
  }

  const Keys& keys_;
};

}  // namespace radix

// Sorts the items in the order of keys (see above) on the caller's thread.
template <class T, class Keys>
void RadixSort(std::span<T> items, const Keys& keys) {
  radix::Sorter<T, Keys>(keys).Sort(items, static_cast<radix::NoAside*>(nullptr));
}

// The same, the first split that divides the items sorted in two halves,
// the second by a job of `aside`.
template <class T, class Keys, class Aside>
void RadixSortInHalves(std::span<T> items, const Keys& keys, Aside& aside) {
  radix::Sorter<T, Keys>(keys).Sort(items, &aside);
}

}  // namespace retaillink::import
