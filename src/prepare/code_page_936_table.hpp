// The data of code page 936 in its compact form (code_page_936_table.cpp,
// written by make_code_page_936_table.py); code_page_936.cpp expands it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace retaillink::prepare::code_page_936 {

struct SingleByte {
  std::uint8_t byte;
  std::uint16_t codePoint;
};
struct DoubleByte {
  std::uint16_t code;  // lead byte << 8 | trail byte
  std::uint16_t codePoint;
};

// The GB2312 area: leads 0xA1 to 0xF7, trails 0xA1 to 0xFE, row by row.
inline constexpr std::uint8_t kAreaFirstLead = 0xA1, kAreaLastLead = 0xF7;
inline constexpr std::uint8_t kAreaFirstTrail = 0xA1, kAreaLastTrail = 0xFE;
inline constexpr std::size_t kAreaRow = kAreaLastTrail - kAreaFirstTrail + 1;
inline constexpr std::size_t kAreaSize = (kAreaLastLead - kAreaFirstLead + 1) * kAreaRow;

extern const SingleByte kSingleBytes[];
extern const std::size_t kSingleByteCount;
extern const std::uint16_t kGb2312Area[kAreaSize];
extern const DoubleByte kOtherCodes[];
extern const std::size_t kOtherCodeCount;

}  // namespace retaillink::prepare::code_page_936
