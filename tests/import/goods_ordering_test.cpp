// Lot and index entries: their orders, ties, and the lot and index files
// written from them, byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "import/case_folding.hpp"
#include "import/goods_ordering.hpp"
#include "support/fakes.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {
namespace {

using import::IndexEntries;
using import::IndexEntry;
using import::LotEntries;
using import::LotEntry;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::span<const std::uint8_t> B(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string S(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

// The paged layout kept in memory: records packed into 4096-byte pages,
// zero fill before a record that does not fit the rest of a page.
class MemoryPagedFile final : public import::RecordSink {
 public:
  Bytes bytes;
  std::vector<std::uint32_t> recordOffsets;
  int failAfter = -1;  // records accepted before a write error

  std::uint32_t NextOffset() const override { return static_cast<std::uint32_t>(bytes.size()); }
  bool Append(std::span<const std::uint8_t> record) override {
    if (failAfter == 0) return false;
    if (failAfter > 0) --failAfter;
    const std::size_t used = bytes.size() % 4096;
    if (used + record.size() > 4096) bytes.resize(bytes.size() + 4096 - used, 0);
    recordOffsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    bytes.insert(bytes.end(), record.begin(), record.end());
    return true;
  }
};

Bytes U32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A lot record as the device reads it.
Bytes LotRecord(std::uint32_t number, std::uint32_t group, std::int32_t amount,
                const std::string& code, const std::string& first, const std::string& second) {
  return Cat({{0xD0, static_cast<std::uint8_t>(code.size() + first.size() + second.size() + 3)},
              U32(number),
              U32(group),
              U32(static_cast<std::uint32_t>(amount)),
              Text(code + "\t" + first + "\t" + second),
              {0x00}});
}

Bytes IndexRecord(const std::string& key, const std::vector<std::uint32_t>& offsets) {
  Bytes r = {static_cast<std::uint8_t>(0xC0 + key.size() + 1),
             static_cast<std::uint8_t>(offsets.size())};
  r.insert(r.end(), key.begin(), key.end());
  r.push_back(0);
  for (std::uint32_t o : offsets) {
    const Bytes b = U32(o);
    r.insert(r.end(), b.begin(), b.end());
  }
  return r;
}

struct Lot {
  Lot(std::uint32_t n, std::string c, std::int32_t a = 0, std::string f = "", std::string s = "")
      : number(n), code(std::move(c)), amount(a), first(std::move(f)), second(std::move(s)) {}
  std::uint32_t number;
  std::string code;
  std::int32_t amount;
  std::string first, second;
};

LotEntries Lots(const std::vector<Lot>& lots) {
  LotEntries list;
  for (const Lot& l : lots) list.Add(B(l.code), l.amount, l.number, B(l.first), B(l.second));
  return list;
}

std::vector<std::string> SortedLotCodes(LotEntries& list) {
  std::vector<std::string> out;
  for (const LotEntry& e : list.InLotOrder())
    out.push_back(std::to_string(e.goodsNumber) + ":" + S(e.code));
  return out;
}

IndexEntries Keys(const std::vector<std::string>& keys) {
  IndexEntries list;
  std::uint32_t offset = 0;
  for (const std::string& k : keys) list.Add(B(k), offset++ * 100);
  return list;
}

std::vector<std::string> SortedKeys(IndexEntries& list) {
  list.Sort();
  std::vector<std::string> out;
  for (const IndexEntry& e : list.entries())
    out.push_back(S(list.Key(e)) + "@" + std::to_string(e.offset));
  return out;
}

// ---- Comparison and orders -------------------------------------------------

TEST(CaseFoldedComparison, FoldsOnlyTheLettersAToZ) {
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"A", "a", 0},    {"Zz", "zZ", 0},
      {"ab", "AC", -1}, {"[", "A", -1},        // '[' (0x5B) lies below 'a' once A is folded
      {"@", "a", -1},   {"\xC1", "\xE1", -1},  // bytes above 0x7F stay as they are
      {"\x80", "z", 1},                        // unsigned: 0x80 after every ASCII byte
      {"", "", 0},
  };
  for (const Case& c : cases) {
    const int r = import::CompareCaseFolded(B(c.a), B(c.b));
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(IndexOrder, ShorterKeysFirstThenCaseFoldedBytes) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> sorted;
  } cases[] = {
      {{"10", "9"}, {"9@100", "10@0"}},
      {{"aa", "Z"}, {"Z@100", "aa@0"}},
      {{"b", "A"}, {"A@100", "b@0"}},
      {{"b", "a", "C"}, {"a@100", "b@0", "C@200"}},
      // Equal when folded: the exact bytes decide (upper case first), then
      // line order, so byte-identical keys stand together.
      {{"AB", "ab", "AB"}, {"AB@0", "AB@200", "ab@100"}},
      {{"ab", "Ab", "aB", "AB", "ab"}, {"AB@300", "Ab@100", "aB@200", "ab@0", "ab@400"}},
      // Keys longer than the eight bytes held in the entry.
      {{"ABCDEFGHIz", "abcdefghiY", "ABCDEFGHIy"},
       {"ABCDEFGHIy@200", "abcdefghiY@100", "ABCDEFGHIz@0"}},
      {{"abcdefgh1", "ABCDEFGH1"}, {"ABCDEFGH1@100", "abcdefgh1@0"}},
  };
  for (const Case& c : cases) {
    IndexEntries list = Keys(c.keys);
    EXPECT_THAT(SortedKeys(list), ElementsAreArray(c.sorted)) << c.keys.front();
  }
}

TEST(LotOrder, GoodsNumberThenCodeLengthThenCaseFoldedCode) {
  struct Case {
    std::vector<Lot> lots;
    std::vector<std::string> sorted;
  } cases[] = {
      {{{2, "B"}, {1, "A2"}, {1, "A"}}, {"1:A", "1:A2", "2:B"}},
      {{{1, "b"}, {1, "A"}}, {"1:A", "1:b"}},
      {{{1, "ab"}, {1, "AB"}, {1, "ab"}}, {"1:AB", "1:ab", "1:ab"}},
      {{{3, "Z"}, {0, "zz"}, {3, "aa"}, {0, "Y"}}, {"0:Y", "0:zz", "3:Z", "3:aa"}},
  };
  for (const Case& c : cases) {
    LotEntries list = Lots(c.lots);
    EXPECT_THAT(SortedLotCodes(list), ElementsAreArray(c.sorted));
  }
}

// The orders with their ties are total: the sort gives what a stable sort
// by (order, exact bytes) gives, on any input.
TEST(Ordering, TiesAreBrokenTheSameWayOnEveryRun) {
  std::mt19937 random(7);
  const std::string letters = "aAbB";
  IndexEntries keys;
  LotEntries lots;
  struct Expected {
    std::string key;
    std::uint32_t offset;
  };
  std::vector<Expected> expected;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    std::string k(1 + random() % 3, ' ');
    for (char& ch : k) ch = letters[random() % letters.size()];
    keys.Add(B(k), i);
    expected.push_back({k, i});
    lots.Add(B(k), 1, random() % 7, {}, {});
  }
  auto fold = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  std::stable_sort(expected.begin(), expected.end(), [&](const Expected& a, const Expected& b) {
    if (a.key.size() != b.key.size()) return a.key.size() < b.key.size();
    if (fold(a.key) != fold(b.key)) return fold(a.key) < fold(b.key);
    return a.key < b.key;
  });
  keys.Sort();
  ASSERT_EQ(keys.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(S(keys.Key(keys.entries()[i])), expected[i].key) << i;
    ASSERT_EQ(keys.entries()[i].offset, expected[i].offset) << i;
  }
  const std::vector<LotEntry> sortedLots = lots.InLotOrder();
  ASSERT_EQ(sortedLots.size(), lots.size());
  for (std::size_t i = 1; i < sortedLots.size(); ++i) {
    ASSERT_FALSE(import::LotBefore(sortedLots[i], sortedLots[i - 1])) << i;
  }
}

