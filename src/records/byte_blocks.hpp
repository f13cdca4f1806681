// Blocks of 64 bytes as the decoders scan and copy them: masks with one bit
// per byte (set where a byte is zero, equals a given byte or is not
// printable), whole-block copies, and an exact copy of n bytes. On x86
// processors with SSE2 the masks come from vector compares; elsewhere (the
// 32-bit build among them, and any build with RETAILLINK_WORD_PATHS) from
// the same arithmetic on 64-bit words. Both give the same masks, bit k for
// byte k.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes/byte_words.hpp"

#if defined(__SSE2__) && !defined(RETAILLINK_WORD_PATHS)
#include <emmintrin.h>
#endif

namespace retaillink::records::blocks {

inline constexpr std::size_t kBlockBytes = 64;
using Mask = std::uint64_t;

// The first set bit of mask below n, else n (n at most 63).
inline std::size_t FirstBelow(Mask mask, std::size_t n) {
  return static_cast<std::size_t>(std::countr_zero(mask | Mask{1} << n));
}

// Bit k set for the bytes k from `from` on.
inline Mask From(std::size_t from) { return ~Mask{0} << from; }

namespace words {

// The tricks of eight bytes in a word (bytes/byte_words.hpp).
using bytes::Gather;
using bytes::NonPrintableBytes;
using bytes::Splat;
using bytes::Word;
using bytes::ZeroBytes;
inline Word Load(const std::uint8_t* p) { return bytes::LoadWord(p); }
inline void Store(std::uint8_t* p, Word w) { bytes::StoreWord(p, w); }

template <std::size_t Bytes, typename Marks>
Mask BlockMask(const std::uint8_t* p, Marks marks) {
  Mask mask = 0;
  for (std::size_t k = 0; k < Bytes / 8; ++k) {
    mask |= Mask{Gather(marks(Load(p + 8 * k)))} << (8 * k);
  }
  return mask;
}

template <std::size_t Bytes>
Mask ZeroMask(const std::uint8_t* p) {
  return BlockMask<Bytes>(p, ZeroBytes);
}
template <std::size_t Bytes>
Mask EqualMask(const std::uint8_t* p, std::uint8_t b) {
  return BlockMask<Bytes>(p, [pattern = Splat(b)](Word w) { return ZeroBytes(w ^ pattern); });
}
template <std::size_t Bytes>
Mask NonPrintableMask(const std::uint8_t* p) {
  return BlockMask<Bytes>(p, NonPrintableBytes);
}

template <std::size_t Bytes>
std::array<Mask, 2> ZeroAndEqualMasks(const std::uint8_t* p, std::uint8_t b) {
  return {ZeroMask<Bytes>(p), EqualMask<Bytes>(p, b)};
}

template <std::size_t Bytes>
Mask CopyText(std::uint8_t* dst, const std::uint8_t* src) {
  Mask zeros = 0;
  for (std::size_t k = 0; k < Bytes; k += 8) {
    const Word w = Load(src + k);
    Store(dst + k, w);
    zeros |= Mask{Gather(ZeroBytes(w))} << k;
  }
  return zeros;
}

template <std::size_t Bytes>
Mask CopyTextReplacing(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t from,
                       std::uint8_t to) {
  const Word pattern = Splat(from);
  const Word flip = Splat(static_cast<std::uint8_t>(from ^ to));
  Mask zeros = 0;
  for (std::size_t k = 0; k < Bytes; k += 8) {
    const Word w = Load(src + k);
    // Every byte equal to `from` becomes 0xFF, every other 0x00.
    const Word equal = (ZeroBytes(w ^ pattern) >> 7) * 0xFF;
    Store(dst + k, w ^ (equal & flip));
    zeros |= Mask{Gather(ZeroBytes(w))} << k;
  }
  return zeros;
}

}  // namespace words

#if defined(__SSE2__) && !defined(RETAILLINK_WORD_PATHS)
namespace vectors {

// The marks of 16 bytes as 16 bits.
template <typename Marks>
Mask QuarterMask(const std::uint8_t* p, Marks marks) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<std::uint16_t>(_mm_movemask_epi8(marks(v)));
}

template <std::size_t Bytes, typename Marks>
Mask BlockMask(const std::uint8_t* p, Marks marks) {
  const Mask half = QuarterMask(p, marks) | QuarterMask(p + 16, marks) << 16;
  if constexpr (Bytes == 32) {
    return half;
  } else {
    static_assert(Bytes == 64);
    return half | QuarterMask(p + 32, marks) << 32 | QuarterMask(p + 48, marks) << 48;
  }
}

template <std::size_t Bytes>
Mask EqualMask(const std::uint8_t* p, std::uint8_t b) {
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(b));
  return BlockMask<Bytes>(p, [pattern](__m128i v) { return _mm_cmpeq_epi8(v, pattern); });
}
template <std::size_t Bytes>
Mask ZeroMask(const std::uint8_t* p) {
  return EqualMask<Bytes>(p, 0);
}
template <std::size_t Bytes>
Mask NonPrintableMask(const std::uint8_t* p) {
  // Signed compares: bytes from 0x80 on are negative, so not above 0x1F.
  const __m128i belowBlank = _mm_set1_epi8(0x1F);
  const __m128i erase = _mm_set1_epi8(0x7F);
  const Mask printable = BlockMask<Bytes>(p, [&](__m128i v) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, belowBlank), _mm_cmplt_epi8(v, erase));
  });
  return ~printable & (~Mask{0} >> (64 - Bytes));
}

