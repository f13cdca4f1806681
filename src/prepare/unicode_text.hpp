// UTF-8 and UTF-16 as the host's text files hold them: one character at a
// time, and UTF-16 turned into UTF-8 piece by piece.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace retaillink::prepare {

// The length of the well-formed UTF-8 character at the start of bytes (its
// value in codePoint), or 0 when the bytes begin none: a lone continuation
// byte, an overlong form, a surrogate, a value beyond U+10FFFF, a character
// cut short.
std::size_t Utf8Length(std::span<const std::uint8_t> bytes, char32_t& codePoint);

// The bytes a UTF-8 character begun by this byte takes (1 for a byte that
// begins none).
std::size_t Utf8ExpectedLength(std::uint8_t lead);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);

// Why the UTF-8 bytes at the start of `at` are no character: "the byte ff
// is not UTF-8", "a UTF-8 character is cut short (bytes e6 b5)", or, when
// textEnds and the bytes run to the end, "the text ends inside a UTF-8
// character (bytes e6 b5)".
std::string Utf8Problem(std::span<const std::uint8_t> at, bool textEnds);

// "U+00E5", and when showCharacter the character itself: "U+00E5 'å'".
std::string CodePointName(char32_t codePoint, bool showCharacter);

enum class ByteOrder { kLittleEndian, kBigEndian };

// UTF-16 to UTF-8, piece by piece: a character cut by the end of a piece
// (an odd byte, a high surrogate) is finished with the next.
class Utf16Decoder {
 public:
  explicit Utf16Decoder(ByteOrder order) : order_(order) {}

  // Decodes in into out, which must have room for in.size() / 2 * 3 + 4
  // bytes; last: in ends the text. The bytes written, or nothing once the
  // text is no UTF-16 (an unpaired surrogate, an odd last byte): Problem()
  // says what, Unit() which 16-bit unit (from 0) it is.
  std::optional<std::size_t> Decode(std::span<const std::uint8_t> in, bool last,
                                    std::span<std::uint8_t> out);
  const std::string& Problem() const { return problem_; }
  std::uint64_t Unit() const { return unit_; }

 private:
  ByteOrder order_;
  std::optional<std::uint8_t> oddByte_;  // the first byte of a unit cut by a piece's end
  std::optional<char16_t> high_;         // a high surrogate waiting for its low one
  std::uint64_t unit_ = 0;               // units decoded so far
  std::string problem_;
};

}  // namespace retaillink::prepare
