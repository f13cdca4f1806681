// The answer encoders on any texts: the fuzzer's bytes after a small head
// are split at zero bytes into the encoder's texts, in argument order. Each
// answer goes into a buffer of exactly offset + its size, where it is
// written whole, by the core and by the export alike; one byte less and the
// core writes nothing. Its size bytes, amounts and blocks are as the layout
// says, the amounts converted by an independent decimal reading.
//
// Input: encoder byte, offset (2 bytes), extra (4 bytes), a byte whose bits
// pass empty texts to the export as null pointers, then the texts.
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "records/record_codec.hpp"
#include "retaillink.h"

using namespace retaillink;
using namespace retaillink::fuzzing;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Hundredths from the decimal prefix by digit strings: the digits of the
// mantissa with the point moved by the exponent and two places, the
// digits after the point dropped, clamped to 64 bits.
std::int64_t ReferenceHundredths(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::string digits;
  std::size_t integerDigits = 0;
  while (i < t.size() && IsDigit(t[i])) digits.push_back(t[i++]), ++integerDigits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) digits.push_back(t[i++]);
  }
  if (digits.empty()) return 0;
  long long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    bool minus = false;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) minus = t[j++] == '-';
    for (; j < t.size() && IsDigit(t[j]); ++j) {
      if (exponent < 100000000) exponent = exponent * 10 + (t[j] - '0');
    }
    if (minus) exponent = -exponent;
  }
  const long long point = static_cast<long long>(integerDigits) + exponent + 2;
  if (point <= 0) return 0;
  std::string whole = digits.substr(0, static_cast<std::size_t>(std::min<long long>(
                                           point, static_cast<long long>(digits.size()))));
  const std::size_t first = whole.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  whole = whole.substr(first);
  const long long zeros = point - std::min<long long>(point, static_cast<long long>(digits.size()));
  const std::string limit = negative ? "9223372036854775808" : "9223372036854775807";
  const long long length = static_cast<long long>(whole.size()) + zeros;
  const bool beyond =
      length > 19 ||
      (length == 19 && (whole + std::string(static_cast<std::size_t>(zeros), '0')) > limit);
  if (beyond)
    return negative ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  whole += std::string(static_cast<std::size_t>(zeros), '0');
  const std::uint64_t magnitude = std::stoull(whole);
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// The bytes of a text at `at` in the answer, compared as unsigned bytes.
bool HoldsAt(const Bytes& answer, std::size_t at, const std::string& text) {
  return answer.size() >= at + text.size() &&
         std::equal(text.begin(), text.end(), answer.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char t, std::uint8_t a) { return static_cast<std::uint8_t>(t) == a; });
}

void ExpectAmount(std::span<const std::uint8_t> at, const std::string& text) {
  const std::int64_t hundredths = records::DecimalToHundredths(text);
  FUZZ_CHECK(hundredths == ReferenceHundredths(text));
  FUZZ_CHECK(LoadBE32(at, 0) == static_cast<std::uint32_t>(static_cast<std::uint64_t>(hundredths)));
}

constexpr std::uint8_t kFill = 0xEE;

std::uint8_t SizeByte(std::size_t n) { return static_cast<std::uint8_t>(n & 0xFF); }

// Appends the block of one text (text, 0) when it is not empty.
void Single(std::string& b, const std::string& t) {
  if (!t.empty()) b += t + '\0';
}
void Joined(std::string& b, const std::string& l, const std::string& r) {
  if (!l.empty() || !r.empty()) b += l + "\x20\x07" + r + '\0';
}

struct Case {
  std::size_t offset;
  std::vector<std::string> texts;  // in argument order
  std::uint8_t nulls;              // bit k: text k goes to the export as null when empty
  std::int32_t extra;

  const char* Arg(std::size_t k) const {
    return texts[k].empty() && (nulls >> (k % 8) & 1) ? nullptr : texts[k].c_str();
  }
};

// Encodes with the core into exactly offset + size bytes and with one byte
// less, then with the export; returns the answer's bytes.
Bytes Encode(const Case& c, std::size_t size,
             const std::function<std::size_t(std::span<std::uint8_t>, std::size_t)>& core,
             const std::function<int(unsigned char*, int)>& exported) {
  Bytes buffer(c.offset + size, kFill);
  FUZZ_CHECK(core(buffer, c.offset) == c.offset + size);
  FUZZ_CHECK(std::all_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.offset),
                         [](std::uint8_t b) { return b == kFill; }));
  Bytes tight(c.offset + size - 1, kFill);
  FUZZ_CHECK(core(tight, c.offset) == c.offset);
  FUZZ_CHECK(std::all_of(tight.begin(), tight.end(), [](std::uint8_t b) { return b == kFill; }));
  Bytes viaExport(c.offset + size, kFill);
  FUZZ_CHECK(exported(viaExport.data(), static_cast<int>(c.offset)) ==
             static_cast<int>(c.offset + size));
  FUZZ_CHECK(viaExport == buffer);
  return Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(c.offset), buffer.end());
}

