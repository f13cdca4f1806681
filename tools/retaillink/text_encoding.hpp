// The device's texts are code page 936 bytes. For people the tool decodes
// them into the terminal's character set (or into Unicode for JSON), and
// with --encoding utf-8 it encodes the host's UTF-8 texts into code page
// 936. Every conversion goes through the C library's iconv.
#pragma once

#include <iconv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace retaillink::tool {

// The device's code page, by its iconv name.
inline constexpr const char* kDeviceCodePage = "CP936";

// An iconv conversion descriptor, closed with its owner.
class Iconv {
 public:
  // Check with Opened(): the C library may not convert between the two.
  Iconv(const char* to, const char* from);
  ~Iconv();
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts as much of in as it can into out, advancing both; errno as
  // iconv(3) sets it when it stops early (EILSEQ, EINVAL, E2BIG), 0 when
  // all of in was converted.
  int Convert(const std::uint8_t*& in, std::size_t& inLeft, std::uint8_t*& out,
              std::size_t& outLeft);
  // Back to the initial state, after an error.
  void Reset();
  bool Opened() const;

 private:
  iconv_t cd_;
};

// The character set of the terminal: the locale's (setlocale(LC_CTYPE, "")
// on first use, then nl_langinfo(CODESET)), "ANSI_X3.4-1968" in the C locale.
const std::string& TerminalCodeset();

// A device text as the terminal shows it: printable ASCII as it is, a
// backslash doubled, tabs and other control bytes as \xNN, characters of
// code page 936 in the terminal's character set. Bytes that do not decode,
// and characters the terminal's character set has no form for, are shown
// as \xNN of their bytes.
std::string TerminalText(std::string_view deviceText);
// A device text as UTF-8, for JSON: bytes that do not decode as the four
// characters \xNN.
std::string UnicodeText(std::string_view deviceText);

// The carriage returns among bytes (each ends a line the device's import
// reads), eight bytes at a time.
std::uint64_t CountCarriageReturns(std::span<const std::uint8_t> bytes);

// The length of the well-formed UTF-8 character at the start of bytes (its
// value in value), or 0 when the bytes begin none: a lone continuation
// byte, an overlong form, a surrogate, a value beyond U+10FFFF, a character
// cut short.
std::size_t Utf8Length(std::span<const std::uint8_t> bytes, char32_t& value);

// Where a host text cannot be encoded: its line and column (characters,
// from 1) and what is wrong there.
struct TextProblem {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::string what;
};

// Why UTF-8 text cannot be encoded where iconv stopped (at): "the
// character U+00E9 'é' has no form in code page 936", "the byte ff is not
// UTF-8", or, when textEnds, "the text ends inside a UTF-8 character".
std::string Utf8Problem(std::span<const std::uint8_t> at, bool textEnds);

// A UTF-8 text (an argument) in code page 936, or where it cannot be.
struct EncodedText {
  std::string bytes;
  std::optional<TextProblem> problem;
};
EncodedText EncodeForDevice(std::string_view utf8);

// Encodes a UTF-8 stream into code page 936 piece by piece, in fixed
// buffers: a character cut by the end of one piece is finished with the
// next. It counts lines and characters as the device's import reads the
// result (a carriage return ends a line; a line feed right after it belongs
// to that line end), so that a problem names where it is.
class DeviceTextEncoder {
 public:
  DeviceTextEncoder();

  // Encodes in into out, which must have room for in.size() + 4 bytes
  // (code page 936 is never longer than UTF-8); last: in ends the text.
  // The bytes written, or nothing once a problem is found (Problem()).
  std::optional<std::size_t> Encode(std::span<const std::uint8_t> in, bool last,
                                    std::span<std::uint8_t> out);
  const TextProblem& Problem() const { return problem_; }

 private:
  // Counts the lines and characters of bytes that were encoded.
  void Count(std::span<const std::uint8_t> bytes);
  bool Fail(std::span<const std::uint8_t> at, bool textEnds);

  Iconv iconv_;
  std::array<std::uint8_t, 4> carry_{};  // the start of a character cut by a piece's end
  std::size_t carried_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 0;  // characters of the line so far
  bool afterCarriageReturn_ = false;
  TextProblem problem_;
};

}  // namespace retaillink::tool
