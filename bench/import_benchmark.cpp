// Throughput of the text reader and of the base data and bill imports on
// generated text files of 1,000,000 lines (about 33 and 75 bytes a line),
// through a device that discards every report and a clock that never
// sleeps. The files are written once to the system's temporary folder
// (RETAILLINK_BENCH_DIR overrides it). `--write-base-list=PATH` and
// `--write-bill-list=PATH` write the same files to PATH and exit; `--lines=N`
// before them makes files of N lines.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "import/base_import.hpp"
#include "import/bill_import.hpp"
#include "import/text_import.hpp"

namespace {

using namespace retaillink;
using bench::Folder;
using Bench = bench::Services;
using bench::SilentPump;

int kLines = 1'000'000;

// Base data lines: three short texts and an ignored column.
void WriteBaseFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < kLines; ++i)
    out << "Name " << i << ",Item " << i << ",C" << (i % 9973) << ",x\r\n";
}

// Bill lines: a new key every 10 lines, texts and two amounts.
void WriteBillFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < kLines; ++i)
    out << "BILL" << (i / 10) << ",Item " << i << ",Code" << (i % 977) << "," << (i % 1000)
        << ".25,-" << (i % 50) << ".5,A note for bill line " << i << ",A,B\r\n";
}

std::string BaseFile() {
  const std::string path = (Folder() / "base-1m.txt").string();
  if (!std::filesystem::exists(path)) WriteBaseFile(path);
  return path;
}

std::string BillFile() {
  const std::string path = (Folder() / "bill-1m.txt").string();
  if (!std::filesystem::exists(path)) WriteBillFile(path);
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
    const import::ReadOutcome outcome = import::ReadTextLines(
        *file, b.pump, import::TextLayout{',', 12, import::kColumnBuffer, false}, onLine);
    if (outcome.lines != static_cast<std::uint64_t>(kLines))
      state.SkipWithError("wrong line count");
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

int main(int argc, char** argv) {
  const auto value = [](const char* arg, const char* option) -> const char* {
    return std::strncmp(arg, option, std::strlen(option)) == 0 ? arg + std::strlen(option)
                                                               : nullptr;
  };
  for (int i = 1; i < argc; ++i) {
    if (const char* n = value(argv[i], "--lines=")) kLines = std::atoi(n);
    if (const char* path = value(argv[i], "--write-base-list=")) {
      WriteBaseFile(path);
      return 0;
    }
    if (const char* path = value(argv[i], "--write-bill-list=")) {
      WriteBillFile(path);
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
