// The functions that touch no device, on several threads at once while
// another thread downloads on the virtual device with the trace on: every
// result is the one the same call gives alone, and the trace holds exactly
// the download's lines. Built under ThreadSanitizer too (RETAILLINK_TSAN),
// which reports any access of those functions to state the link call uses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/trace_lines.hpp"
#include "retaillink.h"
#include "support/library_loader.hpp"

namespace retaillink::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The same seed gives the same bytes on every run. The product wraps at 32 bits and the top byte
// is taken, as the low bits of such a generator repeat soonest. From seed 1 the first state is
// 1015568748, so the first byte is 60.
Bytes Noise(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

// The exports a pure thread calls, resolved once.
struct PureExports {
  // Members are initialized in the order they are declared, so the library must stay above the
  // pointers resolved from it.
  LoadedLibrary& lib = LoadedLibrary::Get();
  decltype(&::test) test = lib.Resolve<std::remove_pointer_t<decltype(&::test)>>("test");
// One spelling gives the member, its type from the header's declaration and the symbol to look up,
// so the three cannot drift apart.
#define RESOLVE(name) \
  decltype(&::name) name = lib.Resolve<std::remove_pointer_t<decltype(&::name)>>(#name)
  RESOLVE(AnalyseData2);
  RESOLVE(AnalyseDataK8);
  RESOLVE(AnalyseDataT4);
  RESOLVE(AnalyseData525);
  RESOLVE(AnalyseQueryData);
  RESOLVE(ReturnGoodsInfo);
  RESOLVE(ReturnGoodsInfo3);
  RESOLVE(ReturnLotInfo2);
  RESOLVE(CheckData);
  RESOLVE(GetOpenCode);
  RESOLVE(GetCloseCode);
#undef RESOLVE
};

// Every pure export's output for fixed inputs, as bytes.
struct Outputs {
  // One entry per add in CallAll, in call order; the test finds the last three by their position
  // from the end.
  std::vector<Bytes> parts;
  bool operator==(const Outputs&) const = default;
};

// The inputs: records of noise (the decoders read only within their
// extents), a good data frame, answers with amounts to convert.
struct Inputs {
  Bytes transaction = Noise(RETAILLINK_TRANSACTION_RECORD_SIZE, 1);
  Bytes k8 = Noise(RETAILLINK_K8_RECORD_SIZE, 2);
  Bytes model525 = Noise(RETAILLINK_525_RECORD_SIZE, 3);
  Bytes query = [] {
    Bytes q = Noise(RETAILLINK_QUERY_RECORD_SIZE, 4);
    q[5] = 4;  // a kind with dates and three texts
    // Fixed at 10 each, where noise could give up to 255.
    for (std::size_t i = 14; i <= 16; ++i) q[i] = 10;
    return q;
  }();
  Bytes frame{0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x07};
};

// Works on its own buffers and only reads its arguments, so several threads can share one
// PureExports and one Inputs.
Outputs CallAll(const PureExports& x, const Inputs& in) {
  Outputs out;
  // Copies at once, because the calls below reuse the same buffers.
  const auto add = [&](const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.parts.emplace_back(p, p + size);
  };
  const auto addInt = [&](int value) { add(&value, sizeof value); };

  add(x.test(), std::strlen(x.test()));
  // The whole buffers are compared, so they start from a fixed fill: bytes that a call leaves
  // untouched are then equal in every round. This one buffer serves all the decoders and must hold
  // the longest of their texts.
  std::vector<char> text(RETAILLINK_K8_TEXT_SIZE, '\x7f');
  Bytes head(RETAILLINK_HEAD_SIZE, 0x7f);
  for (int layout : {0, 1}) {
    addInt(x.AnalyseData2(in.transaction.data(), 100, layout, head.data(), text.data()));
    add(text.data(), RETAILLINK_TRANSACTION_TEXT_SIZE);
    add(head.data(), head.size());
    addInt(x.AnalyseDataK8(in.k8.data(), 100, layout, head.data(), text.data()));
    add(text.data(), RETAILLINK_K8_TEXT_SIZE);
    addInt(x.AnalyseDataT4(in.k8.data(), 100, layout, head.data(), text.data()));
    add(text.data(), RETAILLINK_K8_TEXT_SIZE);
  }
  addInt(x.AnalyseData525(in.model525.data(), 200, 0, text.data()));
  add(text.data(), RETAILLINK_525_TEXT_SIZE);
  addInt(x.AnalyseQueryData(in.query.data(), 100, head.data(), text.data()));
  add(text.data(), RETAILLINK_QUERY_TEXT_SIZE);
  add(head.data(), head.size());

  Bytes answer(512, 0);
  // Each call gets the end returned by the one before as its start, so the three answers lie one
  // behind the other and the last end is the size of them all. The amounts include a negative one,
  // an exponent, and one with a leading space and trailing letters.
  int end = x.ReturnGoodsInfo(answer.data(), 0, "Apple", "Gala", "kg", "1.15", "19.99", "-2.5");
  end = x.ReturnGoodsInfo3(answer.data(), end, "a", "b", "c", "d", "e", "1e2", "0.01", " 3.5xyz",
                           "7", 513);
  end = x.ReturnLotInfo2(answer.data(), end, "LOT1", "made", "best before", "12.345");
  add(answer.data(), static_cast<std::size_t>(end));

  addInt(x.CheckData(in.frame.data(), static_cast<int>(in.frame.size())));
  std::uint8_t code[RETAILLINK_CODE_SIZE] = {};
  add(x.GetOpenCode(code), sizeof code);
  add(x.GetCloseCode(code), sizeof code);
  return out;
}

TEST(PureExportsOnThreadsTest, GiveTheirResultsAndLeaveTheTraceAloneDuringADownload) {
  LoadedLibrary& lib = LoadedLibrary::Get();
  lib.ResetFolder();
  const PureExports exports;
  const Inputs inputs;
  const auto attempt = lib.Resolve<int()>("AttemptConnection");
  const auto transfer = lib.Resolve<int(const char*)>("Transferfile");
  const auto downloadData = lib.Resolve<int(int, int)>("DownloadDATA");

  // The same calls alone, before any thread starts; a few known answers.
  const Outputs alone = CallAll(exports, inputs);
  ASSERT_EQ(alone.parts.back(), (Bytes{0xFD, 0xFC, 0x00}));
  ASSERT_EQ(alone.parts[alone.parts.size() - 2], (Bytes{0xFD, 0xFC, 0xFF}));
  int frameKind = 0;
  std::memcpy(&frameKind, alone.parts[alone.parts.size() - 3].data(), sizeof frameKind);
  ASSERT_EQ(frameKind, 65);
  ASSERT_TRUE(lib.TraceLines().empty()) << "the pure exports wrote to the trace";

  const auto file = PatternFile(40 * 4096 + 123);
  const std::string path = lib.DevicePath("file.bin");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  constexpr int kTransfers = 3;
  constexpr std::size_t kPureThreads = 4;

  std::atomic<bool> downloading{false};
  std::atomic<bool> done{false};
  std::atomic<long> callsDuringDownload{0};
  std::vector<long> calls(kPureThreads, 0);
  std::vector<long> mismatches(kPureThreads, 0);
  std::latch started(kPureThreads + 1);
  std::vector<std::thread> pure;
  for (std::size_t t = 0; t < kPureThreads; ++t) {
    pure.emplace_back([&, t] {
      started.count_down();
      do {
        const bool during = downloading.load();
        if (!(CallAll(exports, inputs) == alone)) ++mismatches[t];
        ++calls[t];
        if (during && downloading.load()) ++callsDuringDownload;
      } while (!done.load());
    });
  }
  // The transfers go on, round after round, until a pure call has run
  // within them: on a loaded machine the pure threads may not be scheduled
  // during the first round. The trace then holds every round's lines.
  constexpr int kMostRounds = 1000;
  int rounds = 0;
  std::vector<int> results;
  std::thread downloader([&] {
    started.arrive_and_wait();
    downloading = true;
    results.push_back(attempt());
    do {
      for (int i = 0; i < kTransfers; ++i) results.push_back(transfer(path.c_str()));
      ++rounds;
    } while (callsDuringDownload.load() == 0 && rounds < kMostRounds);
    results.push_back(downloadData(1000, 6));
    downloading = false;
    done = true;
  });
  downloader.join();
  for (std::thread& t : pure) t.join();

  EXPECT_EQ(results, std::vector<int>(static_cast<std::size_t>(rounds * kTransfers + 2), 0));
  for (std::size_t t = 0; t < kPureThreads; ++t) {
    EXPECT_EQ(mismatches[t], 0) << "thread " << t << " of " << calls[t] << " rounds";
  }
  EXPECT_GT(callsDuringDownload.load(), 0) << "no pure call overlapped the download";

  std::vector<std::string> expected{"count 1", "open 0"};
  for (int i = 0; i < rounds * kTransfers; ++i) AddTransferLines(expected, file);
  expected.push_back(OutLine({0x04, 0x06, 0x00, 0x00, 0x03, 0xE8}));
  expected.push_back("sleep 200");
  const std::vector<std::string> trace = lib.TraceLines();
  EXPECT_EQ(trace.size(), expected.size());
  EXPECT_TRUE(trace == expected) << "the trace is not the download's lines";
}

}  // namespace
}  // namespace retaillink::testing
