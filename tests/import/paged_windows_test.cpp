// A paged device file read window after window, each window in a buffer of
// exactly its size, reads as the whole file does: the same records and the
// same stop, for files of two pages and more cut around their page
// boundaries and within their records.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "import/goods_import.hpp"
#include "import/goods_test_support.hpp"
#include "import/paged_layout.hpp"
#include "import/reader_checks.hpp"

namespace retaillink::testing {
namespace {

// The records as Fields gives them, and where the reading stopped.
struct Reading {
  std::vector<std::string> records;
  std::string stop;
};

template <class View>
Reading Whole(const Bytes& file, import::FileReading<View> (*read)(import::ByteView)) {
  const auto reading = read(import::ByteView(file));
  return {AllFields(reading.records), Stop(reading.malformed)};
}

// Each window is copied out of the file, so that a read past it is caught
// by AddressSanitizer; its records are taken down before it goes.
template <class View>
Reading InWindows(const Bytes& file, std::size_t pages, import::PagedRecordLength length,
                  View (*read)(import::ByteView, std::uint64_t)) {
  Reading reading;
  std::optional<import::Malformed> stop;
  const std::size_t size = pages * import::kPageSize;
  for (std::size_t at = 0; at < file.size() && !stop; at += size) {
    const auto from = file.begin() + static_cast<std::ptrdiff_t>(at);
    const Bytes window(from, from + static_cast<std::ptrdiff_t>(std::min(size, file.size() - at)));
    stop = import::WalkPagedWindow(window, at, file.size(), length,
                                   [&](import::ByteView record, std::uint64_t offset) {
                                     reading.records.push_back(Fields(read(record, offset)));
                                   });
  }
  reading.stop = Stop(stop);
  return reading;
}

template <class View>
void ExpectEveryCutReadsAsWhole(const std::string& name, const Bytes& file,
                                import::FileReading<View> (*whole)(import::ByteView),
                                import::PagedRecordLength length,
                                View (*read)(import::ByteView, std::uint64_t)) {
  // Every cut around a page boundary, and a cut in every record elsewhere.
  std::vector<std::size_t> cuts;
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    const std::size_t inPage = cut % import::kPageSize;
    if (inPage < 48 || inPage > import::kPageSize - 48 || cut % 17 == 0) cuts.push_back(cut);
  }
  for (const std::size_t cut : cuts) {
    const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    const Reading expected = Whole(prefix, whole);
    for (const std::size_t pages : {std::size_t{1}, std::size_t{2}}) {
      const Reading windows = InWindows(prefix, pages, length, read);
      ASSERT_EQ(windows.records, expected.records) << name << " cut at " << cut << ", " << pages;
      ASSERT_EQ(windows.stop, expected.stop) << name << " cut at " << cut << ", " << pages;
    }
  }
}

TEST(PagedWindowsTest, FilesReadWindowByWindowReadAsWhole) {
  // 25 goods, each on 8 lines with a lot of its own: goods records of 177
  // bytes, 23 to a page, and 200 lot records of 21 bytes, 195 to a page.
  ImportBench bench;
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) {
    lines.push_back("k" + std::to_string(i / 8 + 10) + ",g,t," + std::string(71, 'x') + "," +
                    std::string(68, 'y') + ",,,,L" + std::to_string(i + 100) + ",,,");
  }
  bench.files.Put("goods.txt", Lines(lines));
  ASSERT_EQ(import::ImportGoods(bench.link, import::ImportArguments{"goods.txt", 0, ","}, 1, 4, 5),
            200);
  const Bytes goods = bench.File("goods.txtG"), lots = bench.File("goods.txtL");
  ASSERT_GT(goods.size(), import::kPageSize);
  ASSERT_GT(lots.size(), import::kPageSize);
  ExpectEveryCutReadsAsWhole("goods", goods, import::ReadGoodsFile, import::GoodsRecordLength,
                             import::ReadGoodsRecord);
  ExpectEveryCutReadsAsWhole("lots", lots, import::ReadLotFile, import::LotRecordLength,
                             import::ReadLotRecord);
  ExpectEveryCutReadsAsWhole("index", bench.File("goods.txtI"), import::ReadIndexFile,
                             import::IndexRecordLength, import::ReadIndexRecord);

  // A whole page of fill between two pages of records is passed over, also
  // when it is a window of its own; one record of the last page is changed
  // to cross the page's end.
  Bytes gapped(lots.begin(), lots.begin() + import::kPageSize);
  gapped.resize(2 * import::kPageSize, 0);
  gapped.insert(gapped.end(), lots.begin() + import::kPageSize, lots.end());
  ExpectEveryCutReadsAsWhole("lots with a page of fill", gapped, import::ReadLotFile,
                             import::LotRecordLength, import::ReadLotRecord);
  EXPECT_EQ(import::ReadLotFile(gapped).records.size(), 200u);
  gapped[2 * import::kPageSize + 4 * 21 + 1] = 0xF0;
  ExpectEveryCutReadsAsWhole("lots with a record across a page", gapped, import::ReadLotFile,
                             import::LotRecordLength, import::ReadLotRecord);
}

TEST(PagedWindowsTest, AWindowOffItsPagesIsRefused) {
  const Bytes file(3 * import::kPageSize, 0);
  const auto none = [](import::ByteView, std::uint64_t) {};
  const import::ByteView bytes(file);
  const auto walk = [&](std::size_t from, std::size_t n) {
    return import::WalkPagedWindow(bytes.subspan(from, n), from, file.size(),
                                   import::LotRecordLength, none);
  };
  EXPECT_THROW(walk(1, import::kPageSize), std::invalid_argument);
  EXPECT_THROW(walk(0, import::kPageSize + 1), std::invalid_argument);
  EXPECT_NO_THROW(walk(import::kPageSize, 2 * import::kPageSize));
  EXPECT_NO_THROW(walk(0, import::kPageSize));
}

}  // namespace
}  // namespace retaillink::testing