// Both masks from one load of each piece.
template <std::size_t Bytes>
std::array<Mask, 2> ZeroAndEqualMasks(const std::uint8_t* p, std::uint8_t b) {
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(b));
  const auto bits = [](__m128i marked) {
    return Mask{static_cast<std::uint16_t>(_mm_movemask_epi8(marked))};
  };
  std::array<Mask, 2> masks{};
  for (std::size_t k = 0; k < Bytes; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    masks[0] |= bits(_mm_cmpeq_epi8(v, _mm_setzero_si128())) << k;
    masks[1] |= bits(_mm_cmpeq_epi8(v, pattern)) << k;
  }
  return masks;
}

// Stores the 16 bytes at src to dst as `change` gives them; returns the
// zero bytes of the source as 16 bits.
template <typename Change>
Mask CopyQuarter(std::uint8_t* dst, const std::uint8_t* src, Change change) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), change(v));
  return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

template <std::size_t Bytes, typename Change>
Mask CopyBlock(std::uint8_t* dst, const std::uint8_t* src, Change change) {
  const Mask half = CopyQuarter(dst, src, change) | CopyQuarter(dst + 16, src + 16, change) << 16;
  if constexpr (Bytes == 32) {
    return half;
  } else {
    static_assert(Bytes == 64);
    return half | CopyQuarter(dst + 32, src + 32, change) << 32 |
           CopyQuarter(dst + 48, src + 48, change) << 48;
  }
}

template <std::size_t Bytes>
Mask CopyText(std::uint8_t* dst, const std::uint8_t* src) {
  return CopyBlock<Bytes>(dst, src, [](__m128i v) { return v; });
}

template <std::size_t Bytes>
Mask CopyTextReplacing(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t from,
                       std::uint8_t to) {
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(from));
  const __m128i flip = _mm_set1_epi8(static_cast<char>(from ^ to));
  return CopyBlock<Bytes>(dst, src, [&](__m128i v) {
    return _mm_xor_si128(v, _mm_and_si128(_mm_cmpeq_epi8(v, pattern), flip));
  });
}

}  // namespace vectors
namespace fastest = vectors;
#else
namespace fastest = words;
#endif

// Bit k set where byte k of the Bytes (32 or 64) bytes at p is zero.
template <std::size_t Bytes = kBlockBytes>
Mask ZeroMask(const std::uint8_t* p) {
  return fastest::ZeroMask<Bytes>(p);
}
// Bit k set where byte k equals b.
template <std::size_t Bytes = kBlockBytes>
Mask EqualMask(const std::uint8_t* p, std::uint8_t b) {
  return fastest::EqualMask<Bytes>(p, b);
}
// Bit k set where byte k is not printable ASCII (0x20 to 0x7E).
template <std::size_t Bytes = kBlockBytes>
Mask NonPrintableMask(const std::uint8_t* p) {
  return fastest::NonPrintableMask<Bytes>(p);
}
// The zero mask and the mask of b, together.
template <std::size_t Bytes = kBlockBytes>
std::array<Mask, 2> ZeroAndEqualMasks(const std::uint8_t* p, std::uint8_t b) {
  return fastest::ZeroAndEqualMasks<Bytes>(p, b);
}

// Copies the N bytes at src to another buffer.
template <std::size_t N>
inline void CopySmall(std::uint8_t* dst, const std::uint8_t* src) {
  std::memcpy(dst, src, N);
}

// Copies exactly n bytes (fewer than 64) to another buffer, as two copies
// that overlap; reads nothing beyond src + n.
inline void CopyFew(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  if (n >= 32) {
    CopySmall<32>(dst, src);
    CopySmall<32>(dst + n - 32, src + n - 32);
  } else if (n >= 16) {
    CopySmall<16>(dst, src);
    CopySmall<16>(dst + n - 16, src + n - 16);
  } else if (n >= 8) {
    CopySmall<8>(dst, src);
    CopySmall<8>(dst + n - 8, src + n - 8);
  } else if (n >= 4) {
    CopySmall<4>(dst, src);
    CopySmall<4>(dst + n - 4, src + n - 4);
  } else {
    for (std::size_t k = 0; k < n; ++k) dst[k] = src[k];
  }
}

// Sets 64 bytes to zero, as whole-word stores.
inline void Zero(std::uint8_t* p) {
#if defined(__SSE2__) && !defined(RETAILLINK_WORD_PATHS)
  for (std::size_t k = 0; k < kBlockBytes; k += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), _mm_setzero_si128());
  }
#else
  for (std::size_t k = 0; k < kBlockBytes; k += 8) words::Store(p + k, 0);
#endif
}

// Copies the 64 bytes at src.
inline void Copy(std::uint8_t* dst, const std::uint8_t* src) { CopySmall<kBlockBytes>(dst, src); }

// Copies the first Bytes (32 or 64) of the 64 bytes at src to another
// buffer; returns the mask of their zero bytes.
template <std::size_t Bytes = kBlockBytes>
Mask CopyText(std::uint8_t* dst, const std::uint8_t* src) {
  return fastest::CopyText<Bytes>(dst, src);
}
// The same with every byte `from` written as `to`; the mask is that of the
// zero bytes at src.
template <std::size_t Bytes = kBlockBytes>
Mask CopyTextReplacing(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t from,
                       std::uint8_t to) {
  return fastest::CopyTextReplacing<Bytes>(dst, src, from, to);
}

}  // namespace retaillink::records::blocks
