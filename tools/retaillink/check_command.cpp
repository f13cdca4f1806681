// check HEX...: classifies a received frame as the library does
// (rl_check_frame), and for a data frame shows the sum it should carry.
#include <cctype>
#include <cstdio>

#include "commands.hpp"
#include "retaillink_host.h"

namespace retaillink::tool {
namespace {

// Returns -1 for anything but a hex digit; ParseHexBytes relies on that to reject a token before
// any digits are combined.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSeparator(char c) { return c == ' ' || c == ':' || c == ',' || c == '\t'; }

bool IsDataFrame(int kind) { return RL_FRAME_IS_GOOD_DATA(kind) || kind == RL_FRAME_WRONG_SUM; }

// Only the low byte is printed, so a 16-bit sum takes two calls: Hex2(v >> 8) for the high byte,
// then Hex2(v).
std::string Hex2(unsigned v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

// A data frame's sum as the check makes it: bytes 2 to c - 1, modulo 65536.
struct SumInfo {
  std::size_t index = 0;     // c: where the sum's two bytes lie
  bool inside = false;       // c and c + 1 lie below the frame's length
  bool rangeInside = false;  // bytes 2 to c - 1 all lie below it
  unsigned expected = 0;     // when rangeInside
  unsigned found = 0;        // when inside
};

// Reads byte 3 without a length test, so the frame needs at least four bytes. For FD FA 00 06 01
// 00 00 07 the index is 6, bytes 2 to 5 add up to 7, and bytes 6 and 7 hold 00 07, so both sums
// agree.
SumInfo Sum(const std::vector<std::uint8_t>& frame) {
  SumInfo s;
  s.index = frame[3];
  s.inside = s.index + 1 < frame.size();
  // Weaker than inside: a frame cut to 6 bytes with index 6 can still be summed, though its own
  // sum is gone. An index of 2 or less gives an empty range and a sum of 0.
  s.rangeInside = s.index <= frame.size();
  if (s.rangeInside) {
    for (std::size_t i = 2; i < s.index; ++i) s.expected += frame[i];
    s.expected &= 0xFFFF;
  }
  // The sum is stored high byte first.
  if (s.inside) s.found = static_cast<unsigned>(frame[s.index]) << 8 | frame[s.index + 1];
  return s;
}

// When the sum's place lies beyond the frame there is nothing to compare, so the text names that
// place and adds the computed sum only if all its bytes are present.
std::string SumText(const SumInfo& s, std::size_t length) {
  const std::string at = "bytes " + std::to_string(s.index) + " and " + std::to_string(s.index + 1);
  const std::string range =
      s.index > 2 ? "bytes 2 to " + std::to_string(s.index - 1) : std::string("no bytes");
  if (!s.inside) {
    std::string text = "the sum belongs in " + at + " (byte 3 is " + std::to_string(s.index) +
                       "), beyond the frame's " + std::to_string(length) + " bytes";
    if (s.rangeInside)
      text += "; the sum of " + range + " is " + Hex2(s.expected >> 8) + " " + Hex2(s.expected);
    return text;
  }
  return "expected sum " + Hex2(s.expected >> 8) + " " + Hex2(s.expected) + " (the sum of " +
         range + ") in " + at + ", found " + Hex2(s.found >> 8) + " " + Hex2(s.found);
}

// Escapes quotes and backslashes only, so the text must hold no control characters.
std::string JsonEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> ParseHexBytes(const std::vector<std::string>& words) {
  std::string digits;
  for (const std::string& word : words) {
    std::size_t i = 0;
    while (i < word.size()) {
      if (IsSeparator(word[i])) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < word.size() && !IsSeparator(word[end])) ++end;
      std::string token = word.substr(i, end - i);
      i = end;
      // 0xF is one byte, 0x0F too; a prefixed token stands for whole bytes.
      const bool prefixed =
          token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
      if (prefixed) {
        token = token.substr(2);
        if (digits.size() % 2)
          throw Failure{"0x" + token + " begins in the middle of a byte", kExitUsage};
        if (token.size() % 2) token = "0" + token;
      }
      for (char c : token) {
        if (DigitValue(c) < 0) throw Failure{"not a hexadecimal byte string: " + word, kExitUsage};
      }
      digits += token;
    }
  }
  if (digits.size() % 2) throw Failure{"an odd number of hexadecimal digits", kExitUsage};
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(
        static_cast<std::uint8_t>(DigitValue(digits[i]) << 4 | DigitValue(digits[i + 1])));
  return bytes;
}

void RegisterCheckCommand(CLI::App& app, Tool&) {
  auto words = std::make_shared<std::vector<std::string>>();
  auto json = std::make_shared<bool>(false);
  auto* cmd = app.add_subcommand("check", "Classify a frame and check its sum (CheckData)");
  cmd->footer(std::string("check exits with 0 for a data frame with a good sum, 4 for a data frame "
                          "with a wrong sum or no recognised frame, 5 for a control, 03 or 93 "
                          "frame.\n\n") +
              kExitCodeHelp);
  cmd->add_option("HEX", *words,
                  "the frame's bytes in hex, e.g. FD FA 00 06 01 00 00 07 or 0xFD,0xFA,...")
      ->required();
  cmd->add_flag("--json", *json, "one JSON object with the result, its meaning and the sum");
  cmd->callback([words, json] {
    const std::vector<std::uint8_t> frame = ParseHexBytes(*words);
    int kind = 0;
    if (rl_check_frame(frame.data(), frame.size(), &kind) != RL_OK)
      throw Failure{std::string("the frame cannot be checked: ") + rl_error(nullptr)};
    const int result = kind;
    const std::string meaning = rl_frame_text(kind);
    const bool data = IsDataFrame(kind);
    const SumInfo sum = data ? Sum(frame) : SumInfo{};
    if (*json) {
      std::string hex;
      for (std::uint8_t b : frame) hex += Hex2(b);
      for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string line = "{\"frame\":\"" + hex + "\",\"result\":" + std::to_string(result) +
                         ",\"hex\":\"0x" + Hex2(static_cast<unsigned>(result)) +
                         "\",\"meaning\":\"" + JsonEscaped(meaning) +
                         "\",\"data_frame\":" + (data ? "true" : "false");
      if (data) {
        line += ",\"sum_ok\":" + std::string(kind != RL_FRAME_WRONG_SUM ? "true" : "false") +
                ",\"sum_index\":" + std::to_string(sum.index);
        char value[8];
        std::snprintf(value, sizeof value, "\"%04x\"", sum.expected);
        line += std::string(",\"expected_sum\":") + (sum.rangeInside ? value : "null");
        std::snprintf(value, sizeof value, "\"%04x\"", sum.found);
        line += std::string(",\"sum\":") + (sum.inside ? value : "null");
      }
      std::printf("%s}\n", line.c_str());
    } else {
      std::printf("%d (0x%02X): %s\n", result, result, meaning.c_str());
      if (kind == RL_FRAME_WRONG_SUM) std::printf("%s\n", SumText(sum, frame.size()).c_str());
    }
    std::fflush(stdout);
    // The result line says what the frame is; the exit code tells a script.
    if (kind == RL_FRAME_WRONG_SUM || kind == RL_FRAME_NOT_RECOGNISED)
      throw Failure{"", kExitBadData};
    if (!data) throw Failure{"", kExitOtherFrame};
  });
}

}  // namespace retaillink::tool