// The radix sort and its comparison sort of small groups give the index
// order with its ties on keys of every length, held in the entry or in the
// arena, with bytes above 0x7F, many equal keys, and offsets that rise with
// the lines or do not (then line order is kept by other means). Large lists
// are sorted on threads of their own, split in halves at the first split
// that divides them (with one first byte, one group holds most keys and
// hands the halving on).
TEST(Ordering, IndexOrderOnManyKeysOfEveryKind) {
  struct Case {
    bool offsetsRise;
    std::uint32_t count;
    std::size_t firstBytes;  // of the first three key bytes
  };
  for (const Case c : {Case{true, 30000, 2}, Case{false, 30000, 2}, Case{true, 200000, 2},
                       Case{false, 200000, 1}, Case{true, 200000, 1}}) {
    const std::string what = "rising " + std::to_string(c.offsetsRise) + " count " +
                             std::to_string(c.count) + " first bytes " +
                             std::to_string(c.firstBytes);
    std::mt19937 random(c.offsetsRise ? 11 : 12);
    const std::string bytes = "0123456789aAbBzZ\x80\xE1-";
    auto fold = [](std::string s) {
      for (char& ch : s) ch = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
      return s;
    };
    struct Expected {
      std::string key;
      std::string folded;
      std::uint32_t offset;
    };
    std::vector<Expected> expected;
    IndexEntries keys;
    for (std::uint32_t i = 0; i < c.count; ++i) {
      std::string k;
      if (i > 0 && random() % 5 == 0) {
        k = expected[random() % expected.size()].key;  // a key seen before
      } else {
        const std::size_t length = random() % 4 == 0 ? 1 + random() % 31 : 13;
        for (std::size_t j = 0; j < length; ++j)
          k += bytes[random() % (j < 3 ? c.firstBytes : bytes.size())];
      }
      const std::uint32_t offset = c.offsetsRise ? i * 40 : 40000000 - i * 40;
      keys.Add(B(k), offset);
      expected.push_back({k, fold(k), offset});
    }
    auto unsignedLess = [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
          });
    };
    std::stable_sort(expected.begin(), expected.end(), [&](const Expected& a, const Expected& b) {
      if (a.key.size() != b.key.size()) return a.key.size() < b.key.size();
      if (a.folded != b.folded) return unsignedLess(a.folded, b.folded);
      return unsignedLess(a.key, b.key);
    });
    if (c.count > 100000) keys.StartSort(EagerWorkers());
    keys.Sort();
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(S(keys.Key(keys.entries()[i])), expected[i].key) << i << " " << what;
      ASSERT_EQ(keys.entries()[i].offset, expected[i].offset) << i << " " << what;
    }
  }
}

