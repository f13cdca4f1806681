// Speed of the record decoders and answer encoders, and proof that none of
// them touches the heap: every allocation through operator new during a
// timed loop fails the benchmark.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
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

// A transaction record with every text at its longest, layout 1.
Bytes TransactionRecord() {
  Bytes r = Letters(TransactionRecordExtent(1));
  r[3] = 0x21;
  for (std::size_t k = 0; k <= 5; ++k) r[4 + k] = 0xFF;
  for (std::size_t k = 11; k < 4 + 23; ++k) r[k] = 0x12;
  return r;
}

void BM_AnalyseData2(benchmark::State& state) {
  const Bytes record = TransactionRecord();
  std::array<std::uint8_t, kHeadSize> head{};
  std::array<std::uint8_t, kTransactionTextSize> text{};
  Measure(state, [&] {
    benchmark::DoNotOptimize(AnalyseData2(record, 0, 1, head, text));
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_AnalyseData2);

void BM_AnalyseDataK8(benchmark::State& state) {
  Bytes record = Letters(K8RecordExtent(1));
  for (std::size_t k = 1; k <= 8; ++k) record[4 + k] = 63;
  record[4 + 28 + 6 * 63 + 30] = '\t';
  std::array<std::uint8_t, kHeadSize> head{};
  std::array<std::uint8_t, kK8TextSize> text{};
  Measure(state, [&] {
    benchmark::DoNotOptimize(AnalyseDataK8(record, 0, 1, head, text));
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_AnalyseDataK8);

void BM_AnalyseData525(benchmark::State& state) {
  Bytes record = Letters(kModel525RecordExtent);
  record[4] = 200;
  record[5] = 0xA3;
  record[6] = 255;
  record[90] = 0;
  record[170] = 0;
  std::array<std::uint8_t, kModel525TextSize> text{};
  Measure(state, [&] {
    benchmark::DoNotOptimize(AnalyseData525(record, 300, 0, text));
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_AnalyseData525);

void BM_AnalyseQueryData(benchmark::State& state) {
  Bytes record = Letters(kQueryRecordExtent);
  record[5] = 16;
  record[8] = 40;
  record[9] = 40;
  record[10] = 32;
  std::array<std::uint8_t, kHeadSize> head{};
  std::array<std::uint8_t, kQueryTextSize> text{};
  Measure(state, [&] {
    benchmark::DoNotOptimize(AnalyseQueryData(record, 0, head, text));
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_AnalyseQueryData);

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