void Goods(const Case& c) {
  const auto& t = c.texts;  // text1, text2, text3, value3, value1, value2
  const records::GoodsInfo info{t[0], t[1], t[2], t[4], t[5], t[3]};
  const Bytes a = Encode(
      c, records::GoodsInfoSize(info),
      [&](std::span<std::uint8_t> b, std::size_t o) {
        return records::ReturnGoodsInfo(b, o, info);
      },
      [&](unsigned char* b, int o) {
        return ::ReturnGoodsInfo(b, o, c.Arg(0), c.Arg(1), c.Arg(2), c.Arg(3), c.Arg(4), c.Arg(5));
      });
  std::string blocks;
  Joined(blocks, t[0], t[1]);
  const std::size_t joined = blocks.size();
  Single(blocks, t[2]);
  FUZZ_CHECK(a.size() == 14 + blocks.size());
  FUZZ_CHECK(a[0] == SizeByte(joined) && a[1] == SizeByte(blocks.size() - joined));
  ExpectAmount(std::span(a).subspan(2), t[4]);
  ExpectAmount(std::span(a).subspan(6), t[5]);
  ExpectAmount(std::span(a).subspan(10), t[3]);
  FUZZ_CHECK(HoldsAt(a, 14, blocks));
}

void Goods3(const Case& c) {
  // text1 .. text5, value4, value1, value2, value3
  const auto& t = c.texts;
  const records::GoodsInfo3 info{t[0], t[1], t[2], t[3], t[4], t[6], t[7], t[8], t[5], c.extra};
  const Bytes a = Encode(
      c, records::GoodsInfo3Size(info),
      [&](std::span<std::uint8_t> b, std::size_t o) {
        return records::ReturnGoodsInfo3(b, o, info);
      },
      [&](unsigned char* b, int o) {
        return ::ReturnGoodsInfo3(b, o, c.Arg(0), c.Arg(1), c.Arg(2), c.Arg(3), c.Arg(4), c.Arg(5),
                                  c.Arg(6), c.Arg(7), c.Arg(8), c.extra);
      });
  std::string blocks;
  std::array<std::size_t, 4> sizes{};
  Single(blocks, t[0]);
  sizes[0] = blocks.size();
  Single(blocks, t[1]);
  sizes[1] = blocks.size() - sizes[0];
  Joined(blocks, t[2], t[3]);
  sizes[2] = blocks.size() - sizes[0] - sizes[1];
  Single(blocks, t[4]);
  sizes[3] = blocks.size() - sizes[0] - sizes[1] - sizes[2];
  FUZZ_CHECK(a.size() == 21 + blocks.size());
  for (std::size_t k = 0; k < 4; ++k) FUZZ_CHECK(a[k] == SizeByte(sizes[k]));
  FUZZ_CHECK(a[4] == static_cast<std::uint8_t>(c.extra & 0xFF));
  const std::array<const std::string*, 4> values{&t[6], &t[7], &t[8], &t[5]};
  for (std::size_t k = 0; k < 4; ++k) ExpectAmount(std::span(a).subspan(5 + 4 * k), *values[k]);
  FUZZ_CHECK(HoldsAt(a, 21, blocks));
}

void Lot(const Case& c) {
  const auto& t = c.texts;  // text1, text2, text3, value1
  const records::LotInfo2 info{t[0], t[1], t[2], t[3]};
  const Bytes a = Encode(
      c, records::LotInfo2Size(info),
      [&](std::span<std::uint8_t> b, std::size_t o) { return records::ReturnLotInfo2(b, o, info); },
      [&](unsigned char* b, int o) {
        return ::ReturnLotInfo2(b, o, c.Arg(0), c.Arg(1), c.Arg(2), c.Arg(3));
      });
  const std::string texts = t[0] + '\t' + t[1] + '\t' + t[2];
  FUZZ_CHECK(a.size() == 5 + texts.size());
  FUZZ_CHECK(a[0] == SizeByte(t[2].size()));
  ExpectAmount(std::span(a).subspan(1), t[3]);
  FUZZ_CHECK(HoldsAt(a, 5, texts));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t encoder = in.Byte() % 3;
  Case c;
  c.offset = in.U16() % 1024;
  c.extra = in.I32();
  c.nulls = in.Byte();
  const auto rest = in.Rest();
  const std::size_t count = encoder == 0 ? 6 : encoder == 1 ? 9 : 4;
  std::string current;
  for (std::uint8_t b : rest) {
    if (b == 0) {
      c.texts.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(b));
    }
  }
  c.texts.push_back(current);
  c.texts.resize(count);
  if (encoder == 0) Goods(c);
  if (encoder == 1) Goods3(c);
  if (encoder == 2) Lot(c);
  return 0;
}