TEST(Ordering, EntriesKeepOnlyTheirFieldLimits) {
  LotEntries lots;
  const std::string longCode(40, 'c'), longText(80, 't');
  lots.Add(B(longCode), 0, 1, B(longText), B("y"));
  const std::vector<LotEntry> added = lots.InLotOrder();
  EXPECT_EQ(S(added[0].code), std::string(31, 'c'));
  EXPECT_EQ(S(added[0].firstText), std::string(71, 't'));
  EXPECT_EQ(S(added[0].secondText), "y");
  IndexEntries keys;
  keys.Add(B(std::string(40, 'k')), 9);
  EXPECT_EQ(S(keys.Key(keys.entries()[0])), std::string(31, 'k'));
  EXPECT_LE(sizeof(IndexEntry), 24u);
}

// A lot is kept as its lengths, its amount and its texts: the goods record
// number only where it does not count on by one or repeat, a text only when
// it differs from the same text of the lot before. What is read back is
// what was added.
TEST(Ordering, LotsAreKeptCompactly) {
  LotEntries lots;
  lots.Add(B("L1"), 150, 1, B("made"), B("best before"));
  EXPECT_EQ(lots.StoredBytes(), 3u + 4u + 2u + 4u + 11u);
  lots.Add(B("L2"), -5, 2, B("made"), B("best before"));  // both texts repeat
  EXPECT_EQ(lots.StoredBytes(), 24u + 3u + 4u + 2u);
  lots.Add(B("L3"), 7, 2, B(""), B("best before"));  // same number; no first text
  EXPECT_EQ(lots.StoredBytes(), 33u + 3u + 4u + 2u);
  lots.Add(B("L4"), 0, 9, B("made"), B("other"));  // a number of its own
  EXPECT_EQ(lots.StoredBytes(), 42u + 3u + 4u + 4u + 2u + 5u);
  std::vector<std::string> read;
  for (const LotEntry& e : lots.InLotOrder()) {
    read.push_back(std::to_string(e.goodsNumber) + " " + S(e.code) + " " +
                   std::to_string(e.amount) + " " + S(e.firstText) + "/" + S(e.secondText));
  }
  EXPECT_THAT(read, ElementsAre("1 L1 150 made/best before", "2 L2 -5 made/best before",
                                "2 L3 7 /best before", "9 L4 0 made/other"));
}

