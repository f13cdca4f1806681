// What the decoder fuzz programs share: a decoder run into a text buffer of
// exactly a given size, with the check that nothing after the text it
// reports is touched; the fields at the end of a text; printf's forms.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "records/record_codec.hpp"

namespace retaillink::fuzzing {

inline constexpr std::uint8_t kUntouched = 0xEE;

struct Decoded {
  Bytes text;
  std::array<std::uint8_t, records::kHeadSize> head{kUntouched, kUntouched, kUntouched, kUntouched};
  bool recognised = true;
};

// decode(head, text) returns the number of text bytes it wrote.
template <typename Decode>
Decoded Run(std::size_t textSize, Decode&& decode) {
  Decoded d;
  d.text.assign(textSize, kUntouched);
  const std::size_t n = decode(records::HeadBytes(d.head), std::span(d.text));
  FUZZ_CHECK(n <= textSize);
  FUZZ_CHECK(std::all_of(d.text.begin() + static_cast<std::ptrdiff_t>(n), d.text.end(),
                         [](std::uint8_t b) { return b == kUntouched; }));
  d.text.resize(n);
  return d;
}

// What an export wrote into a text buffer of exactly textSize bytes: the
// bytes before the first untouched one after `expected` is compared.
inline void ExpectExportText(const Bytes& buffer, const Bytes& expected) {
  FUZZ_CHECK(buffer.size() >= expected.size());
  FUZZ_CHECK(std::equal(expected.begin(), expected.end(), buffer.begin()));
  FUZZ_CHECK(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                         buffer.end(), [](std::uint8_t b) { return b == kUntouched; }));
}

// The text with its last field (and the separator after it) taken off;
// every field of a host text is followed by 0x01.
inline std::string_view PopField(std::string_view& text) {
  FUZZ_CHECK(!text.empty() && text.back() == '\x01');
  text.remove_suffix(1);
  const std::size_t before = text.rfind('\x01');
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  const std::string_view field = text.substr(start);
  text = text.substr(0, start);
  return field;
}

inline std::string_view AsText(const Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

inline std::string Printf12(double value) {
  std::array<char, 64> s{};
  std::snprintf(s.data(), s.size(), "%12.2f", value);
  return s.data();
}

inline std::string Date(std::span<const std::uint8_t> record, std::size_t at) {
  const auto b = [&](std::size_t i) { return at + i < record.size() ? record[at + i] : 0; };
  std::array<char, 32> s{};
  std::snprintf(s.data(), s.size(), "20%02x-%02x-%02x %02x:%02x:%02x", b(0), b(1), b(2), b(3), b(4),
                b(5));
  return s.data();
}

// The byte at i of a record that reads 0 beyond its span.
inline std::uint8_t At(std::span<const std::uint8_t> record, std::size_t i) {
  return i < record.size() ? record[i] : 0;
}
inline std::int32_t I32At(std::span<const std::uint8_t> record, std::size_t i) {
  std::uint32_t u = 0;
  for (std::size_t k = 0; k < 4; ++k) u = u << 8 | At(record, i + k);
  return static_cast<std::int32_t>(u);
}

// The fields that end every transaction text: value 2, value 1, the number,
// the kind, the record number and the date, each followed by 0x01.
inline void ExpectTransactionTail(std::string_view& text, std::span<const std::uint8_t> record,
                                  std::size_t kindAt, std::size_t numberAt,
                                  std::size_t recordNumberAt, std::size_t dateAt,
                                  std::size_t value1At, std::size_t value2At) {
  FUZZ_CHECK(PopField(text) == Date(record, dateAt));
  const auto recordNumber =
      static_cast<unsigned>(At(record, recordNumberAt) << 8 | At(record, recordNumberAt + 1));
  FUZZ_CHECK(PopField(text) == std::to_string(recordNumber));
  FUZZ_CHECK(PopField(text) == std::to_string(At(record, kindAt)));
  FUZZ_CHECK(PopField(text) == std::to_string(At(record, numberAt) & 0x0F));
  FUZZ_CHECK(PopField(text) == Printf12(I32At(record, value1At) / 100.0));
  FUZZ_CHECK(PopField(text) == Printf12(I32At(record, value2At) / 100.0));
}

}  // namespace retaillink::fuzzing
