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

#include "records/byte_blocks.hpp"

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

inline void PutPair(std::uint8_t* at, std::uint32_t n) {
  std::memcpy(at, &kDigitPairs[std::size_t{2} * n], 2);
}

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

// The eight decimal digits of n (below 10^8), leading zeros included, as a
// word whose byte k is the k-th digit (see blocks::words::Store): the
// number is split into two groups of four digits side by side, each group
// into two pairs, each pair into two digits, all groups at once.
inline std::uint64_t EightDigits(std::uint32_t n) {
  // The high four digits in the low 32 bits, so that they come first.
  const std::uint64_t fours = n / 10000 | std::uint64_t{n % 10000} << 32;
  // x / 100 is (x * 10486) >> 20 for every x below 10^4; each group becomes
  // x / 100 in its low 16 bits and x % 100 in its high 16 bits.
  const std::uint64_t hundreds = (fours * 10486 >> 20) & 0x0000007F0000007Fu;
  const std::uint64_t pairs = (fours << 16) + hundreds - hundreds * (100 << 16);
  // x / 10 is (x * 103) >> 10 for every x below 100.
  const std::uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000Fu;
  const std::uint64_t digits = (pairs << 8) + tens - tens * (10 << 8);
  return digits | blocks::words::Splat('0');
}

// "%12.2f" of a number given as its hundredths: blanks, the sign, at least
// one integer digit, the point and two decimals. The integer part of a
// 32-bit count of hundredths has at most eight digits, so with its sign the
// form fits the width.
inline void PutFixed2(std::uint8_t* out, std::uint32_t hundredths, bool negative) {
  const std::uint32_t units = hundredths / 100;
  // The eight digits from out[1] on, their leading zeros as blanks.
  const std::size_t leading = 8 - DecimalDigits(units);
  const std::uint64_t blanks = ~(~std::uint64_t{0} << (8 * leading));
  out[0] = ' ';
  blocks::words::Store(out + 1,
                       (EightDigits(units) & ~blanks) | (blocks::words::Splat(' ') & blanks));
  if (negative) out[leading] = '-';
  out[9] = '.';
  PutPair(out + 10, hundredths % 100);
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
  // The separators; the dots stand for the digits that follow.
  constexpr char kFrame[] = "20..-..-.. ..:..:..";
  static_assert(sizeof kFrame == kDateWidth + 1);
  std::memcpy(out, kFrame, kDateWidth);
  const auto pair = [&](std::size_t k) {
    std::memcpy(out + 2 + 3 * k, &kHexPairs[std::size_t{2} * bcd[k]], 2);
  };
  pair(0);
  pair(1);
  pair(2);
  pair(3);
  pair(4);
  pair(5);
}

}  // namespace retaillink::records::forms
