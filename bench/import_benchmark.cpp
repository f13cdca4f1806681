// Throughput of the text reader and of the base data and bill imports on
// generated text files of 1,000,000 lines, through a device that discards
// every report and a clock that never sleeps. The files are written once to
// the system's temporary folder (RETAILLINK_BENCH_DIR overrides it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "import/base_import.hpp"
#include "import/bill_import.hpp"
#include "import/text_import.hpp"
#include "bench_support.hpp"

namespace {

using namespace retaillink;
using bench::Folder;
using Bench = bench::Services;
using bench::SilentPump;

constexpr int kLines = 1'000'000;

// Base data lines: three short texts and a few ignored columns.
std::string BaseFile() {
  const std::string path = (Folder() / "base-1m.txt").string();
  if (!std::filesystem::exists(path)) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < kLines; ++i)
      out << "Name " << i << ",Description of item " << i << ",C" << (i % 9973) << ",x,y\r\n";
  }
  return path;
}

// Bill lines: a new key every 10 lines, texts and two amounts.
std::string BillFile() {
  const std::string path = (Folder() / "bill-1m.txt").string();
  if (!std::filesystem::exists(path)) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < kLines; ++i)
      out << "BILL" << (i / 10) << ",Item " << i << ",Code" << (i % 977) << "," << (i % 1000)
          << ".25,-" << (i % 50) << ".5,Note for line " << i << ",A,B\r\n";
  }
  return path;
}

void SetBytes(benchmark::State& state, const std::string& path) {
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_ReadTextLines(benchmark::State& state) {
  const std::string path = BillFile();
  Bench b;
  for (auto _ : state) {
    auto file = b.files->OpenForReading(path);
    std::size_t bytes = 0;
    const import::LineHandler onLine = [&](import::TextColumns columns) {
      bytes += columns[0].size();
      return true;
    };
    const import::ReadOutcome outcome =
        import::ReadTextLines(*file, b.pump, import::TextLayout{',', 12, import::kColumnBuffer, false}, onLine);
    if (outcome.lines != kLines) state.SkipWithError("wrong line count");
    benchmark::DoNotOptimize(bytes);
  }
  SetBytes(state, path);
}
BENCHMARK(BM_ReadTextLines)->Unit(benchmark::kMillisecond);

void BM_ImportTextBase(benchmark::State& state) {
  const std::string path = BaseFile();
  Bench b;
  for (auto _ : state) {
    if (import::ImportTextBase(b.link, {path.c_str(), 0, ","}, 7) != kLines)
      state.SkipWithError("import failed");
  }
  SetBytes(state, path);
}
BENCHMARK(BM_ImportTextBase)->Unit(benchmark::kMillisecond);

void BM_ImportTextBill(benchmark::State& state) {
  const std::string path = BillFile();
  Bench b;
  for (auto _ : state) {
    if (import::ImportTextBill(b.link, {path.c_str(), 0, ","}, 9, 1) != kLines)
      state.SkipWithError("import failed");
  }
  SetBytes(state, path);
}
BENCHMARK(BM_ImportTextBill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
