#include "records/field_format.hpp"

#include <bit>
#include <charconv>
#include <limits>

namespace retaillink::records {

namespace {

static_assert(std::numeric_limits<double>::is_iec559, "values are IEEE doubles");

// How the positive double d compares with thousandths / 1000 exactly, for
// a d near that quotient: below 0, equal 0, above 1. With d = m * 2^-s
// that is m * 1000 against thousandths * 2^s; both products stay below
// 2^64 for the quotients of 32-bit counts.
int CompareWithThousandths(double d, std::uint32_t thousandths) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  const auto exponent = static_cast<int>(bits >> 52 & 0x7FF);
  const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
  const int shift = 1075 - exponent;
  const std::uint64_t scaled = mantissa * 1000;
  const std::uint64_t exact = std::uint64_t{thousandths} << shift;
  return scaled < exact ? -1 : scaled > exact ? 1 : 0;
}

}  // namespace

std::size_t FormatValue(double value, std::span<char, 32> out) {
  // to_chars with a precision rounds the exact binary value the way a
  // correctly rounding printf does, and never consults the locale: the
  // decimal point stays a point in every locale the host may have set.
  std::array<char, 32> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                       std::chars_format::fixed, 2);
  if (ec != std::errc{}) return 0;
  const auto length = static_cast<std::size_t>(end - digits.data());
  const std::size_t pad = length < kValueWidth ? kValueWidth - length : 0;
  if (pad + length > out.size()) return 0;
  std::fill_n(out.begin(), pad, ' ');
  std::copy_n(digits.begin(), length, out.begin() + static_cast<std::ptrdiff_t>(pad));
  return pad + length;
}

namespace forms {

// The double lies just above or below the tie, and printf rounds that way,
// or holds it exactly (x.125, x.375, x.625, x.875), and printf rounds to
// the even hundredth.
bool TieRoundsUp(std::int32_t count, bool negate) {
  // The value printf is given, formed as the record's value is defined.
  double value = count / 1000.0;
  if (negate) value *= -1.0;
  const std::uint32_t thousandths = Magnitude(count);
  const int side = CompareWithThousandths(value < 0 ? -value : value, thousandths);
  return side > 0 || (side == 0 && thousandths / 10 % 2 == 1);
}

}  // namespace forms

std::size_t FormatHundredths(std::int32_t count, std::span<char, 32> out) {
  forms::PutFixed2(reinterpret_cast<std::uint8_t*>(out.data()), forms::Magnitude(count), count < 0);
  return kValueWidth;
}

std::size_t FormatThousandths(std::int32_t count, bool negate, std::span<char, 32> out) {
  forms::PutFixed2(reinterpret_cast<std::uint8_t*>(out.data()),
                   forms::RoundedThousandths(count, negate), (count < 0) != negate);
  return kValueWidth;
}

}  // namespace retaillink::records
