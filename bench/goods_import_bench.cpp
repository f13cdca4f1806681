// Speed of the goods imports on generated goods lists of 1,000,000 lines,
// every line with a goods key and a lot code (about 93 bytes a line; the
// K8/T4 list about 98): the whole import (reading, goods records, lot and
// index files, download) through a device that discards every report and a
// clock that never sleeps, and the two sorts alone. The lists are written
// once to the system's temporary folder (RETAILLINK_BENCH_DIR overrides it).
// `--write-goods-list=PATH` and `--write-k8-list=PATH` write the same lists
// to PATH and exit, so that other tools can be timed on them; `--lines=N`
// before them makes lists of N lines (the first N lines of a longer list
// are those of a shorter one).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "import/goods_import.hpp"
#include "import/goods_ordering.hpp"
#include "import/k8_goods_import.hpp"

namespace {

using namespace retaillink;
using bench::Folder;
using bench::Services;
using bench::SilentPump;

int kLines = 1'000'000;

// Goods keys are 13-digit article numbers in shuffled order, so the index
// sort has real work; every tenth line repeats the key of the line five
// lines before it, and some keys differ from others only in letter case.
// Groups change every 20 lines, every line names a lot.
struct ListGenerator {
  std::mt19937 random{20240601};
  std::array<std::string, 10> recent;

  std::string Key(int i) {
    std::string key =
        std::to_string(6900000000000LL + static_cast<long long>(random() % 900000000000LL));
    if (i % 10 == 9) key = recent[static_cast<std::size_t>(i - 5) % recent.size()];
    if (i % 97 == 0) key = "AbC" + std::to_string(i % 1000);
    if (i % 97 == 1) key = "aBc" + std::to_string(i % 1000);
    recent[static_cast<std::size_t>(i) % recent.size()] = key;
    return key;
  }

  std::string Line(int i, bool k8) {
    const std::string key = Key(i);
    const std::string group = "Group " + std::to_string(i / 20);
    const std::string price =
        std::to_string(random() % 100000) + "." + std::to_string(random() % 100);
    std::string line =
        key + "," + group + ",Article " + std::to_string(i) + ",left,right," + price + ",1.5,2.25,";
    if (k8) return line + ",,,," + price + ",ext 13,ext 14,";
    return line + "LOT" + std::to_string(random() % 40) + ",made " + std::to_string(i % 365) +
           ",best by,";
  }
};

std::string WriteList(const std::filesystem::path& path, bool k8) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ListGenerator generator;
  out << "key,group,text,a,b,price,c7,c8,lot,t1,t2,c12\r\n";
  for (int i = 0; i < kLines; ++i) out << generator.Line(i, k8) << "\r\n";
  return path.string();
}

const std::string& GoodsList() {
  static const std::string path = WriteList(Folder() / "goods.txt", false);
  return path;
}
const std::string& K8List() {
  static const std::string path = WriteList(Folder() / "k8.txt", true);
  return path;
}

void Report(benchmark::State& state, const std::string& path) {
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_GoodsImport(benchmark::State& state) {
  const std::string& path = GoodsList();
  Services s;
  for (auto _ : state) {
    const int lines =
        import::ImportGoods(s.link, import::ImportArguments{path.c_str(), 1, ","}, 1, 4, 5);
    if (lines != kLines) state.SkipWithError("the import failed");
  }
  Report(state, path);
}
BENCHMARK(BM_GoodsImport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_K8GoodsImport(benchmark::State& state) {
  const std::string& path = K8List();
  Services s;
  for (auto _ : state) {
    const int lines =
        import::ImportK8Goods(s.link, import::ImportArguments{path.c_str(), 1, ","}, 1, 4);
    if (lines != kLines) state.SkipWithError("the import failed");
  }
  Report(state, path);
}
BENCHMARK(BM_K8GoodsImport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The entries as the goods import collects them from the list.
struct CollectedEntries {
  import::LotEntries lots;
  import::IndexEntries index;
};

const CollectedEntries& Entries() {
  static const CollectedEntries entries = [] {
    CollectedEntries e;
    ListGenerator generator;
    std::mt19937 random(7);
    for (int i = 0; i < kLines; ++i) {
      const std::string line = generator.Line(i, false);
      const std::string key = line.substr(0, line.find(','));
      const auto bytes = [](const std::string& s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
      };
      e.index.Add(bytes(key), static_cast<std::uint32_t>(i) * 120);
      const std::string code = "LOT" + std::to_string(random() % 40);
      e.lots.Add(bytes(code), i, static_cast<std::uint32_t>(i / 2 + 1), bytes("made"),
                 bytes("best before"));
    }
    return e;
  }();
  return entries;
}

void BM_SortIndexEntries(benchmark::State& state) {
  const CollectedEntries& collected = Entries();
  platform::ThreadWorkers workers;
  for (auto _ : state) {
    state.PauseTiming();
    import::IndexEntries entries = collected.index;
    state.ResumeTiming();
    // As the import sorts: a job of its own, in two halves.
    entries.StartSort(workers);
    entries.Sort();
    benchmark::DoNotOptimize(entries.entries().data());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_SortIndexEntries)->Unit(benchmark::kMillisecond);

void BM_SortLotEntries(benchmark::State& state) {
  const CollectedEntries& collected = Entries();
  for (auto _ : state) {
    std::int64_t sum = 0;
    collected.lots.ForEachInLotOrder([&](const import::LotEntry& lot) {
      sum += lot.amount;
      return true;
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_SortLotEntries)->Unit(benchmark::kMillisecond);

// The index walk alone, sorted entries in, records to a sink that only
// keeps the running offset.
class CountingSink final : public import::RecordSink {
 public:
  std::uint32_t NextOffset() const override { return offset_; }
  bool Append(std::span<const std::uint8_t> record) override {
    offset_ += static_cast<std::uint32_t>(record.size());
    return true;
  }

 private:
  std::uint32_t offset_ = 0;
};

void BM_WriteIndexFileSorted(benchmark::State& state) {
  import::IndexEntries entries = Entries().index;
  entries.Sort();
  SilentPump pump;
  for (auto _ : state) {
    CountingSink sink;
    // Sorting sorted entries again is part of the call; it is cheap.
    import::WriteIndexFile(entries, sink, pump);
    benchmark::DoNotOptimize(sink.NextOffset());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_WriteIndexFileSorted)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto value = [](const char* arg, const char* option) -> const char* {
    return std::strncmp(arg, option, std::strlen(option)) == 0 ? arg + std::strlen(option)
                                                               : nullptr;
  };
  for (int i = 1; i < argc; ++i) {
    if (const char* n = value(argv[i], "--lines=")) kLines = std::atoi(n);
    if (const char* path = value(argv[i], "--write-goods-list=")) {
      WriteList(path, false);
      return 0;
    }
    if (const char* path = value(argv[i], "--write-k8-list=")) {
      WriteList(path, true);
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
