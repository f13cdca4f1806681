// The device's texts are code page 936 bytes (GBK with the euro sign at
// 0x80): ASCII as one byte, every other character as a lead byte 0x81 to
// 0xFE and a trail byte 0x40 to 0xFE (not 0x7F). The table is the one the
// C library's iconv uses for CP936; Windows' own code page 936 gives the
// same bytes for every character but those of the private use area, which
// it maps to the code's user-defined areas and which have no form here, so
// a text converts to the same bytes on every platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace retaillink::prepare {

inline constexpr bool IsLeadByte(std::uint8_t b) { return b >= 0x81 && b <= 0xFE; }
inline constexpr bool IsTrailByte(std::uint8_t b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// The bytes of a code point in code page 936, in out: 1 or 2, or 0 when it
// has no form there.
std::size_t EncodeCodePage936(char32_t codePoint, std::array<std::uint8_t, 2>& out);

// The character at the start of bytes: its length (1 or 2) and its code
// point, or 0 when the bytes begin no character of code page 936 (a byte
// 0x81 or above that is no character alone, with no trail byte after it
// that makes one).
std::size_t DecodeCodePage936(std::span<const std::uint8_t> bytes, char32_t& codePoint);

// The length of the character at the start of bytes as the device reads
// them: a lead byte and the trail byte after it are one character, any
// other byte is one alone.
inline std::size_t DeviceCharacterLength(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && IsLeadByte(bytes[0]) && IsTrailByte(bytes[1]) ? 2 : 1;
}

// How many of the first `limit` bytes of a device text can be kept without
// splitting a two-byte character: `limit`, or one less when a character
// begins at its last byte.
std::size_t CutBeforeCharacter(std::span<const std::uint8_t> text, std::size_t limit);

}  // namespace retaillink::prepare
