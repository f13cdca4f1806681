// Device texts (code page 936 bytes) shown in words: as UTF-8, with every
// byte that does not decode, and every control byte, as \xNN and a
// backslash doubled, so what the device would get is seen exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace retaillink::prepare {

std::string ShownDeviceText(std::span<const std::uint8_t> bytes);

// A UTF-8 text (an argument) in code page 936, or the character (from 1)
// where it cannot be, and why.
struct EncodedText {
  std::string bytes;
  std::optional<std::uint64_t> column;
  std::string problem;
};
EncodedText EncodeUtf8ForDevice(std::string_view utf8, bool showCharacters);

}  // namespace retaillink::prepare
