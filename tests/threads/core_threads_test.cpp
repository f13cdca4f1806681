// The core's own threads: a large index sorted on a thread of its own and
// in halves, and the closes a removal leaves to a thread of the file
// system's. Built under ThreadSanitizer too (RETAILLINK_TSAN), which
// reports any access the threads share without order.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "import/goods_ordering.hpp"
#include "platform/native/native_backends.hpp"
#include "platform/seams/file_system.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(CoreThreadsTest, AnIndexSortedOnItsOwnThreadsIsInIndexOrder) {
  std::mt19937 random(5);
  import::IndexEntries keys;
  std::vector<std::string> added;
  for (std::uint32_t i = 0; i < 150000; ++i) {
    // Mostly 13-digit keys behind one prefix, as barcodes are, some short.
    std::string key = i % 10 == 0 ? std::to_string(random() % 1000) : "690";
    while (key.size() < 13 && i % 10 != 0) key += static_cast<char>('0' + random() % 10);
    keys.Add(Bytes(key), i * 40);
    added.push_back(key);
  }
  keys.StartSort(EagerWorkers());
  keys.Sort();
  ASSERT_EQ(keys.size(), added.size());
  const auto entries = keys.entries();
  for (std::size_t i = 1; i < entries.size(); ++i)
    ASSERT_FALSE(keys.Before(entries[i], entries[i - 1])) << i;
  std::vector<std::string> sortedKeys;
  for (const auto& e : entries) {
    const auto text = keys.Key(e);
    sortedKeys.emplace_back(reinterpret_cast<const char*>(text.bytes.data()), text.size);
  }
  std::sort(sortedKeys.begin(), sortedKeys.end());
  std::sort(added.begin(), added.end());
  EXPECT_EQ(sortedKeys, added) << "a key was lost or doubled";
}

TEST(CoreThreadsTest, RemovalsSettleWhileOtherFilesAreRemovedAndWritten) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() / ("core_threads_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto files = platform::MakeNativeFileSystem(EagerWorkers());
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 10; ++i) {
      const std::string path = (folder / ("f" + std::to_string(i))).string();
      std::ofstream(path) << std::string(10000, 'x');
      ASSERT_TRUE(files->Remove(path));
      auto out = files->CreateNew(path);
      ASSERT_NE(out, nullptr);
      const std::vector<std::uint8_t> bytes(5000, 7);
      ASSERT_TRUE(out->Write(bytes));
      ASSERT_TRUE(out->Close());
    }
    files->SettleRemovals();
  }
  files.reset();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace retaillink::testing
