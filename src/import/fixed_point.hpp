// Decimal text to a signed 32-bit count scaled by 10^decimals (hundredths
// for decimals = 2): the fraction is padded with zeros or cut, never rounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace retaillink::import {

inline constexpr std::size_t kHundredths = 2;

// The text ends at its first zero byte, if any; trailing blanks are ignored.
// The dots are removed and the last one sets the scale: the digits after it
// are cut or padded to `decimals`; without a dot `decimals` zeros are
// appended. What remains is read as a base-10 integer: leading white space,
// one optional sign, then digits up to the first other byte; a value beyond
// the 32-bit range gives 2147483647 or -2147483648, text without leading
// digits gives 0. Texts of any length are converted whole.
std::int32_t ParseFixedPoint(std::string_view text, std::size_t decimals = kHundredths);

}  // namespace retaillink::import
