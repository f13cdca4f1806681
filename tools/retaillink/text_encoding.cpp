#include "text_encoding.hpp"

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__) && !defined(RETAILLINK_WORD_PATHS)
#include <emmintrin.h>
#endif

#include "tool.hpp"

namespace retaillink::tool {
namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;

void AppendEscaped(std::string& out, std::uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", b);
  out += buf;
}

bool IsUtf8Codeset(const std::string& codeset) {
  std::string lower;
  for (char c : codeset) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "utf-8" || lower == "utf8";
}

Iconv& FromDevice() {
  static Iconv decoder("UTF-8", kDeviceCodePage);
  return decoder;
}

// Walks a device text character by character: ASCII bytes go to ascii,
// characters of code page 936 to character (as UTF-8, with their own
// bytes), bytes that begin no character to bad. iconv decides where a
// character ends: a byte it takes alone, or with the byte after it.
template <class Ascii, class Character, class Bad>
void WalkDeviceText(std::string_view text, Ascii ascii, Character character, Bad bad) {
  Iconv& decoder = FromDevice();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      ascii(b);
      ++i;
      continue;
    }
    std::size_t taken = 0;
    std::array<std::uint8_t, 8> utf8{};
    std::size_t made = 0;
    for (std::size_t length = 1; length <= 2 && i + length <= text.size() && decoder.Opened();
         ++length) {
      const std::uint8_t* in = bytes + i;
      std::size_t inLeft = length;
      std::uint8_t* out = utf8.data();
      std::size_t outLeft = utf8.size();
      const int error = decoder.Convert(in, inLeft, out, outLeft);
      if (error == 0) {
        taken = length;
        made = utf8.size() - outLeft;
        break;
      }
      decoder.Reset();
      if (error != EINVAL) break;  // not the start of a character
    }
    if (taken == 0) {
      bad(b);
      ++i;
      continue;
    }
    character(std::string_view(reinterpret_cast<const char*>(utf8.data()), made),
              text.substr(i, taken));
    i += taken;
  }
}

}  // namespace

std::uint64_t CountCarriageReturns(std::span<const std::uint8_t> bytes) {
  std::uint64_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__) && !defined(RETAILLINK_WORD_PATHS)
  // Sixteen bytes at a time: each byte lane counts down by one (a compare
  // gives all ones) per carriage return, for at most 255 blocks, then the
  // lanes are summed.
  const __m128i returns = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= bytes.size()) {
    __m128i lanes = zero;
    for (int block = 0; block < 255 && i + 16 <= bytes.size(); ++block, i += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(b, returns));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);  // two sums of eight lanes
    count += static_cast<std::uint64_t>(_mm_extract_epi16(sums, 0)) +
             static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
  }
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  constexpr std::uint64_t kPattern = kOnes * kCarriageReturn;
  while (i + 8 <= bytes.size()) {
    // Per byte 0 or 1 (a carriage return), summed in byte lanes for at most
    // 255 words, then across the lanes.
    std::uint64_t lanes = 0;
    for (int word = 0; word < 255 && i + 8 <= bytes.size(); ++word, i += 8) {
      std::uint64_t w;
      std::memcpy(&w, bytes.data() + i, sizeof w);
      const std::uint64_t x = w ^ kPattern;  // a zero byte where a carriage return was
      const std::uint64_t nonZero = ((x & kLow7) + kLow7) | x;
      lanes += (~nonZero >> 7) & kOnes;
    }
    // Eight lanes of up to 255 each: summed in four 16-bit lanes first.
    const std::uint64_t pairs =
        (lanes & 0x00FF00FF00FF00FFu) + ((lanes >> 8) & 0x00FF00FF00FF00FFu);
    count += (pairs * 0x0001000100010001u) >> 48;
  }
#endif
  for (; i < bytes.size(); ++i) count += bytes[i] == kCarriageReturn ? 1u : 0u;
  return count;
}

