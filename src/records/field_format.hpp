// The building blocks the decoders share: reading a record within its span,
// writing a host text within its span, and the field forms (values in 12
// characters, BCD dates, decimal numbers). None depends on the process
// locale or touches the heap.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/byte_runs.hpp"

namespace retaillink::records {

// A text is copied into a 64-byte work area that keeps a terminating zero,
// so at most 63 of its bytes are ever used.
inline constexpr std::size_t kWorkAreaText = 63;

// Width of a "%12.2f" field.
inline constexpr std::size_t kValueWidth = 12;

// Printable ASCII: blank to tilde.
constexpr bool IsPrintable(std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// A record as the decoders see it: bytes beyond the span read as 0.
class RecordBytes {
 public:
  explicit RecordBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }

  std::uint8_t At(std::size_t i) const { return i < bytes_.size() ? bytes_[i] : 0; }

  std::uint16_t U16(std::size_t i) const {
    return static_cast<std::uint16_t>(At(i) << 8 | At(i + 1));
  }

  std::int32_t I32(std::size_t i) const {
    const std::uint32_t u = std::uint32_t{At(i)} << 24 | std::uint32_t{At(i + 1)} << 16 |
                            std::uint32_t{At(i + 2)} << 8 | std::uint32_t{At(i + 3)};
    return static_cast<std::int32_t>(u);
  }

  // The bytes from i to i + n that lie within the record.
  std::span<const std::uint8_t> Window(std::size_t i, std::size_t n) const {
    if (i >= bytes_.size()) return {};
    return bytes_.subspan(i, std::min(n, bytes_.size() - i));
  }

  // The text of at most n bytes at i, measured up to its first zero byte, as
  // a zeroed work area holds it. Bytes after that zero are not read.
  std::span<const std::uint8_t> Text(std::size_t i, std::size_t n) const {
    const auto window = Window(i, n);
    return window.first(runs::FindZero(window.data(), window.size()));
  }

  // A text taken into a 64-byte work area: at most 63 bytes.
  std::span<const std::uint8_t> WorkAreaText(std::size_t i, std::size_t n) const {
    return Text(i, std::min(n, kWorkAreaText));
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Appends to a host text, never past the end of its span. Each call checks
// the room left once; the bytes go in with word copies.
class TextWriter {
 public:
  explicit TextWriter(std::span<std::uint8_t> out)
      : begin_(out.data()), at_(out.data()), end_(out.data() + out.size()) {}

  std::size_t size() const { return static_cast<std::size_t>(at_ - begin_); }

  void Byte(std::uint8_t b) {
    if (at_ != end_) *at_++ = b;
  }
  void Separator() { Byte(0x01); }

  void Bytes(std::span<const std::uint8_t> bytes) { Bytes(bytes.data(), bytes.size()); }
  void Bytes(const std::uint8_t* bytes, std::size_t n) {
    std::uint8_t* const at = at_;
    n = Room(at, n);
    runs::Copy(at, bytes, n);
    at_ = at + n;
  }
  // The bytes with every `from` written as `to`.
  void Replaced(std::span<const std::uint8_t> bytes, std::uint8_t from, std::uint8_t to) {
    std::uint8_t* const at = at_;
    const std::size_t n = Room(at, bytes.size());
    runs::CopyReplacing(at, bytes.data(), n, from, to);
    at_ = at + n;
  }
  void Chars(std::span<const char> chars) {
    // Host texts are bytes: a char is written as the byte it holds.
    Bytes(reinterpret_cast<const std::uint8_t*>(chars.data()), chars.size());
  }

  // "%d" of a non-negative number.
  void Decimal(std::uint32_t value);
  // "%12.2f" of count / 100.0, formed from the integer: the double nearest
  // to a 32-bit count of hundredths always rounds back to that count.
  void Hundredths(std::int32_t count);
  // "%12.2f" of count / 1000.0, multiplied by -1.0 when `negate`, formed
  // from the integer exactly as printf rounds that double (ties to even).
  void Thousandths(std::int32_t count, bool negate);
  // "20%02x-%02x-%02x %02x:%02x:%02x" over six BCD bytes (year within the
  // century, month, day, hour, minute, second): 19 characters; a byte that
  // is not BCD shows as its two lower-case hexadecimal digits.
  void Date(const RecordBytes& record, std::size_t at);

 private:
  // How many of n bytes still fit after `at`.
  std::size_t Room(const std::uint8_t* at, std::size_t n) const {
    return std::min(n, static_cast<std::size_t>(end_ - at));
  }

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
