/*
 * Measures, writes and describes single UTF-8 characters, and turns UTF-16 into UTF-8 across
 * pieces of any size. Reading is strict: the lead byte gives a length, then each following byte is
 * held to its range before a value is handed back. The functions for single characters keep no
 * state, while the decoder carries an odd byte and a high surrogate from one call to the next.
 * Pieces must therefore reach one decoder in text order, with last set on the final one.
 */
#include "prepare/unicode_text.hpp"

#include <algorithm>

namespace retaillink::prepare {
namespace {

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (k > 0) s += ' ';
    s += kDigits[bytes[k] >> 4];
    s += kDigits[bytes[k] & 0xF];
  }
  return s;
}

// Puts the UTF-8 form of c at out; returns the bytes written.
std::size_t PutUtf8(char32_t c, std::uint8_t* out) {
  // The shortest form is chosen by range: U+00E5 takes two bytes, c3 a5. The value itself is not
  // checked, and out needs room for up to four bytes.
  if (c < 0x80) {
    out[0] = static_cast<std::uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
  out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

// C0 and C1 could begin only overlong forms, and F5 and above only values past U+10FFFF, so they
// count with the lone continuation bytes.
std::size_t Utf8ExpectedLength(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

std::size_t Utf8Length(std::span<const std::uint8_t> bytes, char32_t& codePoint) {
  if (bytes.empty()) return 0;
  const std::uint8_t b = bytes[0];
  if (b < 0x80) {
    codePoint = b;
    return 1;
  }
  const std::size_t length = Utf8ExpectedLength(b);
  // ASCII has already returned, so a length of 1 here means a byte that begins no character. The
  // size test keeps the loop below inside bytes.
  if (length == 1 || bytes.size() < length) return 0;
  // The second byte's range rules out overlong forms, surrogates and values
  // beyond U+10FFFF.
  std::uint8_t low = 0x80, high = 0xBF;
  if (b == 0xE0) low = 0xA0;
  if (b == 0xED) high = 0x9F;
  if (b == 0xF0) low = 0x90;
  if (b == 0xF4) high = 0x8F;
  // The lead's length bits are masked off and each later byte adds six bits: e6 b5 8b gives 0x6,
  // 0x1B5, then 0x6D4B.
  char32_t value = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint8_t c = bytes[k];
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
    value = (value << 6) | (c & 0x3F);
  }
  codePoint = value;
  return length;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  std::array<std::uint8_t, 4> bytes{};
  const std::size_t n = PutUtf8(codePoint, bytes.data());
  out.append(reinterpret_cast<const char*>(bytes.data()), n);
}

std::string Utf8Problem(std::span<const std::uint8_t> at, bool textEnds) {
  const std::uint8_t lead = at.empty() ? 0 : at[0];
  const std::size_t needed = Utf8ExpectedLength(lead);
  // The lead byte and the continuation bytes that follow it.
  std::size_t begun = 1;
  while (begun < needed && begun < at.size() && (at[begun] & 0xC0) == 0x80) ++begun;
  const std::span<const std::uint8_t> shown = at.first(std::min(at.size(), begun));
  // Only the continuation pattern was tested above, so a surrogate such as ed a0 80 counts as
  // complete and gets the last message, not "cut short".
  if (needed > 1 && begun < needed) {
    if (textEnds && begun == at.size())
      return "the text ends inside a UTF-8 character (bytes " + HexBytes(shown) + ")";
    return "a UTF-8 character is cut short (bytes " + HexBytes(shown) + ")";
  }
  return (shown.size() == 1 ? "the byte " : "the bytes ") + HexBytes(shown) +
         (shown.size() == 1 ? " is" : " are") + " not UTF-8";
}

std::string CodePointName(char32_t codePoint, bool showCharacter) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string name = "U+";
  // At least four digits, more only when the value needs them: 0x1F600 takes five, so the shift
  // starts at 16.
  const int digits = codePoint > 0xFFFF ? (codePoint > 0xFFFFF ? 6 : 5) : 4;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    name += kDigits[(codePoint >> shift) & 0xF];
  if (showCharacter && codePoint >= 0x20 && codePoint != 0x7F) {
    name += " '";
    AppendUtf8(name, codePoint);
    name += "'";
  }
  return name;
}

std::optional<std::size_t> Utf16Decoder::Decode(std::span<const std::uint8_t> in, bool last,
                                                std::span<std::uint8_t> out) {
  std::uint8_t* o = out.data();
  std::size_t i = 0;
  const auto fail = [&](const char* what) -> std::optional<std::size_t> {
    problem_ = what;
    return std::nullopt;
  };
  // The room asked of the caller covers the worst case: three bytes for each unit, three more when
  // a carried odd byte completes an extra unit, and one more when a carried high surrogate makes a
  // four-byte character.
  for (;;) {
    std::uint8_t first = 0, second = 0;
    if (oddByte_) {
      if (i == in.size()) break;
      first = *oddByte_;
      second = in[i++];
      oddByte_.reset();
    } else if (i + 1 < in.size()) {
      first = in[i];
      second = in[i + 1];
      i += 2;
    } else {
      if (i < in.size()) oddByte_ = in[i++];
      break;
    }
    const auto unit = static_cast<char16_t>(
        order_ == ByteOrder::kLittleEndian ? first | (second << 8) : (first << 8) | second);
    if (high_) {
      if (unit < 0xDC00 || unit > 0xDFFF) return fail("a high surrogate without its low one");
      // Each surrogate gives ten bits: D83D DE00 is 0x10000 + 0xF400 + 0x200, which is U+1F600.
      const char32_t c =
          0x10000 + ((static_cast<char32_t>(*high_) - 0xD800) << 10) + (unit - 0xDC00);
      high_.reset();
      o += PutUtf8(c, o);
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return fail("a low surrogate without its high one");
    } else {
      o += PutUtf8(unit, o);
    }
    // A failure returns before this step, so the count still names the unit that broke the text.
    ++unit_;
  }
  // Before the last piece, a leftover byte or surrogate is no error and waits for the next call.
  if (last && oddByte_) return fail("the text ends in the middle of a UTF-16 unit (an odd byte)");
  if (last && high_) return fail("the text ends after a high surrogate");
  return static_cast<std::size_t>(o - out.data());
}

}  // namespace retaillink::prepare
