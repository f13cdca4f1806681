#include "records/field_format.hpp"

#include <bit>
#include <charconv>
#include <limits>

namespace retaillink::records {

namespace {

static_assert(std::numeric_limits<double>::is_iec559, "values are IEEE doubles");

constexpr char kHexDigits[] = "0123456789abcdef";

// "00" to "99": numbers are formed two digits at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t n = 0; n < 100; ++n) {
    pairs[2 * n] = static_cast<char>('0' + n / 10);
    pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

void PutPair(char* at, std::uint32_t n) {
  at[0] = kDigitPairs[2 * n];
  at[1] = kDigitPairs[2 * n + 1];
}

// The digits of n ending just before `end`, no leading zeros (one digit
// for 0); returns where they begin.
char* PutDecimal(char* end, std::uint32_t n) {
  while (n >= 100) {
    end -= 2;
    PutPair(end, n % 100);
    n /= 100;
  }
  if (n >= 10) {
    end -= 2;
    PutPair(end, n);
  } else {
    *--end = static_cast<char>('0' + n);
  }
  return end;
}

// "%12.2f" of a number given as its hundredths: blanks, the sign, at least
// one integer digit, the point and two decimals. A 32-bit magnitude needs
// at most 11 characters with its sign.
void PutFixed2(std::span<char, kValueWidth> out, std::uint32_t hundredths, bool negative) {
  char* const end = out.data() + kValueWidth;
  PutPair(end - 2, hundredths % 100);
  end[-3] = '.';
  char* at = PutDecimal(end - 3, hundredths / 100);
  if (negative) *--at = '-';
  std::fill(out.data(), at, ' ');
}

std::uint32_t Magnitude(std::int32_t count) {
  return count < 0 ? 0u - static_cast<std::uint32_t>(count) : static_cast<std::uint32_t>(count);
}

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

std::size_t FormatHundredths(std::int32_t count, std::span<char, 32> out) {
  PutFixed2(out.first<kValueWidth>(), Magnitude(count), count < 0);
  return kValueWidth;
}

std::size_t FormatThousandths(std::int32_t count, bool negate, std::span<char, 32> out) {
  // The value printf is given, formed as the record's value is defined.
  double value = count / 1000.0;
  if (negate) value *= -1.0;
  // Its sign as printf shows it: -0.00 for a negated zero, too.
  const bool negative = (count < 0) != negate;
  // Rounded to hundredths: the last digit decides, except at a decimal tie
  // (a last digit 5). There the double lies just above or below the tie,
  // and printf rounds that way, or holds it exactly (x.125, x.375, x.625,
  // x.875), and printf rounds to the even hundredth.
  const std::uint32_t thousandths = Magnitude(count);
  std::uint32_t hundredths = thousandths / 10;
  const std::uint32_t last = thousandths % 10;
  if (last > 5) {
    ++hundredths;
  } else if (last == 5) {
    const int side = CompareWithThousandths(negative ? -value : value, thousandths);
    if (side > 0 || (side == 0 && hundredths % 2 == 1)) ++hundredths;
  }
  PutFixed2(out.first<kValueWidth>(), hundredths, negative);
  return kValueWidth;
}

void TextWriter::Hundredths(std::int32_t count) {
  std::array<char, kValueWidth> chars;
  PutFixed2(chars, Magnitude(count), count < 0);
  Chars(chars);
}

void TextWriter::Thousandths(std::int32_t count, bool negate) {
  std::array<char, 32> chars;
  FormatThousandths(count, negate, chars);
  Chars(std::span<const char>(chars).first<kValueWidth>());
}

void TextWriter::Decimal(std::uint32_t value) {
  std::array<char, 10> digits;
  char* const end = digits.data() + digits.size();
  const char* const begin = PutDecimal(end, value);
  Chars(std::span<const char>(begin, end));
}

void TextWriter::Date(const RecordBytes& record, std::size_t at) {
  // 20yy-mm-dd hh:mm:ss: two hexadecimal digits per byte, each pair after
  // its separator.
  std::array<std::uint8_t, 19> chars{'2', '0', 0, 0, '-', 0, 0, '-', 0, 0,
                                     ' ', 0, 0, ':', 0, 0, ':', 0, 0};
  for (std::size_t k = 0; k < 6; ++k) {
    const std::uint8_t b = record.At(at + k);
    chars[2 + 3 * k] = static_cast<std::uint8_t>(kHexDigits[b >> 4]);
    chars[3 + 3 * k] = static_cast<std::uint8_t>(kHexDigits[b & 0x0F]);
  }
  Bytes(chars);
}

}  // namespace retaillink::records
