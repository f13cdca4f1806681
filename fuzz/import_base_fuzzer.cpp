// The base data import on any text file in memory, with any separator and
// header flag, and with one fault of the machine. The base data file holds
// one block whose index and data agree, one record per line counted.
//
// Input: separator, header, fault, fault parameter (2 bytes), code (4
// bytes), then the text.
#include "import/base_import.hpp"
#include "import_support.hpp"

using namespace retaillink;
using namespace retaillink::fuzzing;

namespace {

void CheckBaseFile(const Bytes& d, int count, std::int32_t code) {
  if (count == 0) {
    FUZZ_CHECK(d.empty());
    return;
  }
  FUZZ_CHECK(d.size() >= 8 && d[0] == 0x99 && d[1] == 0x99 && d[2] == 0x99);
  FUZZ_CHECK(d[3] == static_cast<std::uint8_t>(code));
  const std::size_t n = LoadBE32(d, 4);
  FUZZ_CHECK(n == static_cast<std::size_t>(count));
  FUZZ_CHECK(d.size() >= 8 + 8 * n);
  std::size_t offset = 8 + 8 * n;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t e = 8 + 8 * i;
    FUZZ_CHECK(LoadBE32(d, e) == offset);
    FUZZ_CHECK(d[e + 4] == static_cast<std::uint8_t>(code));
    FUZZ_CHECK(d[e + 5] <= 19 && d[e + 6] <= 39 && d[e + 7] <= 39);
    offset += static_cast<std::size_t>(d[e + 5] + d[e + 6] + d[e + 7]);
  }
  FUZZ_CHECK(offset == d.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  ImportSetup setup = ReadSetup(in);
  const std::int32_t code = in.I32();
  setup.text = in.Rest();
  CheckImport(
      [&](const link::LinkServices& link, const import::ImportArguments& args) {
        return import::ImportTextBase(link, args, code);
      },
      "D", {code}, setup,
      [&](const std::map<char, Bytes>& files, int count) {
        CheckBaseFile(files.at('D'), count, code);
      });
  return 0;
}
