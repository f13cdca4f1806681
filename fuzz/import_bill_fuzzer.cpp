// The bill import on any text file in memory, with any separator and header
// flag, and with one fault of the machine. The bill file is a run of blocks
// whose headers, indexes and data agree, consecutive blocks of different
// keys, one record per line counted.
//
// Input: separator, header, fault, fault parameter (2 bytes), code and tag
// (4 bytes each), then the text.
#include <optional>

#include "import/bill_import.hpp"
#include "import_support.hpp"

using namespace retaillink;
using namespace retaillink::fuzzing;

namespace {

void CheckBillFile(const Bytes& file, int count, std::int32_t code, std::int32_t tag) {
  std::size_t pos = 0;
  std::size_t records = 0;
  std::optional<Bytes> lastKey;
  while (pos < file.size()) {
    const std::span<const std::uint8_t> b = std::span(file).subspan(pos);
    FUZZ_CHECK(b.size() >= 20 && b[0] == 0x99 && b[1] == 0x99 && b[2] == 0x99);
    FUZZ_CHECK(b[3] == static_cast<std::uint8_t>(code) && b[16] == static_cast<std::uint8_t>(tag));
    FUZZ_CHECK(b[10] == 0 && b[11] == 0 && b[18] == 0 && b[19] == 0);
    const std::size_t blockSize = LoadBE32(b, 4);
    const std::size_t h = LoadBE16(b, 8);
    const std::size_t n = LoadBE32(b, 12);
    const std::size_t k = b[17];
    FUZZ_CHECK(k <= import::kBillKeyLimit && h == import::BillHeaderSize(k));
    FUZZ_CHECK(blockSize <= b.size() && n >= 1 && h + 20 * n <= blockSize);
    FUZZ_CHECK(std::all_of(b.begin() + 20 + static_cast<std::ptrdiff_t>(k),
                           b.begin() + static_cast<std::ptrdiff_t>(h),
                           [](std::uint8_t x) { return x == 0x90; }));
    const Bytes key(b.begin() + 20, b.begin() + 20 + static_cast<std::ptrdiff_t>(k));
    FUZZ_CHECK(!lastKey || *lastKey != key);
    lastKey = key;
    std::size_t offset = h + 20 * n;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t e = h + 20 * i;
      FUZZ_CHECK(LoadBE32(b, e) == offset);
      FUZZ_CHECK(LoadBE32(b, e + 4) == 0xFFFFFFFF);
      FUZZ_CHECK(b[e + 10] <= import::kBillStoredColumn6);
      offset += static_cast<std::size_t>(b[e + 8] + b[e + 9] + b[e + 10] + b[e + 11]);
    }
    FUZZ_CHECK(offset == blockSize);
    records += n;
    pos += blockSize;
  }
  FUZZ_CHECK(records == static_cast<std::size_t>(count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  ImportSetup setup = ReadSetup(in);
  const std::int32_t code = in.I32();
  const std::int32_t tag = in.I32();
  setup.text = in.Rest();
  CheckImport(
      [&](const link::LinkServices& link, const import::ImportArguments& args) {
        return import::ImportTextBill(link, args, code, tag);
      },
      "B", {code}, setup,
      [&](const std::map<char, Bytes>& files, int count) {
        CheckBillFile(files.at('B'), count, code, tag);
      });
  return 0;
}
