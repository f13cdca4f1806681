// The radix sort on its own: integers read a byte at a time, strings whose
// key is their first eight bytes read a word at a time (longer strings
// ordered beyond it by the comparison), against std::stable_sort; and the
// sort in two halves, the second beside the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "import/radix_sort.hpp"

namespace retaillink::testing {
namespace {

struct Number {
  std::uint32_t key;
  std::uint32_t line;  // ties: the order of adding
};

// A 32-bit key, most significant byte first; a key of kPoison makes the
// comparison throw.
struct NumberKeys {
  static constexpr std::size_t kKeyBytes = 4;
  std::uint32_t poison = 0;
  bool poisoned = false;
  std::size_t Byte(const Number& n, std::size_t i) const { return n.key >> (24 - 8 * i) & 0xFF; }
  bool Before(const Number& a, const Number& b) const {
    if (poisoned && (a.key == poison || b.key == poison)) throw std::runtime_error("poison");
    if (a.key != b.key) return a.key < b.key;
    return a.line < b.line;
  }
};

std::vector<Number> Numbers(std::size_t count, std::uint32_t seed,
                            const std::function<std::uint32_t(std::mt19937&)>& key) {
  std::mt19937 random(seed);
  std::vector<Number> numbers;
  for (std::uint32_t i = 0; i < count; ++i) numbers.push_back({key(random), i});
  return numbers;
}

void ExpectSorted(std::vector<Number> numbers, std::vector<Number> sorted, const char* what) {
  std::stable_sort(numbers.begin(), numbers.end(),
                   [](const Number& a, const Number& b) { return a.key < b.key; });
  ASSERT_EQ(sorted.size(), numbers.size()) << what;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    ASSERT_EQ(sorted[i].key, numbers[i].key) << what << " at " << i;
    ASSERT_EQ(sorted[i].line, numbers[i].line) << what << " at " << i;
  }
}

// Sizes below and above a comparison group and a two-byte split; keys of
// every spread: all different, few values, one value, sorted and reversed,
// sharing their first bytes.
TEST(RadixSort, SortsIntegersLikeAStableSort) {
  struct Case {
    const char* what;
    std::size_t count;
    std::function<std::uint32_t(std::mt19937&)> key;
  };
  std::uint32_t counter = 0;
  const Case cases[] = {
      {"random, few", 50, [](std::mt19937& r) { return static_cast<std::uint32_t>(r()); }},
      {"random", 3000, [](std::mt19937& r) { return static_cast<std::uint32_t>(r()); }},
      {"random, many", 70000, [](std::mt19937& r) { return static_cast<std::uint32_t>(r()); }},
      {"five values", 20000,
       [](std::mt19937& r) { return static_cast<std::uint32_t>(r() % 5) << 28; }},
      {"one value", 5000, [](std::mt19937&) { return 0xABCDEF01u; }},
      {"rising", 9000, [&](std::mt19937&) { return counter++; }},
      {"falling", 9000, [&](std::mt19937&) { return 0xFFFFFFFFu - counter++; }},
      {"shared first bytes", 9000,
       [](std::mt19937& r) { return 0x69000000u | static_cast<std::uint32_t>(r() % 4096); }},
      {"zero and all ones", 9000, [](std::mt19937& r) { return r() % 2 ? 0u : 0xFFFFFFFFu; }},
  };
  for (const Case& c : cases) {
    counter = 0;
    const std::vector<Number> numbers = Numbers(c.count, 9, c.key);
    std::vector<Number> sorted = numbers;
    import::RadixSort(std::span(sorted), NumberKeys{});
    ExpectSorted(numbers, sorted, c.what);
  }
}

struct Text {
  const std::string* text;
  std::uint32_t line;
};

// The first eight bytes of a text (zero-padded) are its key; the
// comparison orders the rest.
struct TextKeys {
  static constexpr std::size_t kKeyBytes = 8;
  static std::uint64_t Prefix(const std::string& s) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < 8; ++i)
      w = w << 8 | (i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0u);
    return w;
  }
  std::uint64_t Word(const Text& t, std::size_t) const { return Prefix(*t.text); }
  std::size_t Byte(const Text& t, std::size_t i) const {
    return i < t.text->size() ? static_cast<std::uint8_t>((*t.text)[i]) : 0u;
  }
  static bool Less(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<std::uint8_t>(x) < static_cast<std::uint8_t>(y);
    });
  }
  bool Before(const Text& a, const Text& b) const {
    if (*a.text != *b.text) return Less(*a.text, *b.text);
    return a.line < b.line;
  }
};

