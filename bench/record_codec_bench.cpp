// Speed of the record decoders and answer encoders, and proof that none of
// them touches the heap: every allocation through operator new during a
// timed loop fails the benchmark.
//
// Each decoder runs on two sets of records, each record in a buffer of
// exactly the bytes the decoder may read (as the exports hand it over):
// "longest", one record with every text at its longest, and "typical", 64
// records of the lengths a device sends day to day (names and codes of a
// few to a few dozen bytes, some texts absent), taken in turn. Records per
// second is items_per_second; for one line per benchmark run
//
//   record_codec_bench --benchmark_format=json --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true   (one command line)
//
// and take items_per_second of the entries whose aggregate_name is
// "median"; their run_name is the benchmark's name (BM_AnalyseDataK8/typical,
// BM_ReturnGoodsInfo3, ...).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "records/record_codec.hpp"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace retaillink::records;
using Bytes = std::vector<std::uint8_t>;
using Records = std::vector<Bytes>;

Bytes Letters(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>('A' + i % 26);
  return b;
}

// Runs body once per iteration; records per second, and a failure when an
// iteration allocated.
template <typename Body>
void Measure(benchmark::State& state, Body&& body) {
  const long before = allocations.load();
  for (auto _ : state) body();
  if (allocations.load() != before) state.SkipWithError("allocated on the heap");
  state.SetItemsProcessed(state.iterations());
}

// Runs decode(record) over the records in turn.
template <typename Decode>
void MeasureRecords(benchmark::State& state, const Records& records, Decode&& decode) {
  std::size_t next = 0;
  Measure(state, [&] {
    decode(records[next]);
    next = next + 1 == records.size() ? 0 : next + 1;
    benchmark::ClobberMemory();
  });
}

// ---- Typical records ------------------------------------------------------

// The same records on every run and platform.
class RecordMaker {
 public:
  std::size_t Between(std::size_t low, std::size_t high) {
    return low + static_cast<std::size_t>(random_() % (high - low + 1));
  }
  bool OneIn(std::size_t n) { return random_() % n == 0; }

  // Words of letters and digits with blanks between them.
  std::string Text(std::size_t low, std::size_t high) {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(Between(low, high), ' ');
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i % 7 != 6) s[i] = kChars[random_() % (sizeof kChars - 1)];
    }
    return s;
  }
  std::string Digits(std::size_t n) {
    std::string s(n, '0');
    for (char& c : s) c = static_cast<char>('0' + random_() % 10);
    return s;
  }
  std::uint32_t Amount() { return static_cast<std::uint32_t>(Between(0, 2'000'000)); }
  // A date and time as six BCD bytes.
  std::array<std::uint8_t, 6> Date() {
    const std::size_t limits[] = {99, 12, 28, 23, 59, 59};
    std::array<std::uint8_t, 6> date{};
    for (std::size_t k = 0; k < 6; ++k) {
      const std::size_t v = Between(k == 1 || k == 2 ? 1 : 0, limits[k]);
      date[k] = static_cast<std::uint8_t>(v / 10 << 4 | v % 10);
    }
    return date;
  }

 private:
  std::mt19937 random_{20240601};
};

constexpr std::size_t kTypicalRecords = 64;

void Put(Bytes& record, std::size_t& at, const std::string& text) {
  std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
  at += text.size();
}
void PutBE(Bytes& record, std::size_t at, std::uint32_t value, std::size_t width) {
  for (std::size_t k = 0; k < width; ++k) {
    record[at + k] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - k)));
  }
}

// Transaction records: goods name, bar code (often absent), a tab-split
// text, a unit, sometimes a remark; layout 1.
Records TypicalTransactions() {
  RecordMaker make;
  Records records;
  for (std::size_t n = 0; n < kTypicalRecords; ++n) {
    Bytes r(TransactionRecordExtent(1), 0);
    const std::size_t body = BodyStart(1);
    r[3] = static_cast<std::uint8_t>(make.Between(0x20, 0x2F));
    r[body] = static_cast<std::uint8_t>(make.Between(0, 15));
    const std::string texts[5] = {make.Text(6, 30), make.OneIn(3) ? "" : make.Digits(13),
                                  make.Text(2, 8) + '\t' + make.Text(2, 8) + '\t' + make.Text(1, 4),
                                  make.Text(1, 4), make.OneIn(2) ? "" : make.Text(5, 30)};
    for (std::size_t k = 0; k < 5; ++k)
      r[body + 1 + k] = static_cast<std::uint8_t>(texts[k].size());
    PutBE(r, body + 7, static_cast<std::uint32_t>(n * 37 + 1), 2);
    const auto date = make.Date();
    std::copy(date.begin(), date.end(), r.begin() + static_cast<std::ptrdiff_t>(body + 9));
    PutBE(r, body + 15, make.Amount(), 4);
    PutBE(r, body + 19, make.OneIn(4) ? 0u - make.Amount() : make.Amount(), 4);
    std::size_t at = body + 23;
    for (const std::string& t : texts) Put(r, at, t);
    records.push_back(std::move(r));
  }
  return records;
}

