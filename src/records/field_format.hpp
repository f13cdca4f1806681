// The building blocks the decoders share: reading a record within its span,
// building a host text and handing it over within the caller's span, and
// the field forms (values in 12 characters, BCD dates, decimal numbers).
// None depends on the process locale or touches the heap.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/byte_blocks.hpp"
#include "records/field_forms.hpp"

namespace retaillink::records {

// A text is copied into a 64-byte work area that keeps a terminating zero,
// so at most 63 of its bytes are ever used.
inline constexpr std::size_t kWorkAreaText = 63;
static_assert(kWorkAreaText < blocks::kBlockBytes);

using forms::kValueWidth;

// Printable ASCII: blank to tilde.
constexpr bool IsPrintable(std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// How far a record reaches as its lengths tell: the decoders read it in
// whole blocks, but only within the bytes the record itself says it holds
// (its header and each text as far as the text can be used), since the
// caller's buffer may end right there. Texts lie back to back from `at`,
// each as long as its length.
class RecordReach {
 public:
  explicit RecordReach(std::size_t at) : at_(at), end_(at) {}

  // A text of `length` bytes of which at most `used` are read.
  void Text(std::size_t length, std::size_t used) {
    // An absent text reaches nowhere; no branch on it.
    const std::size_t reached = at_ + std::min(length, used);
    end_ = std::max(end_, length != 0 ? reached : std::size_t{0});
    at_ += length;
  }
  // Bytes [from, to) are read too.
  void Bytes(std::size_t from, std::size_t to) {
    if (to > from) end_ = std::max(end_, to);
  }

  std::size_t end() const { return end_; }

 private:
  std::size_t at_;
  std::size_t end_;
};

// The first n bytes of a record (n at most 64), those beyond its span as 0:
// the header a decoder always reads, before it knows how far the record
// reaches. Neither copied nor moved, since it may point into itself.
class RecordStart {
 public:
  RecordStart(std::span<const std::uint8_t> record, std::size_t n) {
    if (record.size() >= n) {
      data_ = record.data();
    } else {
      blocks::Zero(local_.data());
      blocks::CopyFew(local_.data(), record.data(), record.size());
      data_ = local_.data();
    }
  }
  RecordStart(const RecordStart&) = delete;
  RecordStart& operator=(const RecordStart&) = delete;

  const std::uint8_t* data() const { return data_; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }

 private:
  std::array<std::uint8_t, blocks::kBlockBytes> local_;
  const std::uint8_t* data_;
};

// 64 record bytes as a decoder reads them, from a RecordView.
class RecordBlock {
 public:
  explicit RecordBlock(const std::uint8_t* bytes) : data_(bytes) {}

  const std::uint8_t* data() const { return data_; }
  std::uint8_t operator[](std::size_t k) const { return data_[k]; }

 private:
  const std::uint8_t* data_;
};

// A record as the decoders see it: the bytes up to its reach (and within
// its span) as they are, every byte after them 0, any 64 of them readable
// as a block. A block that lies within those bytes is read straight from
// the record; one that reaches past them comes from a copy of the last 64
// bytes followed by 64 zeros, made once. Neither copied nor moved, since
// its blocks may point into it.
class RecordView {
 public:
  RecordView(std::span<const std::uint8_t> record, std::size_t reach)
      : bytes_(record.data()), usable_(std::min(record.size(), reach)) {
    blocks::Zero(tail_.data() + blocks::kBlockBytes);
    if (usable_ >= blocks::kBlockBytes) {
      tailStart_ = usable_ - blocks::kBlockBytes;
      blocks::Copy(tail_.data(), bytes_ + tailStart_);
    } else {
      tailStart_ = 0;
      blocks::Zero(tail_.data());
      blocks::CopyFew(tail_.data(), bytes_, usable_);
    }
  }
  RecordView(const RecordView&) = delete;
  RecordView& operator=(const RecordView&) = delete;

  // The 64 bytes from record byte i on, of which the first `used` (32 or
  // 64 as the part is at most 32 bytes or longer) are read.
  RecordBlock Block(std::size_t i, std::size_t used = blocks::kBlockBytes) const {
    const std::size_t read = used <= 32 ? 32 : blocks::kBlockBytes;
    if (i + read <= usable_) return RecordBlock(bytes_ + i);
    // From i >= tailStart_ on, the copy holds the bytes and the zeros.
    return RecordBlock(tail_.data() + (i < usable_ ? i - tailStart_ : blocks::kBlockBytes));
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t usable_;
  std::size_t tailStart_;
  std::array<std::uint8_t, 2 * blocks::kBlockBytes> tail_;
};

// A host text as a decoder builds it, in a buffer of the decoder's own: each
// part is written as a whole block and the text then grows by the part's
// length, so a part costs the same few word stores whatever its length.
// Handed over at the end, cut to the caller's span. The buffer is a separate
// object, so that the byte stores into it cannot change the text's size in
// the compiler's view and the size stays in a register.
//
// Every field ends with a separator, and the separator keeps the text
// within the capacity. Before it a field adds at most 63 bytes (a text, or
// the parts of a 525 area text) and a part writes at most a block past the
// text's end, so two blocks beyond the capacity hold whatever a field
// writes: no store leaves the buffer, whatever the record says.
class HostText {
 public:
  // The longest text any decoder writes.
  static constexpr std::size_t kCapacity = 581;
  using Buffer = std::array<std::uint8_t, kCapacity + 2 * blocks::kBlockBytes>;

  explicit HostText(Buffer& buffer) : bytes_(buffer.data()) {}

  std::size_t size() const { return size_; }

  void Byte(std::uint8_t b) {
    bytes_[size_] = b;
    Grow(1);
  }
  void Separator() {
    bytes_[size_] = 0x01;
    size_ = std::min(size_ + 1, kCapacity);
  }

  // The first n bytes of a block (at most 32 read when n is).
  void Bytes(const RecordBlock& block, std::size_t n) {
    if (n <= 32) {
      blocks::CopyText<32>(End(), block.data());
    } else {
      blocks::CopyText<64>(End(), block.data());
    }
    Grow(n);
  }
  // The first n of the 32 bytes at p (n at most 32).
  void Bytes32(const std::uint8_t* p, std::size_t n) {
    blocks::CopySmall<32>(End(), p);
    Grow(n);
  }
  // The text of at most n bytes (below 64) at the block's start, up to its
  // first zero byte, as a zeroed work area holds it. A text of at most 32
  // bytes takes half the block.
  void Text(const RecordBlock& block, std::size_t n) {
    const blocks::Mask zeros = n <= 32 ? blocks::CopyText<32>(End(), block.data())
                                       : blocks::CopyText<64>(End(), block.data());
    Grow(blocks::FirstBelow(zeros, n));
  }
  // The same with every `from` written as `to` (neither of them zero).
  void TextReplacing(const RecordBlock& block, std::size_t n, std::uint8_t from, std::uint8_t to) {
    const blocks::Mask zeros = n <= 32
                                   ? blocks::CopyTextReplacing<32>(End(), block.data(), from, to)
                                   : blocks::CopyTextReplacing<64>(End(), block.data(), from, to);
    Grow(blocks::FirstBelow(zeros, n));
  }

  // The first n bytes of a block (below 64; at most 32 read when n is),
  // every `from` written as `to`.
  void Replaced(const RecordBlock& block, std::size_t n, std::uint8_t from, std::uint8_t to) {
    if (n <= 32) {
      blocks::CopyTextReplacing<32>(End(), block.data(), from, to);
    } else {
      blocks::CopyTextReplacing<64>(End(), block.data(), from, to);
    }
    Grow(n);
  }

  // "%d" of a non-negative number.
  void Decimal(std::uint32_t value) {
    if (value < 10) {
      Byte(static_cast<std::uint8_t>('0' + value));
    } else if (value < 100) {
      forms::PutPair(End(), value);
      Grow(2);
    } else {
      const std::size_t digits = forms::DecimalDigits(value);
      if (digits <= 8) {
        // The eight digits without their leading zeros, as one word.
        blocks::words::Store(End(), forms::EightDigits(value) >> (8 * (8 - digits)));
      } else {
        forms::PutDecimal(End() + digits, value);
      }
      Grow(digits);
    }
  }
  // "%12.2f" of count / 100.0, formed from the integer: the double nearest
  // to a 32-bit count of hundredths always rounds back to that count.
  void Hundredths(std::int32_t count) {
    forms::PutFixed2(End(), forms::Magnitude(count), count < 0);
    Grow(kValueWidth);
  }
  // "%12.2f" of count / 1000.0, multiplied by -1.0 when `negate`, formed
  // from the integer exactly as printf rounds that double (ties to even).
  // Its sign as printf shows it: -0.00 for a negated zero, too.
  void Thousandths(std::int32_t count, bool negate) {
    forms::PutFixed2(End(), forms::RoundedThousandths(count, negate), (count < 0) != negate);
    Grow(kValueWidth);
  }
  // "20%02x-%02x-%02x %02x:%02x:%02x" over six BCD bytes (year within the
  // century, month, day, hour, minute, second).
  void Date(const std::uint8_t* bcd) {
    forms::PutDate(End(), bcd);
    Grow(forms::kDateWidth);
  }

  // Copies the text to the caller's span, cut at its end; returns the
  // number of bytes copied. Nothing after them is touched.
  std::size_t CopyTo(std::span<std::uint8_t> out) const {
    const std::size_t n = std::min(size_, out.size());
    std::uint8_t* const to = out.data();
    const std::uint8_t* const from = bytes_;
    std::size_t i = 0;
    for (; i + blocks::kBlockBytes <= n; i += blocks::kBlockBytes) blocks::Copy(to + i, from + i);
    for (; i + 16 <= n; i += 16) blocks::CopySmall<16>(to + i, from + i);
    if (i == n) return n;
    // The rest: one copy that ends at n, over bytes already copied.
    if (n >= 16) {
      blocks::CopySmall<16>(to + n - 16, from + n - 16);
    } else {
      for (; i < n; ++i) to[i] = from[i];
    }
    return n;
  }

 private:
  std::uint8_t* End() const { return bytes_ + size_; }
  void Grow(std::size_t n) { size_ += n; }

  std::uint8_t* bytes_;
  std::size_t size_ = 0;
};

// Appends to a caller's buffer exactly the bytes given, never past the end
// of its span.
class BufferWriter {
 public:
  explicit BufferWriter(std::span<std::uint8_t> out)
      : begin_(out.data()), at_(out.data()), end_(out.data() + out.size()) {}

  std::size_t size() const { return static_cast<std::size_t>(at_ - begin_); }

  void Byte(std::uint8_t b) {
    if (at_ != end_) *at_++ = b;
  }
  void Bytes(const std::uint8_t* bytes, std::size_t n) {
    std::uint8_t* const at = at_;
    n = std::min(n, static_cast<std::size_t>(end_ - at));
    // Short runs, the usual answer texts, as two copies that overlap.
    if (n >= 16) {
      std::memcpy(at, bytes, n);
    } else if (n >= 8) {
      blocks::CopySmall<8>(at, bytes);
      blocks::CopySmall<8>(at + n - 8, bytes + n - 8);
    } else if (n >= 4) {
      blocks::CopySmall<4>(at, bytes);
      blocks::CopySmall<4>(at + n - 4, bytes + n - 4);
    } else {
      for (std::size_t k = 0; k < n; ++k) at[k] = bytes[k];
    }
    at_ = at + n;
  }
  // N bytes known at compile time.
  template <std::size_t N>
  void Bytes(const std::array<std::uint8_t, N>& bytes) {
    std::uint8_t* const at = at_;
    if (static_cast<std::size_t>(end_ - at) >= N) {
      std::memcpy(at, bytes.data(), N);
      at_ = at + N;
    } else {
      for (std::size_t k = 0; at_ != end_; ++k) *at_++ = bytes[k];
    }
  }

 private:
  std::uint8_t* begin_;
  std::uint8_t* at_;
  std::uint8_t* end_;
};

// The "%12.2f" form on its own, locale-independent: the number of
// characters written to out. That is 12 for every value a record carries
// (at most 11 characters and a sign); a wider value is not cut, as printf
// does not cut it, and one that would need more than 32 characters gives 0.
std::size_t FormatValue(double value, std::span<char, 32> out);
// The same form of count / 100.0, from the integer alone: 12 characters.
std::size_t FormatHundredths(std::int32_t count, std::span<char, 32> out);
// The same form of count / 1000.0, multiplied by -1.0 when `negate`, from
// the integer and the bits of that double: 12 characters.
std::size_t FormatThousandths(std::int32_t count, bool negate, std::span<char, 32> out);

}  // namespace retaillink::records
