// CheckData on any frame, lying in a buffer of exactly `length` bytes (the
// fuzzer's own): the core and the export give the result that the tests in
// their documented order give, and nothing at or beyond `length` is read.
//
// Input: the frame.
#include <numeric>

#include "fuzz_support.hpp"
#include "retaillink.h"

using namespace retaillink;
using namespace retaillink::fuzzing;

namespace {

// The documented tests, in their order.
int Expected(std::span<const std::uint8_t> f) {
  if (f.size() < 3) return 245;
  if (f[0] == 0x01 && f[2] == 0x03) return 131;
  if (f[2] == 0x93) return 19;
  if (f[0] != 0xFD) return 245;
  if (f[1] == 0xFC) return f[2] == 0xFF || f[2] <= 0x04 ? f[2] : 245;
  if (f[1] != 0xFA || f.size() < 8) return 245;
  const std::uint8_t k = f[4];
  if (!((k >= 0x01 && k <= 0x04) || (k >= 0x11 && k <= 0x14))) return 245;
  const std::size_t c = f[3];
  // The sum bytes must lie inside the frame.
  if (c + 1 >= f.size()) return 254;
  unsigned sum = 0;
  for (std::size_t i = 2; i < c; ++i) sum += f[i];
  sum &= 0xFFFF;
  return f[c] == (sum >> 8) && f[c + 1] == (sum & 0xFF) ? (k ^ 0x40) : 254;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> frame(data, size);
  const int expected = Expected(frame);
  FUZZ_CHECK(link::CheckData(frame) == expected);
  if (size <= static_cast<std::size_t>(INT32_MAX)) {
    FUZZ_CHECK(::CheckData(size ? data : nullptr, static_cast<int>(size)) == expected);
  }
  return 0;
}
