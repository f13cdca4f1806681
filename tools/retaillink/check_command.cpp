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
        throw Failure{"not a hexadecimal byte string: " + w, kExitUsage};
      digits += c;
    }
  }
  if (digits.size() % 2) throw Failure{"an odd number of hexadecimal digits", kExitUsage};
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

void RegisterCheckCommand(CLI::App& app, Tool&) {
  auto words = std::make_shared<std::vector<std::string>>();
  auto* cmd = app.add_subcommand("check", "Classify a frame and check its sum (CheckData)");
  cmd->add_option("HEX", *words, "the frame's bytes in hex, e.g. FD FA 00 06 01 00 00 07")
      ->required();
  cmd->callback([words] {
    const std::vector<std::uint8_t> frame = ParseHexBytes(*words);
    const link::FrameKind kind = link::CheckData(frame);
    const int result = kind;
    std::printf("%d (0x%02X): %s\n", result, result, Words(kind).c_str());
  });
}

}  // namespace retaillink::tool
