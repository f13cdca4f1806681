// Big-endian integers in bytes: every multi-byte integer on the link, in a
// device file and in an answer is big-endian. A leaf: every layer may
// include it, and it includes nothing of ours.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace retaillink::bytes {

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

inline std::uint16_t LoadBigEndian16(std::span<const std::uint8_t, 2> at) {
  return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

inline std::uint32_t LoadBigEndian32(std::span<const std::uint8_t, 4> at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
         std::uint32_t{at[3]};
}

// The 64-bit forms are one load or store and a byte swap where the compiler
// has one.
inline std::uint64_t SwapToBigEndian64(std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) return v;
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(v);
#else
  std::uint64_t swapped = 0;
  for (std::size_t i = 0; i < 8; ++i) swapped = swapped << 8 | ((v >> (8 * i)) & 0xFF);
  return swapped;
#endif
}

inline void StoreBigEndian64(std::span<std::uint8_t, 8> at, std::uint64_t value) {
  value = SwapToBigEndian64(value);
  std::memcpy(at.data(), &value, 8);
}

inline std::uint64_t LoadBigEndian64(std::span<const std::uint8_t, 8> at) {
  std::uint64_t value;
  std::memcpy(&value, at.data(), 8);
  return SwapToBigEndian64(value);
}

}  // namespace retaillink::bytes
