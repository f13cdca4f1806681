#include "import/fixed_point.hpp"

#include <limits>

#include "import/text_reader.hpp"

namespace retaillink::import {
namespace {

// The integer reading of the converted digits, fed one byte at a time: the
// digits are never gathered in a buffer, so no length limit applies.
class IntegerReader {
 public:
  // false once the number has ended; later bytes change nothing.
  bool Feed(char b) {
    switch (state_) {
      case State::kSpace:
        if (IsSpace(b)) return true;
        state_ = State::kSign;
        if (b == '+' || b == '-') {
          negative_ = b == '-';
          return true;
        }
        [[fallthrough]];
      case State::kSign:
      case State::kDigits:
        if (b < '0' || b > '9') {
          state_ = State::kDone;
          return false;
        }
        state_ = State::kDigits;
        // Saturates: once beyond 2^31 the value cannot come back.
        if (magnitude_ <= kLimit)
          magnitude_ = magnitude_ * 10 + static_cast<std::uint64_t>(b - '0');
        return true;
      case State::kDone: return false;
    }
    return false;
  }

  std::int32_t Value() const {
    if (negative_) {
      if (magnitude_ >= kLimit) return std::numeric_limits<std::int32_t>::min();
      return -static_cast<std::int32_t>(magnitude_);
    }
    if (magnitude_ >= kLimit) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(magnitude_);
  }

 private:
  enum class State { kSpace, kSign, kDigits, kDone };
  static constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;

  static bool IsSpace(char b) {
    return b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r';
  }

  State state_ = State::kSpace;
  bool negative_ = false;
  std::uint64_t magnitude_ = 0;
};

// The usual amount, read in one pass: an optional sign, digits, at most one
// dot and digits, nothing else, and few enough digits that no step can
// overflow. false for any other text, which the general reading takes.
bool ParsePlainAmount(std::string_view text, std::size_t decimals, std::int32_t& value) {
  constexpr std::size_t kMaxDigits = 14;  // 10^(14 + 4) fits 64 bits
  constexpr std::size_t kMaxDecimals = 4;
  if (decimals > kMaxDecimals) return false;
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  const auto digit = [](char b) { return static_cast<unsigned>(b - '0'); };
  std::uint64_t magnitude = 0;
  const char* const whole = p;
  for (; p != end && digit(*p) < 10; ++p) magnitude = magnitude * 10 + digit(*p);
  if (static_cast<std::size_t>(p - whole) > kMaxDigits) return false;
  std::size_t fraction = 0;  // digits after the dot that count
  if (p != end && *p == '.') {
    // Fraction digits beyond the scale are cut, never rounded.
    for (++p; p != end && digit(*p) < 10; ++p) {
      if (fraction < decimals) {
        magnitude = magnitude * 10 + digit(*p);
        ++fraction;
      }
    }
  }
  if (p != end) return false;
  for (; fraction < decimals; ++fraction) magnitude *= 10;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
  if (negative) {
    value = magnitude >= kLimit ? std::numeric_limits<std::int32_t>::min()
                                : -static_cast<std::int32_t>(magnitude);
  } else {
    value = magnitude >= kLimit ? std::numeric_limits<std::int32_t>::max()
                                : static_cast<std::int32_t>(magnitude);
  }
  return true;
}

}  // namespace

std::int32_t ParseFixedPoint(std::string_view text, std::size_t decimals) {
  if (std::int32_t value = 0; ParsePlainAmount(text, decimals, value)) return value;

  if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos)
    text = text.substr(0, zero);
  text = WithoutTrailingBlanks(text);

  // k: bytes kept once the dots are removed; the last dot's position d in the
  // text (earlier dots count as positions) sets the converted length t.
  const std::size_t dot = text.rfind('.');
  std::size_t kept = 0;
  for (const char b : text) kept += b != '.';
  const std::size_t converted = dot == std::string_view::npos ? kept + decimals : dot + decimals;

  IntegerReader reader;
  std::size_t fed = 0;
  for (const char b : text) {
    if (fed == converted) break;
    if (b == '.') continue;
    ++fed;
    if (!reader.Feed(b)) return reader.Value();
  }
  for (; fed < converted; ++fed) {
    if (!reader.Feed('0')) break;
  }
  return reader.Value();
}

}  // namespace retaillink::import
