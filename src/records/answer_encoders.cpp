// The goods and lot answer encoders, and the exact decimal-to-hundredths
// conversion of their amounts.
#include <array>
#include <limits>

#include "records/field_format.hpp"
#include "records/record_codec.hpp"

namespace retaillink::records {

namespace {

// White space as C's "C" locale knows it, whatever locale the host set.
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Hundredths are counted as a magnitude below 2^63; reaching it saturates.
constexpr std::uint64_t kMagnitudeLimit = std::uint64_t{1} << 63;
// Hundredths of at most this many digits lie below 10^18, far from it.
constexpr std::int64_t kExactDigits = 18;
// Any exponent this large already saturates a non-zero amount.
constexpr std::int64_t kExponentCap = 1'000'000'000'000;

class Magnitude {
 public:
  void AppendDigit(unsigned digit) {
    if (saturated_) return;
    if (value_ > (kMagnitudeLimit - 1 - digit) / 10) {
      saturated_ = true;
    } else {
      value_ = value_ * 10 + digit;
    }
  }
  void AppendZeros(std::int64_t count) {
    for (std::int64_t k = 0; k < count && value_ != 0 && !saturated_; ++k) AppendDigit(0);
  }
  std::int64_t Signed(bool negative) const {
    if (saturated_) {
      return negative ? std::numeric_limits<std::int64_t>::min()
                      : std::numeric_limits<std::int64_t>::max();
    }
    const auto v = static_cast<std::int64_t>(value_);
    return negative ? -v : v;
  }

 private:
  std::uint64_t value_ = 0;
  bool saturated_ = false;
};

template <typename Accept>
std::size_t Scan(std::string_view text, std::size_t i, Accept accept) {
  while (i < text.size() && accept(text[i])) ++i;
  return i;
}

// Amounts go out as the low 32 bits of the hundredths, most significant
// byte first.
void Amount(BufferWriter& out, std::string_view decimal) {
  const auto u =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(DecimalToHundredths(decimal)));
  const std::array<std::uint8_t, 4> bytes{
      static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
      static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
  out.Bytes(bytes);
}

// Host texts are bytes: a char is written as the byte it holds.
void Text(BufferWriter& out, std::string_view text) {
  out.Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A size byte holds its value modulo 256.
std::uint8_t SizeByte(std::size_t size) { return static_cast<std::uint8_t>(size & 0xFF); }

// A block of one text and its terminating zero; absent when the text is
// empty.
std::size_t SingleBlockSize(std::string_view text) { return text.empty() ? 0 : text.size() + 1; }
void SingleBlock(BufferWriter& out, std::string_view text) {
  if (text.empty()) return;
  Text(out, text);
  out.Byte(0x00);
}

// A block of two texts joined by 0x20 0x07 and ended by a zero; absent
// when both are empty.
std::size_t JoinedBlockSize(std::string_view first, std::string_view second) {
  return first.empty() && second.empty() ? 0 : first.size() + second.size() + 3;
}
void JoinedBlock(BufferWriter& out, std::string_view first, std::string_view second) {
  if (first.empty() && second.empty()) return;
  Text(out, first);
  out.Byte(0x20);
  out.Byte(0x07);
  Text(out, second);
  out.Byte(0x00);
}

// Runs an encoder over exactly the bytes its answer takes, when they fit.
template <typename Encode>
std::size_t Place(std::span<std::uint8_t> buffer, std::size_t offset, std::size_t size,
                  Encode&& encode) {
  if (offset > buffer.size() || buffer.size() - offset < size) return offset;
  BufferWriter out(buffer.subspan(offset, size));
  encode(out);
  return offset + out.size();
}

}  // namespace

std::int64_t DecimalToHundredths(std::string_view text) {
  std::size_t i = Scan(text, 0, [](char c) { return IsSpace(c); });
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t integerStart = i;
  const std::size_t integerEnd = i = Scan(text, i, [](char c) { return IsDigit(c); });
  std::size_t fractionStart = i;
  std::size_t fractionEnd = i;
  if (i < text.size() && text[i] == '.') {
    fractionStart = i + 1;
    fractionEnd = i = Scan(text, fractionStart, [](char c) { return IsDigit(c); });
  }
  const std::string_view integerDigits(text.data() + integerStart, integerEnd - integerStart);
  const std::string_view fractionDigits(text.data() + fractionStart, fractionEnd - fractionStart);
  if (integerDigits.empty() && fractionDigits.empty()) return 0;

  // An exponent counts only when a digit follows its letter and sign.
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool exponentNegative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponentNegative = text[j++] == '-';
    for (; j < text.size() && IsDigit(text[j]); ++j) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (text[j] - '0');
    }
    if (exponentNegative) exponent = -exponent;
  }

