// The forms of the decoders' number fields, written straight into a text:
// "%d" of a non-negative number, "%12.2f" of a count of hundredths or
// thousandths, and the BCD date. Locale-independent, exactly as C's printf
// forms them. Inline, so that a decoder keeps its text's size in a register
// while it writes them.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace retaillink::records::forms {

// Width of a "%12.2f" field.
inline constexpr std::size_t kValueWidth = 12;
// "20%02x-%02x-%02x %02x:%02x:%02x": 19 characters.
inline constexpr std::size_t kDateWidth = 19;

// "00" to "99": numbers are formed two digits at a time.
inline constexpr std::array<std::uint8_t, 200> kDigitPairs = [] {
  std::array<std::uint8_t, 200> pairs{};
  for (std::size_t n = 0; n < 100; ++n) {
    pairs[2 * n] = static_cast<std::uint8_t>('0' + n / 10);
    pairs[2 * n + 1] = static_cast<std::uint8_t>('0' + n % 10);
  }
  return pairs;
}();

inline void PutPair(std::uint8_t* at, std::uint32_t n) { std::memcpy(at, &kDigitPairs[2 * n], 2); }

// How many digits "%d" gives for n: from the number of its bits, one less
// when n lies below the power of ten that count reaches.
inline std::size_t DecimalDigits(std::uint32_t n) {
  constexpr std::array<std::uint32_t, 10> kPowers{1,      10,      100,      1000,      10000,
                                                  100000, 1000000, 10000000, 100000000, 1000000000};
  const auto bits = static_cast<std::size_t>(std::bit_width(n | 1));
  const std::size_t guess = bits * 1233 >> 12;  // 1233 / 4096 is just above log10(2)
  return guess + ((n | 1) >= kPowers[guess] ? 1 : 0);
}

// The digits of n ending just before `end`, no leading zeros (one digit
// for 0); returns where they begin.
inline std::uint8_t* PutDecimal(std::uint8_t* end, std::uint32_t n) {
  for (; n >= 100; n /= 100) {
    end -= 2;
    PutPair(end, n % 100);
  }
  if (n >= 10) {
    end -= 2;
    PutPair(end, n);
  } else {
    *--end = static_cast<std::uint8_t>('0' + n);
  }
  return end;
}

// "%12.2f" of a number given as its hundredths: blanks, the sign, at least
// one integer digit, the point and two decimals. A 32-bit magnitude needs
// at most 11 characters with its sign.
inline void PutFixed2(std::uint8_t* out, std::uint32_t hundredths, bool negative) {
  for (std::size_t k = 0; k < kValueWidth; ++k) out[k] = ' ';
  std::uint8_t* const end = out + kValueWidth;
  PutPair(end - 2, hundredths % 100);
  end[-3] = '.';
  std::uint8_t* const units = PutDecimal(end - 3, hundredths / 100);
  if (negative) units[-1] = '-';
}

inline std::uint32_t Magnitude(std::int32_t count) {
  return count < 0 ? 0u - static_cast<std::uint32_t>(count) : static_cast<std::uint32_t>(count);
}

// At a decimal tie of count / 1000.0 (negated when `negate`), whether
// printf rounds its magnitude up.
bool TieRoundsUp(std::int32_t count, bool negate);

// count / 1000.0, multiplied by -1.0 when `negate`, rounded to hundredths
// as printf rounds that double: the magnitude in hundredths. The last digit
// decides, except at a decimal tie (a last digit 5).
inline std::uint32_t RoundedThousandths(std::int32_t count, bool negate) {
  const std::uint32_t thousandths = Magnitude(count);
  const std::uint32_t last = thousandths % 10;
  const bool up = last > 5 || (last == 5 && TieRoundsUp(count, negate));
  return thousandths / 10 + (up ? 1 : 0);
}

// "00" to "ff": the two lower-case hexadecimal digits of every byte.
inline constexpr std::array<std::uint8_t, 512> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<std::uint8_t, 512> pairs{};
  for (std::size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = static_cast<std::uint8_t>(kDigits[b >> 4]);
    pairs[2 * b + 1] = static_cast<std::uint8_t>(kDigits[b & 0x0F]);
  }
  return pairs;
}();

// Six BCD bytes as "20yy-mm-dd hh:mm:ss": two lower-case hexadecimal digits
// per byte, so a byte that is not BCD shows as its two digits.
inline void PutDate(std::uint8_t* out, const std::uint8_t* bcd) {
  constexpr std::array<std::uint8_t, kDateWidth> kFrame{'2', '0', 0, 0, '-', 0, 0, '-', 0, 0,
                                                        ' ', 0, 0, ':', 0, 0, ':', 0, 0};
  std::memcpy(out, kFrame.data(), kFrame.size());
  for (std::size_t k = 0; k < 6; ++k) std::memcpy(out + 2 + 3 * k, &kHexPairs[2 * bcd[k]], 2);
}

}  // namespace retaillink::records::forms
