// The device's texts are code page 936 bytes. For people the tool decodes
// them into the terminal's character set (or into Unicode for JSON),
// through the C library's iconv; the host's UTF-8 texts become code page
// 936 by the text preparation's own table (prepare/code_page_936), as for
// every host.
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

// Whether the terminal's character set is UTF-8, so that a character can
// be shown as it is in a message.
bool TerminalShowsUtf8();

// Where a text given on the command line cannot be encoded: its column
// (characters, from 1) and what is wrong there.
struct TextProblem {
  std::uint64_t column = 1;
  std::string what;
};

// A UTF-8 text (an argument) in code page 936, or where it cannot be.
struct EncodedText {
  std::string bytes;
  std::optional<TextProblem> problem;
};
EncodedText EncodeForDevice(std::string_view utf8);

}  // namespace retaillink::tool
