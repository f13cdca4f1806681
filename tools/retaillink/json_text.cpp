/*
 * Turns bytes into text fit for a JSON line, a hex field or a message. Each function walks its
 * input byte by byte and writes an escape for what it cannot show, so that no input is refused. A
 * device text enters a JSON object twice, decoded and as hex, so that its exact bytes can still be
 * read.
 */
#include "json_text.hpp"

#include <cstdio>

#include "prepare/unicode_text.hpp"
#include "text_encoding.hpp"

namespace retaillink::tool {

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const std::uint8_t c = bytes[i];
    char buf[8];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else if (c >= 0x80) {
          char32_t value = 0;
          // A length above 0 means a whole UTF-8 character begins here: its bytes are copied
          // unchanged and skipped together, past the step at the end of the loop.
          const std::size_t length =
              prepare::Utf8Length(std::span(bytes + i, text.size() - i), value);
          if (length > 0) {
            out.append(text, i, length);
            i += length;
            continue;
          }
          // The backslash itself is escaped, since JSON has no \x escape: byte 0xff is written as
          // \\xff, which a JSON parser reads as \xff.
          std::snprintf(buf, sizeof buf, "\\\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

JsonLine& JsonLine::DeviceText(const std::string& name, const std::string& bytes) {
  Text(name, UnicodeText(bytes));
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return Raw(name + "_hex", "\"" + HexString(std::span(data, bytes.size())) + "\"");
}

std::string HexString(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

std::string Printable(const std::string& text) {
  std::string out;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    // A backslash is escaped too, as \x5c, so that each one in the result begins an escape.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace retaillink::tool