// ---- The lot file ------------------------------------------------------------

struct LotFileCase {
  const char* name;
  std::vector<Lot> lots;
  Bytes file;
  friend void PrintTo(const LotFileCase& c, std::ostream* os) { *os << c.name; }
};

class LotFileTest : public ::testing::TestWithParam<LotFileCase> {};

TEST_P(LotFileTest, Bytes) {
  LotEntries lots = Lots(GetParam().lots);
  MemoryPagedFile file;
  CountingPump pump;
  ASSERT_TRUE(import::WriteLotFile(lots, file, pump));
  EXPECT_EQ(file.bytes, GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Lots, LotFileTest,
    ::testing::Values(
        LotFileCase{"ThreeLotsInTheFirstPage",
                    {{2, "B"}, {1, "A2"}, {1, "A"}},
                    Cat({LotRecord(1, 0, 0, "A", "", ""), LotRecord(1, 0, 0, "A2", "", ""),
                         LotRecord(2, 37, 0, "B", "", "")})},
        LotFileCase{
            "MergedAmounts", {{1, "L7", 150}, {1, "L7", 225}}, LotRecord(1, 0, 375, "L7", "", "")},
        LotFileCase{"Texts", {{1, "A", 0, "x", "y"}}, LotRecord(1, 0, 0, "A", "x", "y")},
        // A merged record keeps the texts of its first line.
        LotFileCase{"MergedKeepsFirstTexts",
                    {{4, "Q", 1, "first", "1"}, {4, "Q", 2, "second", "2"}},
                    LotRecord(4, 0, 3, "Q", "first", "1")},
        // Codes equal when folded but not byte for byte stay apart.
        LotFileCase{"CaseVariantsStayApart",
                    {{1, "ab", 1}, {1, "AB", 2}, {1, "ab", 4}},
                    Cat({LotRecord(1, 0, 2, "AB", "", ""), LotRecord(1, 0, 5, "ab", "", "")})},
        // The same code under another goods record is another record.
        LotFileCase{"SameCodeOtherGoods",
                    {{1, "X", 1}, {2, "X", 2}},
                    Cat({LotRecord(1, 0, 1, "X", "", ""), LotRecord(2, 18, 2, "X", "", "")})},
        LotFileCase{"GoodsNumberZero",
                    {{0, "Z", 5}, {1, "Z", 6}},
                    Cat({LotRecord(0, 0, 5, "Z", "", ""), LotRecord(1, 18, 6, "Z", "", "")})},
        // The stored sum saturates, but the running sum is exact.
        LotFileCase{"SumAboveTheRange",
                    {{1, "S", 2147483647}, {1, "S", 1}},
                    LotRecord(1, 0, 2147483647, "S", "", "")},
        LotFileCase{"SumBelowTheRange",
                    {{1, "S", -2147483647 - 1}, {1, "S", -1}},
                    LotRecord(1, 0, -2147483647 - 1, "S", "", "")},
        LotFileCase{"SumBackInRange",
                    {{1, "S", 2147483647}, {1, "S", 10}, {1, "S", -20}},
                    LotRecord(1, 0, 2147483637, "S", "", "")},
        LotFileCase{"NoLots", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LotFile, TheWorkedExampleOfATextPart) {
  LotEntries lots = Lots({{1, "A", 0, "x", "y"}});
  MemoryPagedFile file;
  CountingPump pump;
  ASSERT_TRUE(import::WriteLotFile(lots, file, pump));
  ASSERT_EQ(file.bytes.size(), 20u);
  EXPECT_EQ(file.bytes[1], 6);
  EXPECT_EQ(Bytes(file.bytes.begin() + 14, file.bytes.end()),
            (Bytes{0x41, 0x09, 0x78, 0x09, 0x79, 0x00}));
  LotEntries merged = Lots({{1, "L7", 150}, {1, "L7", 225}});
  MemoryPagedFile mergedFile;
  ASSERT_TRUE(import::WriteLotFile(merged, mergedFile, pump));
  EXPECT_EQ(Bytes(mergedFile.bytes.begin() + 10, mergedFile.bytes.begin() + 14),
            (Bytes{0, 0, 0x01, 0x77}));
}

// The group offset is taken before the page-fit test: a goods record's
// first lot that begins a new page carries the offset where the fill starts.
TEST(LotFile, GroupOffsetAcrossAPageBoundary) {
  const std::string text(71, 't');
  std::vector<Lot> input;
  // Lot records of 17 + 1 + 71 + 71 = 160 bytes: 25 fill 4000 bytes.
  for (int i = 0; i < 25; ++i)
    input.push_back({1, std::string(1, static_cast<char>('A' + i)), 0, text, text});
  input.push_back({2, "A", 0, text, text});  // does not fit the 96 bytes left
  input.push_back({2, "B", 0, text, text});
  LotEntries lots = Lots(input);
  MemoryPagedFile file;
  CountingPump pump;
  ASSERT_TRUE(import::WriteLotFile(lots, file, pump));
  ASSERT_EQ(file.recordOffsets.size(), 27u);
  EXPECT_EQ(file.recordOffsets[25], 4096u);
  EXPECT_EQ(file.recordOffsets[26], 4256u);
  EXPECT_EQ(file.bytes.size(), 4416u);  // no fill after the last record
  EXPECT_EQ(Bytes(file.bytes.begin() + 4000, file.bytes.begin() + 4096), Bytes(96, 0));
  for (const std::ptrdiff_t at : {4096, 4256}) {
    EXPECT_EQ(Bytes(file.bytes.begin() + at + 6, file.bytes.begin() + at + 10), U32(4000)) << at;
  }
  EXPECT_EQ(Bytes(file.bytes.begin() + 3840 + 6, file.bytes.begin() + 3840 + 10), U32(0));
}

TEST(LotFile, PumpsAtEveryFiveHundredthPositionEndIncluded) {
  struct Case {
    std::uint32_t entries;
    int pumps;
  } cases[] = {{0, 1}, {1, 1}, {499, 1}, {500, 2}, {501, 2}, {1000, 3}};
  for (const Case& c : cases) {
    LotEntries lots;
    for (std::uint32_t i = 0; i < c.entries; ++i) lots.Add(B("L"), 1, i + 1, {}, {});
    MemoryPagedFile file;
    CountingPump pump;
    ASSERT_TRUE(import::WriteLotFile(lots, file, pump));
    EXPECT_EQ(pump.pumps, c.pumps) << c.entries;
  }
}

TEST(LotFile, AWriteErrorStopsTheWalk) {
  LotEntries lots = Lots({{1, "A"}, {2, "B"}, {3, "C"}});
  MemoryPagedFile file;
  file.failAfter = 1;
  CountingPump pump;
  EXPECT_FALSE(import::WriteLotFile(lots, file, pump));
  EXPECT_EQ(file.recordOffsets.size(), 1u);
}

// ---- The index file --------------------------------------------------------

std::vector<std::uint32_t> Offsets(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t i = 0; i < count; ++i) v.push_back((first + i) * 100);
  return v;
}

struct IndexFileCase {
  const char* name;
  std::vector<std::string> keys;  // offsets 0, 100, 200, ... in line order
  std::size_t maxOffsets;
  Bytes file;
  friend void PrintTo(const IndexFileCase& c, std::ostream* os) { *os << c.name; }
};

class IndexFileTest : public ::testing::TestWithParam<IndexFileCase> {};

TEST_P(IndexFileTest, Bytes) {
  IndexEntries keys = Keys(GetParam().keys);
  MemoryPagedFile file;
  CountingPump pump;
  ASSERT_TRUE(import::WriteIndexFile(keys, file, pump, GetParam().maxOffsets));
  EXPECT_EQ(file.bytes, GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Index, IndexFileTest,
    ::testing::Values(
        IndexFileCase{"OneKey", {"A"}, 255, {0xC2, 0x01, 0x41, 0x00, 0, 0, 0, 0}},
        IndexFileCase{"LengthOrder",
                      {"10", "9"},
                      255,
                      Cat({IndexRecord("9", {100}), IndexRecord("10", {0})})},
        IndexFileCase{"CaseVariants",
                      {"AB", "ab", "AB"},
                      255,
                      Cat({IndexRecord("AB", {0, 200}), IndexRecord("ab", {100})})},
        IndexFileCase{"Runs",
                      {"k", "j", "k", "j", "j"},
                      255,
                      Cat({IndexRecord("j", {100, 300, 400}), IndexRecord("k", {0, 200})})},
        IndexFileCase{"FullRecord", std::vector<std::string>(255, "A"), 255,
                      IndexRecord("A", Offsets(0, 255))},
        IndexFileCase{"RunPastTheCount", std::vector<std::string>(256, "A"), 255,
                      Cat({IndexRecord("A", Offsets(0, 255)), IndexRecord("A", Offsets(255, 1))})},
        IndexFileCase{"RunOfTwoFullRecords", std::vector<std::string>(511, "A"), 255,
                      Cat({IndexRecord("A", Offsets(0, 255)), IndexRecord("A", Offsets(255, 255)),
                           IndexRecord("A", Offsets(510, 1))})},
        IndexFileCase{"ModelVariantCount", std::vector<std::string>(251, "A"), 250,
                      Cat({IndexRecord("A", Offsets(0, 250)), IndexRecord("A", Offsets(250, 1))})},
        IndexFileCase{"NoEntries", {}, 255, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IndexFile, TheWorkedExampleOf255Records) {
  IndexEntries keys = Keys(std::vector<std::string>(255, "A"));
  MemoryPagedFile file;
  CountingPump pump;
  ASSERT_TRUE(import::WriteIndexFile(keys, file, pump));
  ASSERT_EQ(file.bytes.size(), 4u + 1020u);
  EXPECT_EQ(Bytes(file.bytes.begin(), file.bytes.begin() + 4), (Bytes{0xC2, 0xFF, 0x41, 0x00}));
}

TEST(IndexFile, ARecordThatDoesNotFitBeginsTheNextPage) {
  // Three records of 3 + 1 + 4 * 255 = 1024 bytes fill 3072 bytes; a record
  // of 3 + 2 + 4 * 250 = 1005 bytes still fits (4077), the next does not.
  std::vector<std::string> input(255 * 3, "A");
  for (int i = 0; i < 250; ++i) input.push_back("BB");
  for (int i = 0; i < 250; ++i) input.push_back("CC");
  IndexEntries keys = Keys(input);
  MemoryPagedFile file;
  CountingPump pump;
  ASSERT_TRUE(import::WriteIndexFile(keys, file, pump));
  EXPECT_THAT(file.recordOffsets, ElementsAre(0u, 1024u, 2048u, 3072u, 4096u));
  EXPECT_EQ(Bytes(file.bytes.begin() + 4077, file.bytes.begin() + 4096), Bytes(19, 0));
  EXPECT_EQ(file.bytes.size(), 4096u + 1005u);
}

TEST(IndexFile, PumpsAtEveryFiveHundredthPositionEndIncluded) {
  struct Case {
    std::size_t entries;
    int pumps;
  } cases[] = {{0, 1}, {499, 1}, {500, 2}, {999, 2}, {1000, 3}};
  for (const Case& c : cases) {
    IndexEntries keys = Keys(std::vector<std::string>(c.entries, "K"));
    MemoryPagedFile file;
    CountingPump pump;
    ASSERT_TRUE(import::WriteIndexFile(keys, file, pump));
    EXPECT_EQ(pump.pumps, c.pumps) << c.entries;
  }
}

TEST(IndexFile, AWriteErrorStopsTheWalk) {
  IndexEntries keys = Keys({"A", "B", "C"});
  MemoryPagedFile file;
  file.failAfter = 0;
  CountingPump pump;
  EXPECT_FALSE(import::WriteIndexFile(keys, file, pump));
  EXPECT_TRUE(file.bytes.empty());
}

}  // namespace
}  // namespace retaillink::testing