// K8 records: eight texts of names and codes, text 7 a head and a tail
// split by a tab.
Records TypicalK8() {
  RecordMaker make;
  Records records;
  for (std::size_t n = 0; n < kTypicalRecords; ++n) {
    Bytes r(K8RecordExtent(1), 0);
    const std::size_t body = BodyStart(1);
    r[3] = static_cast<std::uint8_t>(make.Between(0x40, 0x4F));
    r[body] = static_cast<std::uint8_t>(make.Between(0, 15));
    const std::string texts[8] = {make.Text(6, 30),
                                  make.OneIn(3) ? "" : make.Digits(13),
                                  make.Text(2, 8) + '\t' + make.Text(2, 8),
                                  make.Text(1, 4),
                                  make.OneIn(2) ? "" : make.Text(3, 12),
                                  make.Text(3, 16),
                                  make.Text(4, 20) + '\t' + make.Text(2, 12),
                                  make.OneIn(2) ? "" : make.Text(3, 20)};
    for (std::size_t k = 0; k < 8; ++k)
      r[body + 1 + k] = static_cast<std::uint8_t>(texts[k].size());
    PutBE(r, body + 10, static_cast<std::uint32_t>(n * 37 + 1), 2);
    const auto date = make.Date();
    std::copy(date.begin(), date.end(), r.begin() + static_cast<std::ptrdiff_t>(body + 12));
    PutBE(r, body + 20, make.Amount(), 4);
    PutBE(r, body + 24, make.OneIn(4) ? 0u - make.Amount() : make.Amount(), 4);
    std::size_t at = body + 28;
    for (const std::string& t : texts) Put(r, at, t);
    records.push_back(std::move(r));
  }
  return records;
}

// 525 records: two area texts ended by zeros, a short tail text, the
// record's length as the listener returned it.
struct Model525Record {
  Bytes bytes;
  std::int32_t length = 0;
};
std::vector<Model525Record> Typical525() {
  RecordMaker make;
  std::vector<Model525Record> records;
  for (std::size_t n = 0; n < kTypicalRecords; ++n) {
    Bytes r(kModel525RecordExtent, 0);
    r[3] = static_cast<std::uint8_t>(make.Between(0x50, 0x5F));
    r[5] = static_cast<std::uint8_t>(make.Between(0, 255));
    PutBE(r, 7, make.Amount(), 4);
    PutBE(r, 11, static_cast<std::uint32_t>(n * 37 + 1), 2);
    std::size_t at = 13;
    Put(r, at, make.Text(4, 20));
    r[at++] = 0;
    Put(r, at, make.Text(2, 16));
    r[at++] = 0;
    const std::size_t area = at - 13;
    r[4] = static_cast<std::uint8_t>(at - 5);  // X: the tail text follows the area
    r[6] = static_cast<std::uint8_t>(area);
    at = r[4] + 6u;
    Put(r, at, make.Text(3, 20));
    r[at++] = 0x0D;
    records.push_back({std::move(r), static_cast<std::int32_t>(at + 2)});
  }
  return records;
}

// Query records of the kinds that carry texts, each with short texts.
Records TypicalQueries() {
  RecordMaker make;
  Records records;
  constexpr std::uint8_t kKinds[] = {1, 2, 3, 4, 16, 17, 19, 24};
  for (std::size_t n = 0; n < kTypicalRecords; ++n) {
    Bytes r(kQueryRecordExtent, 0);
    const std::uint8_t kind = kKinds[n % std::size(kKinds)];
    r[0] = 0x01;
    r[1] = 0x3C;
    r[2] = static_cast<std::uint8_t>(make.Between(0, 9));
    r[4] = static_cast<std::uint8_t>(make.Between(0, 255));
    r[5] = kind;
    r[6] = static_cast<std::uint8_t>(make.Between(0, 9));
    r[7] = static_cast<std::uint8_t>(make.Between(0, 9));
    const auto date = make.Date();
    const auto texts = [&](std::size_t lengthsAt, std::size_t textsAt, std::size_t count) {
      std::size_t at = textsAt;
      for (std::size_t k = 0; k < count; ++k) {
        const std::string t = make.OneIn(4) ? make.Digits(13) : make.Text(3, 20);
        r[lengthsAt + k] = static_cast<std::uint8_t>(t.size());
        Put(r, at, t);
      }
    };
    switch (kind) {
      case 2: texts(8, 9, 1); break;
      case 3:
        std::copy(date.begin(), date.end(), r.begin() + 7);
        std::copy(date.begin(), date.end(), r.begin() + 13);
        texts(20, 21, 1);
        break;
      case 4:
        std::copy(date.begin(), date.end(), r.begin() + 7);
        texts(14, 17, 3);
        break;
      case 16: texts(8, 11, 3); break;
      case 17: texts(8, 10, 2); break;
      case 19: texts(8, 11, 3); break;
      default: break;
    }
    records.push_back(std::move(r));
  }
  return records;
}

// ---- The longest records --------------------------------------------------

