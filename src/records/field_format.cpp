#include "records/field_format.hpp"

#include <charconv>

namespace retaillink::records {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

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
  // Digits from the right: two decimals, the point, then at least one
  // integer digit, the sign, and blanks to the width.
  const bool negative = count < 0;
  std::uint32_t magnitude =
      negative ? 0u - static_cast<std::uint32_t>(count) : static_cast<std::uint32_t>(count);
  std::size_t at = kValueWidth;
  auto put = [&](char c) { out[--at] = c; };
  put(static_cast<char>('0' + magnitude % 10));
  magnitude /= 10;
  put(static_cast<char>('0' + magnitude % 10));
  magnitude /= 10;
  put('.');
  do {
    put(static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) put('-');
  while (at > 0) put(' ');
  return kValueWidth;
}

void TextWriter::Hundredths(std::int32_t count) {
  std::array<char, 32> chars{};
  Chars(std::span<const char>(chars).first(FormatHundredths(count, chars)));
}

void TextWriter::Decimal(std::uint32_t value) {
  std::array<char, 10> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  Chars(std::span<const char>(digits.data(), result.ptr));
}

void TextWriter::Value(double value) {
  std::array<char, 32> chars{};
  Chars(std::span<const char>(chars).first(FormatValue(value, chars)));
}

void TextWriter::Date(const RecordBytes& record, std::size_t at) {
  constexpr char kSeparators[] = {'-', '-', ' ', ':', ':'};
  Byte('2');
  Byte('0');
  for (std::size_t k = 0; k < 6; ++k) {
    if (k > 0) Byte(static_cast<std::uint8_t>(kSeparators[k - 1]));
    const std::uint8_t b = record.At(at + k);
    Byte(static_cast<std::uint8_t>(kHexDigits[b >> 4]));
    Byte(static_cast<std::uint8_t>(kHexDigits[b & 0x0F]));
  }
}

}  // namespace retaillink::records
