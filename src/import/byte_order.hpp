// Big-endian stores: every multi-byte integer of a device file is big-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace retaillink::import {

inline void StoreBigEndian16(std::span<std::uint8_t, 2> at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

inline void StoreBigEndian32(std::span<std::uint8_t, 4> at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// Signed values (amounts in hundredths) are stored in two's complement.
inline void StoreBigEndian32(std::span<std::uint8_t, 4> at, std::int32_t value) {
  StoreBigEndian32(at, static_cast<std::uint32_t>(value));
}

inline std::uint32_t LoadBigEndian32(std::span<const std::uint8_t, 4> at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
         std::uint32_t{at[3]};
}

// Texts are handled as bytes: a column's text reaches the device unchanged.
inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace retaillink::import