// A transaction record with every text at its longest, layout 1.
Records LongestTransactions() {
  Bytes r = Letters(TransactionRecordExtent(1));
  r[3] = 0x21;
  for (std::size_t k = 0; k <= 5; ++k) r[4 + k] = 0xFF;
  for (std::size_t k = 11; k < 4 + 23; ++k) r[k] = 0x12;
  return {r};
}

Records LongestK8() {
  Bytes record = Letters(K8RecordExtent(1));
  for (std::size_t k = 1; k <= 8; ++k) record[4 + k] = 63;
  record[4 + 28 + 6 * 63 + 30] = '\t';
  return {record};
}

std::vector<Model525Record> Longest525() {
  Bytes record = Letters(kModel525RecordExtent);
  record[4] = 200;
  record[5] = 0xA3;
  record[6] = 255;
  record[90] = 0;
  record[170] = 0;
  return {{record, 300}};
}

Records LongestQueries() {
  Bytes record = Letters(kQueryRecordExtent);
  record[5] = 16;
  record[8] = 40;
  record[9] = 40;
  record[10] = 32;
  return {record};
}

// ---- Decoders -------------------------------------------------------------

void BM_AnalyseData2(benchmark::State& state, Records (*make)()) {
  const Records records = make();
  std::array<std::uint8_t, kHeadSize> head{};
  std::array<std::uint8_t, kTransactionTextSize> text{};
  MeasureRecords(state, records, [&](const Bytes& record) {
    benchmark::DoNotOptimize(AnalyseData2(record, 0, 1, head, text));
  });
}
BENCHMARK_CAPTURE(BM_AnalyseData2, longest, &LongestTransactions);
BENCHMARK_CAPTURE(BM_AnalyseData2, typical, &TypicalTransactions);

void BM_AnalyseDataK8(benchmark::State& state, Records (*make)()) {
  const Records records = make();
  std::array<std::uint8_t, kHeadSize> head{};
  std::array<std::uint8_t, kK8TextSize> text{};
  MeasureRecords(state, records, [&](const Bytes& record) {
    benchmark::DoNotOptimize(AnalyseDataK8(record, 0, 1, head, text));
  });
}
BENCHMARK_CAPTURE(BM_AnalyseDataK8, longest, &LongestK8);
BENCHMARK_CAPTURE(BM_AnalyseDataK8, typical, &TypicalK8);

void BM_AnalyseData525(benchmark::State& state, std::vector<Model525Record> (*make)()) {
  const std::vector<Model525Record> records = make();
  std::array<std::uint8_t, kModel525TextSize> text{};
  std::size_t next = 0;
  Measure(state, [&] {
    const Model525Record& record = records[next];
    benchmark::DoNotOptimize(AnalyseData525(record.bytes, record.length, 0, text));
    next = next + 1 == records.size() ? 0 : next + 1;
    benchmark::ClobberMemory();
  });
}
BENCHMARK_CAPTURE(BM_AnalyseData525, longest, &Longest525);
BENCHMARK_CAPTURE(BM_AnalyseData525, typical, &Typical525);

void BM_AnalyseQueryData(benchmark::State& state, Records (*make)()) {
  const Records records = make();
  std::array<std::uint8_t, kHeadSize> head{};
  std::array<std::uint8_t, kQueryTextSize> text{};
  MeasureRecords(state, records, [&](const Bytes& record) {
    benchmark::DoNotOptimize(AnalyseQueryData(record, 0, head, text));
  });
}
BENCHMARK_CAPTURE(BM_AnalyseQueryData, longest, &LongestQueries);
BENCHMARK_CAPTURE(BM_AnalyseQueryData, typical, &TypicalQueries);

// ---- Encoders -------------------------------------------------------------

void BM_ReturnGoodsInfo(benchmark::State& state) {
  const GoodsInfo info{"Mineral water 0.5 l", "Brand", "4006381333931", "19.99", "1.15", "250"};
  std::array<std::uint8_t, 256> buffer{};
  Measure(state, [&] {
    benchmark::DoNotOptimize(ReturnGoodsInfo(buffer, 0, info));
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_ReturnGoodsInfo);

void BM_ReturnGoodsInfo3(benchmark::State& state) {
  const GoodsInfo3 info{"4006381333931", "Mineral water", "0.5 l", "Brand", "Shelf 4",
                        "19.99",         "1.15",          "-2.5",  "1e2",   7};
  std::array<std::uint8_t, 256> buffer{};
  Measure(state, [&] {
    benchmark::DoNotOptimize(ReturnGoodsInfo3(buffer, 0, info));
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_ReturnGoodsInfo3);

void BM_ReturnLotInfo2(benchmark::State& state) {
  const LotInfo2 info{"LOT-2024-0001", "Mineral water", "4006381333931", "1234.56"};
  std::array<std::uint8_t, 256> buffer{};
  Measure(state, [&] {
    benchmark::DoNotOptimize(ReturnLotInfo2(buffer, 0, info));
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_ReturnLotInfo2);

}  // namespace

BENCHMARK_MAIN();
