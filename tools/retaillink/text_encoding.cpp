#include "text_encoding.hpp"

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

#include "prepare/device_text.hpp"

namespace retaillink::tool {
namespace {

// Writes a byte as four characters, 0x09 as \x09.
void AppendEscaped(std::string& out, std::uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", b);
  out += buf;
}

// Only A to Z are lowered, by hand, so the comparison does not depend on the locale. Both
// spellings occur as codeset names, with and without the hyphen.
bool IsUtf8Codeset(const std::string& codeset) {
  std::string lower;
  for (char c : codeset) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "utf-8" || lower == "utf8";
}

// One converter, opened on first use, serves all walks; whoever stops it in the middle of a
// character must reset it before the next use.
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

Iconv::Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}

Iconv::~Iconv() {
  if (Opened()) ::iconv_close(cd_);
}

bool Iconv::Opened() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

// Moves in and out forward by what was consumed and written, also when it stops on an error, so
// callers can tell where it stopped. Returns 0 or iconv's errno: EINVAL for input that ends inside
// a character, EILSEQ for input it cannot convert, E2BIG for a full output.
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

// A call without buffers puts the converter back into its initial state, so an error does not
// affect the next text.
void Iconv::Reset() { ::iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

const std::string& TerminalCodeset() {
  static const std::string codeset = [] {
    // Until this call a C program runs in the "C" locale whatever the environment says, and
    // nl_langinfo would report that locale's codeset. Only the character type category is set, so
    // number formats stay as they are.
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

// Unlike TerminalText it leaves ASCII bytes as they are, control characters and backslashes
// included; quoting them is up to the caller.
std::string UnicodeText(std::string_view deviceText) {
  std::string out;
  WalkDeviceText(
      deviceText, [&](std::uint8_t b) { out += static_cast<char>(b); },
      [&](std::string_view character, std::string_view) { out += character; },
      [&](std::uint8_t b) { AppendEscaped(out, b); });
  return out;
}

bool TerminalShowsUtf8() { return IsUtf8Codeset(TerminalCodeset()); }

EncodedText EncodeForDevice(std::string_view utf8) {
  const prepare::EncodedText encoded = prepare::EncodeUtf8ForDevice(utf8, TerminalShowsUtf8());
  if (encoded.column) return {{}, TextProblem{*encoded.column, encoded.problem}};
  return {encoded.bytes, std::nullopt};
}

}  // namespace retaillink::tool
