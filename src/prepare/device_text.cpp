/*
 * Converts between code page 936 bytes and UTF-8 for people to read and type. Both functions walk
 * their input one character at a time and differ on failure: showing a text escapes the byte and
 * goes on, encoding one stops at the first character that fails.
 */
#include "prepare/device_text.hpp"

#include <array>

#include "prepare/code_page_936.hpp"
#include "prepare/unicode_text.hpp"

namespace retaillink::prepare {

std::string ShownDeviceText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c = 0;
    const std::size_t n = DecodeCodePage936(bytes.subspan(i), c);
    // Just one byte is escaped, and decoding starts afresh at the next. Control characters are one
    // byte long, so the same step fits them: 0x0A is shown as \x0a.
    if (n == 0 || c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kDigits[bytes[i] >> 4];
      out += kDigits[bytes[i] & 0xF];
      ++i;
      continue;
    }
    if (c == '\\') out += '\\';
    AppendUtf8(out, c);
    i += n;
  }
  return out;
}

EncodedText EncodeUtf8ForDevice(std::string_view utf8, bool showCharacters) {
  EncodedText result;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const std::span<const std::uint8_t> text(bytes, utf8.size());
  std::size_t i = 0;
  std::uint64_t column = 1;
  while (i < text.size()) {
    char32_t c = 0;
    const std::size_t n = Utf8Length(text.subspan(i), c);
    std::array<std::uint8_t, 2> out{};
    const std::size_t m = n == 0 ? 0 : EncodeCodePage936(c, out);
    if (m == 0) {
      result.column = column;
      result.problem = n == 0 ? Utf8Problem(text.subspan(i), true)
                              : "the character " + CodePointName(c, showCharacters) +
                                    " has no form in code page 936";
      // A failure leaves no partial text. Callers tell it from success by column being set, since
      // an empty input also gives empty bytes.
      result.bytes.clear();
      return result;
    }
    result.bytes.append(reinterpret_cast<const char*>(out.data()), m);
    i += n;
    // Counts characters, not bytes, so a failure at the third character gives 3 whatever the
    // length of the first two.
    ++column;
  }
  return result;
}

}  // namespace retaillink::prepare