std::size_t Utf8Length(std::span<const std::uint8_t> bytes, char32_t& value) {
  if (bytes.empty()) return 0;
  const std::uint8_t b = bytes[0];
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (b < 0x80) {
    value = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    length = 2, value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, value = b & 0x0F;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, value = b & 0x07;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint8_t c = bytes[k];
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
    value = (value << 6) | (c & 0x3F);
  }
  return length;
}

namespace {

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string s;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%s%02x", k ? " " : "", bytes[k]);
    s += buf;
  }
  return s;
}

}  // namespace

Iconv::Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}

Iconv::~Iconv() {
  if (Opened()) ::iconv_close(cd_);
}

bool Iconv::Opened() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

int Iconv::Convert(const std::uint8_t*& in, std::size_t& inLeft, std::uint8_t*& out,
                   std::size_t& outLeft) {
  // iconv takes char** for its input but does not write through it.
  char* inBytes = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in));
  char* outBytes = reinterpret_cast<char*>(out);
  const std::size_t result = ::iconv(cd_, &inBytes, &inLeft, &outBytes, &outLeft);
  const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
  in = reinterpret_cast<const std::uint8_t*>(inBytes);
  out = reinterpret_cast<std::uint8_t*>(outBytes);
  return error;
}

void Iconv::Reset() { ::iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

const std::string& TerminalCodeset() {
  static const std::string codeset = [] {
    std::setlocale(LC_CTYPE, "");
    const char* name = ::nl_langinfo(CODESET);
    return std::string(name && *name ? name : "ANSI_X3.4-1968");
  }();
  return codeset;
}

std::string TerminalText(std::string_view deviceText) {
  const std::string& codeset = TerminalCodeset();
  const bool utf8 = IsUtf8Codeset(codeset);
  static Iconv toTerminal(codeset.c_str(), "UTF-8");
  std::string out;
  WalkDeviceText(
      deviceText,
      [&](std::uint8_t b) {
        if (b == '\\')
          out += "\\\\";
        else if (b >= 0x20 && b < 0x7F)
          out += static_cast<char>(b);
        else
          AppendEscaped(out, b);
      },
      [&](std::string_view character, std::string_view original) {
        if (utf8) {
          out += character;
          return;
        }
        std::array<std::uint8_t, 16> shown{};
        const auto* in = reinterpret_cast<const std::uint8_t*>(character.data());
        std::size_t inLeft = character.size();
        std::uint8_t* o = shown.data();
        std::size_t outLeft = shown.size();
        if (toTerminal.Opened() && toTerminal.Convert(in, inLeft, o, outLeft) == 0) {
          out.append(reinterpret_cast<const char*>(shown.data()), shown.size() - outLeft);
        } else {
          toTerminal.Reset();
          for (const char c : original) AppendEscaped(out, static_cast<unsigned char>(c));
        }
      },
      [&](std::uint8_t b) { AppendEscaped(out, b); });
  return out;
}

std::string UnicodeText(std::string_view deviceText) {
  std::string out;
  WalkDeviceText(
      deviceText, [&](std::uint8_t b) { out += static_cast<char>(b); },
      [&](std::string_view character, std::string_view) { out += character; },
      [&](std::uint8_t b) { AppendEscaped(out, b); });
  return out;
}

std::string Utf8Problem(std::span<const std::uint8_t> at, bool textEnds) {
  char32_t value = 0;
  const std::size_t length = Utf8Length(at, value);
  if (length == 0) {
    const std::uint8_t lead = at.empty() ? 0 : at[0];
    const std::size_t needed = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 1;
    // The lead byte and the continuation bytes that follow it.
    std::size_t begun = 1;
    while (begun < needed && begun < at.size() && (at[begun] & 0xC0) == 0x80) ++begun;
    const std::span<const std::uint8_t> shown = at.first(std::min(at.size(), begun));
    if (needed > 1 && begun < needed) {
      if (textEnds && begun == at.size())
        return "the text ends inside a UTF-8 character (bytes " + HexBytes(shown) + ")";
      return "a UTF-8 character is cut short (bytes " + HexBytes(shown) + ")";
    }
    return (shown.size() == 1 ? "the byte " : "the bytes ") + HexBytes(shown) +
           (shown.size() == 1 ? " is" : " are") + " not UTF-8";
  }
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(value));
  std::string what = std::string("the character ") + code;
  // The character itself, when the terminal can show it.
  if (IsUtf8Codeset(TerminalCodeset()))
    what += " '" + std::string(reinterpret_cast<const char*>(at.data()), length) + "'";
  return what + " has no form in code page 936";
}

