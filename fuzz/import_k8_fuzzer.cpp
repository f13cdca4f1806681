// The K8/T4 goods import on any text file in memory, with any separator and
// header flag, and with one fault of the machine. Every index record lists
// at most 250 goods records of its own key, each within one page of the
// goods file, each goods record listed once.
//
// Input: separator, header, fault, fault parameter (2 bytes), the goods and
// index codes (4 bytes each), then the text.
#include "import/k8_goods_import.hpp"
#include "import_support.hpp"

using namespace retaillink;
using namespace retaillink::fuzzing;

namespace {

void CheckK8Files(const std::map<char, Bytes>& files, int count) {
  const Bytes& goods = files.at('G');
  std::map<std::uint32_t, int> listed;
  const std::size_t offsets = CheckIndexFile(
      files.at('I'), import::kK8IndexOffsets, import::kK8GoodsKeyLimit, [&](std::uint32_t offset) {
        FUZZ_CHECK(listed[offset]++ == 0);
        FUZZ_CHECK(offset + 28 <= goods.size() && goods[offset] >= 0x82);
        std::size_t n = 28 + (goods[offset] - 0x80);
        for (std::size_t k = 1; k <= 6; ++k) n += goods[offset + k];
        FUZZ_CHECK(offset % 4096 + n <= 4096 && offset + n <= goods.size());
        const std::size_t keyAt = offset + 28 + goods[offset + 1];
        const std::size_t keyLength = goods[offset] - 0x81;
        FUZZ_CHECK(goods[keyAt + keyLength] == 0);
        return std::span(goods).subspan(keyAt, keyLength);
      });
  FUZZ_CHECK(offsets <= static_cast<std::size_t>(count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  ImportSetup setup = ReadSetup(in);
  const std::int32_t code = in.I32(), indexCode = in.I32();
  setup.text = in.Rest();
  CheckImport(
      [&](const link::LinkServices& link, const import::ImportArguments& args) {
        return import::ImportK8Goods(link, args, code, indexCode);
      },
      "GI", {code, indexCode}, setup, CheckK8Files);
  return 0;
}