  // The hundredths are the mantissa's first (integer digits + exponent + 2)
  // digits, padded with zeros; the digits after them are cut.
  const std::int64_t kept = static_cast<std::int64_t>(integerDigits.size()) + exponent + 2;
  if (kept <= 0) return 0;
  if (kept <= kExactDigits) {
    // The common amount: its hundredths cannot reach the limit.
    std::int64_t hundredths = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(kept); ++k) {
      const std::size_t f = k - integerDigits.size();
      const char c = k < integerDigits.size()    ? integerDigits[k]
                     : f < fractionDigits.size() ? fractionDigits[f]
                                                 : '0';
      hundredths = hundredths * 10 + (c - '0');
    }
    return negative ? -hundredths : hundredths;
  }
  Magnitude magnitude;
  std::int64_t used = 0;
  for (std::string_view digits : {integerDigits, fractionDigits}) {
    for (char c : digits) {
      if (used == kept) break;
      magnitude.AppendDigit(static_cast<unsigned>(c - '0'));
      ++used;
    }
  }
  magnitude.AppendZeros(kept - used);
  return magnitude.Signed(negative);
}

std::size_t GoodsInfoSize(const GoodsInfo& info) {
  return 14 + JoinedBlockSize(info.text1, info.text2) + SingleBlockSize(info.text3);
}

std::size_t GoodsInfo3Size(const GoodsInfo3& info) {
  return 21 + SingleBlockSize(info.text1) + SingleBlockSize(info.text2) +
         JoinedBlockSize(info.text3, info.text4) + SingleBlockSize(info.text5);
}

std::size_t LotInfo2Size(const LotInfo2& info) {
  return 5 + info.text1.size() + info.text2.size() + info.text3.size() + 2;
}

std::size_t ReturnGoodsInfo(std::span<std::uint8_t> buffer, std::size_t offset,
                            const GoodsInfo& info) {
  return Place(buffer, offset, GoodsInfoSize(info), [&](BufferWriter& out) {
    out.Byte(SizeByte(JoinedBlockSize(info.text1, info.text2)));
    out.Byte(SizeByte(SingleBlockSize(info.text3)));
    Amount(out, info.value1);
    Amount(out, info.value2);
    Amount(out, info.value3);
    JoinedBlock(out, info.text1, info.text2);
    SingleBlock(out, info.text3);
  });
}

std::size_t ReturnGoodsInfo3(std::span<std::uint8_t> buffer, std::size_t offset,
                             const GoodsInfo3& info) {
  return Place(buffer, offset, GoodsInfo3Size(info), [&](BufferWriter& out) {
    out.Byte(SizeByte(SingleBlockSize(info.text1)));
    out.Byte(SizeByte(SingleBlockSize(info.text2)));
    out.Byte(SizeByte(JoinedBlockSize(info.text3, info.text4)));
    out.Byte(SizeByte(SingleBlockSize(info.text5)));
    out.Byte(static_cast<std::uint8_t>(info.extra & 0xFF));
    Amount(out, info.value1);
    Amount(out, info.value2);
    Amount(out, info.value3);
    Amount(out, info.value4);
    SingleBlock(out, info.text1);
    SingleBlock(out, info.text2);
    JoinedBlock(out, info.text3, info.text4);
    SingleBlock(out, info.text5);
  });
}

std::size_t ReturnLotInfo2(std::span<std::uint8_t> buffer, std::size_t offset,
                           const LotInfo2& info) {
  return Place(buffer, offset, LotInfo2Size(info), [&](BufferWriter& out) {
    // The device reads the length of the lot text alone from byte 0.
    out.Byte(SizeByte(info.text3.size()));
    Amount(out, info.value1);
    Text(out, info.text1);
    out.Byte(0x09);
    Text(out, info.text2);
    out.Byte(0x09);
    Text(out, info.text3);
  });
}

}  // namespace retaillink::records