EncodedText EncodeForDevice(std::string_view utf8) {
  DeviceTextEncoder encoder;
  std::vector<std::uint8_t> out(utf8.size() + 4);
  const auto* in = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto n = encoder.Encode(std::span(in, utf8.size()), true, out);
  if (!n) return {{}, encoder.Problem()};
  return {std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*n)), std::nullopt};
}

DeviceTextEncoder::DeviceTextEncoder() : iconv_(kDeviceCodePage, "UTF-8") {
  if (!iconv_.Opened())
    throw Failure{"the C library cannot convert UTF-8 to code page 936 (iconv knows no " +
                  std::string(kDeviceCodePage) + ")"};
}

void DeviceTextEncoder::Count(std::span<const std::uint8_t> bytes) {
  // Lines by their carriage returns; columns only for the line after the
  // last one.
  std::size_t tail = 0;
  for (std::size_t i = bytes.size(); i > 0; --i) {
    if (bytes[i - 1] == kCarriageReturn) {
      line_ += CountCarriageReturns(bytes.first(i));
      column_ = 0;
      afterCarriageReturn_ = true;
      tail = i;
      break;
    }
  }
  for (std::size_t i = tail; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (b == kLineFeed && afterCarriageReturn_) {
      afterCarriageReturn_ = false;
      continue;
    }
    if ((b & 0xC0) != 0x80) ++column_;
    afterCarriageReturn_ = false;
  }
}

bool DeviceTextEncoder::Fail(std::span<const std::uint8_t> at, bool textEnds) {
  problem_ = {line_, column_ + 1, Utf8Problem(at, textEnds)};
  return false;
}

std::optional<std::size_t> DeviceTextEncoder::Encode(std::span<const std::uint8_t> in, bool last,
                                                     std::span<std::uint8_t> out) {
  std::uint8_t* o = out.data();
  std::size_t outLeft = out.size();
  std::size_t pos = 0;
  // First the character that the last piece cut: byte by byte until it is
  // whole.
  while (carried_ > 0) {
    if (pos == in.size()) {
      if (last) return Fail(std::span(carry_).first(carried_), true), std::nullopt;
      return 0;
    }
    carry_[carried_++] = in[pos++];
    const std::uint8_t* c = carry_.data();
    std::size_t left = carried_;
    const int error = iconv_.Convert(c, left, o, outLeft);
    if (error == 0) {
      Count(std::span(carry_).first(carried_));
      carried_ = 0;
    } else if (error != EINVAL || carried_ == carry_.size()) {
      iconv_.Reset();
      return Fail(std::span(carry_).first(carried_), false), std::nullopt;
    }
  }
  const std::uint8_t* p = in.data() + pos;
  std::size_t left = in.size() - pos;
  while (left > 0) {
    const std::uint8_t* start = p;
    const int error = iconv_.Convert(p, left, o, outLeft);
    Count(std::span(start, p));
    if (error == 0) break;
    if (error == EINVAL && !last && left < carry_.size()) {
      std::copy(p, p + left, carry_.begin());
      carried_ = left;
      break;
    }
    iconv_.Reset();
    Fail(std::span(p, left), last);
    return std::nullopt;
  }
  return static_cast<std::size_t>(o - out.data());
}

}  // namespace retaillink::tool
