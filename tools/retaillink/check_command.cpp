// check HEX...: classifies a received frame as the library does.
#include <cctype>
#include <cstdio>

#include "commands.hpp"

namespace retaillink::tool {

std::vector<std::uint8_t> ParseHexBytes(const std::vector<std::string>& words) {
  std::string digits;
  for (const std::string& w : words) {
    for (char c : w) {
      if (c == ' ' || c == ':' || c == ',') continue;
      if (!std::isxdigit(static_cast<unsigned char>(c)))
        throw Failure{"not a hexadecimal byte string: " + w, 2};
      digits += c;
    }
  }
  if (digits.size() % 2) throw Failure{"an odd number of hexadecimal digits", 2};
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string CheckDataMeaning(int result) {
  char kind[8];
  switch (result) {
    case 245: return "not a recognised frame (or fewer than 3 bytes)";
    case 131: return "03 frame";
    case 19: return "93 frame";
    case 255: return "control frame FD FC FF: the open code";
    case 0: return "control frame FD FC 00: the close code";
    case 1: case 2: case 3: case 4:
      return "control frame FD FC 0" + std::to_string(result);
    case 254: return "data frame with a wrong sum";
    default:
      if ((result >= 0x41 && result <= 0x44) || (result >= 0x51 && result <= 0x54)) {
        std::snprintf(kind, sizeof kind, "0x%02X", result ^ 0x40);
        return std::string("data frame of kind ") + kind + " with a good sum";
      }
      return "unknown result";
  }
}

void RegisterCheckCommand(CLI::App& app, Tool&) {
  auto words = std::make_shared<std::vector<std::string>>();
  auto* cmd = app.add_subcommand("check", "Classify a frame and check its sum (CheckData)");
  cmd->add_option("HEX", *words, "the frame's bytes in hex, e.g. FD FA 00 06 01 00 00 07")
      ->required();
  cmd->callback([words] {
    const std::vector<std::uint8_t> frame = ParseHexBytes(*words);
    const int result = link::CheckData(frame);
    std::printf("%d (0x%02X): %s\n", result, result, CheckDataMeaning(result).c_str());
  });
}

}  // namespace retaillink::tool
