// The goods import on any text file in memory, with any separator and
// header flag, and with one fault of the machine. The goods file is a run
// of goods records numbered 1, 2, ... that never cross a page; every index
// record lists goods records of its own key, each goods record with a key
// listed once; every lot record belongs to a goods record made.
//
// Input: separator, header, fault, fault parameter (2 bytes), the goods,
// index and lot codes (4 bytes each), then the text.
#include "import/goods_import.hpp"
#include "import_support.hpp"

using namespace retaillink;
using namespace retaillink::fuzzing;

namespace {

void CheckGoodsFiles(const std::map<char, Bytes>& files, int count) {
  std::map<std::uint32_t, std::span<const std::uint8_t>> keys;  // by record offset
  std::uint32_t number = 0;
  WalkPages(files.at('G'), [&](std::size_t pos, std::span<const std::uint8_t> r) -> std::size_t {
    FUZZ_CHECK(r.size() >= 28 && r[0] >= 0x80);
    const std::size_t key = r[0] - 0x80, group = r[1], text = r[2], rest = r[3];
    FUZZ_CHECK(key != 1 && key <= 32 && group != 1 && group <= 40 && text != 1 && text <= 55);
    FUZZ_CHECK(rest >= 2);
    const std::size_t n = 28 + group + key + text + rest;
    FUZZ_CHECK(n <= r.size() && r[n - 1] == 0);
    for (const std::size_t end : {group, group + key, group + key + text}) {
      if (end > 0) FUZZ_CHECK(r[28 + end - 1] == 0);
    }
    FUZZ_CHECK(LoadBE32(r, 4) == ++number);
    FUZZ_CHECK(LoadBE32(r, 8) <= pos);
    if (key > 0) keys[static_cast<std::uint32_t>(pos)] = r.subspan(28 + group, key - 1);
    return n;
  });
  FUZZ_CHECK(number <= static_cast<std::uint32_t>(count));

  std::map<std::uint32_t, int> listed;
  const std::size_t offsets = CheckIndexFile(files.at('I'), import::kMaxIndexOffsets,
                                             import::kGoodsKeyLimit, [&](std::uint32_t offset) {
                                               FUZZ_CHECK(listed[offset]++ == 0);
                                               const auto it = keys.find(offset);
                                               FUZZ_CHECK(it != keys.end());
                                               return it->second;
                                             });
  FUZZ_CHECK(offsets == keys.size());

  std::size_t lots = 0;
  WalkPages(files.at('L'), [&](std::size_t pos, std::span<const std::uint8_t> r) -> std::size_t {
    FUZZ_CHECK(r.size() >= 17 && r[0] == import::kLotRecordMark);
    const std::size_t n = import::kLotRecordHeadSize + r[1];
    FUZZ_CHECK(n >= 17 && n <= r.size() && r[n - 1] == 0);
    FUZZ_CHECK(LoadBE32(r, 2) <= number);
    FUZZ_CHECK(LoadBE32(r, 6) <= pos);
    ++lots;
    return n;
  });
  FUZZ_CHECK(lots <= static_cast<std::size_t>(count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  ImportSetup setup = ReadSetup(in);
  const std::int32_t code = in.I32(), indexCode = in.I32(), lotCode = in.I32();
  setup.text = in.Rest();
  CheckImport(
      [&](const link::LinkServices& link, const import::ImportArguments& args) {
        return import::ImportGoods(link, args, code, indexCode, lotCode);
      },
      "GIL", {code, indexCode, lotCode}, setup, CheckGoodsFiles);
  return 0;
}