TEST(RadixSort, SortsStringsByTheirKeyAndTheComparisonBeyondIt) {
  struct Case {
    const char* what;
    std::size_t count;
    std::string prefix;  // shared by every text
    std::string bytes;   // the bytes of the rest
    std::size_t longest;
  };
  const Case cases[] = {
      {"short texts", 20000, "", "ab\x80\xFF", 5},
      {"barcodes", 30000, "690", "0123456789", 10},
      {"long texts, equal keys", 6000, "LOTCODE-", "xyz", 12},
      {"empty and long", 5000, "", "\x01z", 20},
  };
  for (const Case& c : cases) {
    std::mt19937 random(4);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < c.count; ++i) {
      std::string t = c.prefix;
      const std::size_t length = random() % (c.longest + 1);
      for (std::size_t j = 0; j < length; ++j) t += c.bytes[random() % c.bytes.size()];
      texts.push_back(t);
    }
    std::vector<Text> items;
    for (std::uint32_t i = 0; i < texts.size(); ++i) items.push_back({&texts[i], i});
    std::vector<Text> expected = items;
    const TextKeys keys;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Text& a, const Text& b) { return TextKeys::Less(*a.text, *b.text); });
    import::RadixSort(std::span(items), keys);
    for (std::size_t i = 0; i < items.size(); ++i) {
      ASSERT_EQ(*items[i].text, *expected[i].text) << c.what << " at " << i;
      ASSERT_EQ(items[i].line, expected[i].line) << c.what << " at " << i;
    }
  }
}

// Runs the second half on a thread of the test's own, or at once, and
// counts the halves it was given and whether their jobs were joined.
struct TestAside {
  bool onAThread = true;
  int runs = 0;
  bool joined = false;
  std::thread::id ranOn;

  struct Job {
    TestAside* aside = nullptr;
    std::thread thread;
    std::shared_ptr<std::exception_ptr> thrown = std::make_shared<std::exception_ptr>();
    Job() = default;
    Job(Job&& other) noexcept
        : aside(std::exchange(other.aside, nullptr)),
          thread(std::move(other.thread)),
          thrown(other.thrown) {}
    ~Job() {
      if (thread.joinable()) thread.join();
      if (aside) aside->joined = true;
    }
    void Join() {
      if (thread.joinable()) thread.join();
      if (*thrown) std::rethrow_exception(*thrown);
    }
  };
  Job Run(const std::function<void()>& work) {
    ++runs;
    Job job;
    job.aside = this;
    const auto guarded = [this, work, thrown = job.thrown] {
      ranOn = std::this_thread::get_id();
      try {
        work();
      } catch (...) {
        *thrown = std::current_exception();
      }
    };
    if (onAThread) {
      job.thread = std::thread(guarded);
    } else {
      guarded();
    }
    return job;
  }
};

// The first split of random keys divides them: one half goes aside. Keys
// that mostly share their first two bytes hand the halving down to their
// group; a list too uniform to divide is sorted whole here.
TEST(RadixSort, SortsInTwoHalvesTheSecondBesideTheFirst) {
  struct Case {
    const char* what;
    std::size_t count;
    std::function<std::uint32_t(std::mt19937&)> key;
    int runs;  // halves sent aside
  };
  const Case cases[] = {
      {"spread", 200000, [](std::mt19937& r) { return static_cast<std::uint32_t>(r()); }, 1},
      {"one large group", 200000,
       [](std::mt19937& r) {
         return r() % 5 == 0 ? static_cast<std::uint32_t>(r())
                             : 0x12340000u | static_cast<std::uint32_t>(r() % 65536);
       },
       1},
      {"one value", 20000, [](std::mt19937&) { return 7u; }, 0},
  };
  for (const bool onAThread : {true, false}) {
    for (const Case& c : cases) {
      const std::vector<Number> numbers = Numbers(c.count, 21, c.key);
      std::vector<Number> sorted = numbers;
      TestAside aside;
      aside.onAThread = onAThread;
      import::RadixSortInHalves(std::span(sorted), NumberKeys{}, aside);
      ExpectSorted(numbers, sorted, c.what);
      EXPECT_EQ(aside.runs, c.runs) << c.what;
      if (c.runs > 0 && onAThread) {
        EXPECT_NE(aside.ranOn, std::this_thread::get_id()) << c.what;
      }
    }
  }
}

// What either half throws comes out of the sort, and the half aside has
// been joined by then: it works in the same items.
TEST(RadixSort, WhatAHalfThrowsIsHandedOnOnceBothHaveEnded) {
  for (const bool inSecondHalf : {true, false}) {
    std::vector<Number> numbers =
        Numbers(100000, 5, [](std::mt19937& r) { return static_cast<std::uint32_t>(r()) | 1u; });
    // Two items of the poisoned key, so that they are compared.
    const std::uint32_t poison = inSecondHalf ? 0xFFFFFFF0u : 0x00000010u;
    numbers[10].key = numbers[20].key = poison;
    NumberKeys keys;
    keys.poison = poison;
    keys.poisoned = true;
    TestAside aside;
    EXPECT_THROW(import::RadixSortInHalves(std::span(numbers), keys, aside), std::runtime_error)
        << inSecondHalf;
    EXPECT_EQ(aside.runs, 1);
    EXPECT_TRUE(aside.joined) << inSecondHalf;
  }
}

}  // namespace
}  // namespace retaillink::testing
