// Amounts as people write them, checked and put in the dot form that the
// imports convert (ParseFixedPoint) and that answers are encoded from. The
// device keeps hundredths in 32 bits: -21474836.48 to 21474836.47.
//
// The dot form: an optional sign, digits, and a dot with the decimals
// (12.80, -3, .5); blanks around it are dropped. Other forms are read when
// the rules say so: --decimal-comma takes a comma as the decimal mark and
// dots, spaces and no-break spaces between groups of three digits as
// thousands marks (1.234,50 and 1 234,50 are 1234.50); --thousands takes a
// mark of its own between groups of three digits (1,234.50). Anything else
// is no amount, and a form that another rule would read is named with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace retaillink::prepare {

// What to do with decimals beyond the hundredths that are not zero.
enum class ExtraDecimals {
  kRefuse,  // the device would cut them (12.345 becomes 12.34): money lost
  kRound,   // to the nearest hundredth, halves away from zero (12.345 is 12.35)
  kCut,     // as the device does (12.34)
};

struct AmountRules {
  bool decimalComma = false;
  std::optional<char> thousands;  // ',', '.', ' ' or '\''
  ExtraDecimals decimals = ExtraDecimals::kRefuse;
};

enum class AmountProblem {
  kNone,
  kDecimalComma,    // 12,80 or 1.234,50: --decimal-comma reads it
  kThousandsComma,  // 1,234.50: --thousands , reads it
  kCommaEitherWay,  // 1,234: a decimal comma or a thousands comma
  kThousandsMarks,  // 1 234.50 or 1'234.50: --thousands reads it (the mark in `mark`)
  kDecimalDot,      // 12.80 while --decimal-comma is given
  kNotANumber,
  kTooManyDecimals,  // a decimal beyond the hundredths that is not zero
  kOutOfRange,
};

inline constexpr std::int64_t kLeastHundredths = -2147483648LL;
inline constexpr std::int64_t kMostHundredths = 2147483647LL;

struct AmountReading {
  AmountProblem problem = AmountProblem::kNone;
  bool empty = false;     // no text (an empty amount is 0, or column 8's value for column 12)
  bool adjusted = false;  // rounded or cut by the rules
  bool changed = false;   // the import is handed Form(), not the text as written
  char mark = 0;          // kThousandsMarks: the thousands mark that reads it
  std::int64_t hundredths = 0;
  // The dot form, when changed: [-]digits.dd
  std::array<char, 24> form{};
  std::size_t formLength = 0;
  std::string_view Form() const { return {form.data(), formLength}; }
};

// Whether an amount is in the dot form as it stands, with at most two
// decimals and few enough whole digits to lie in range whatever they are
// (seven): such an
// amount is read as it is, and ReadAmount finds nothing in it. (A text
// this says no of may be fine too; ReadAmount tells.)
inline bool IsPlainAmount(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && *p == ' ') ++p;
  const char* e = end;
  while (e != p && e[-1] == ' ') --e;
  if (p != e && (*p == '-' || *p == '+')) ++p;
  std::size_t whole = 0, decimals = 0;
  for (; p != e && *p >= '0' && *p <= '9'; ++p) ++whole;
  if (p != e && *p == '.')
    for (++p; p != e && *p >= '0' && *p <= '9'; ++p) ++decimals;
  // Seven whole digits and two decimals stay below 10^9 hundredths.
  return p == e && whole + decimals > 0 && whole <= 7 && decimals <= 2;
}

// Reads one amount (trailing and leading blanks dropped). Bytes that are
// UTF-8 no-break spaces count as spaces; the text is not copied.
AmountReading ReadAmount(std::string_view text, const AmountRules& rules);

// Hundredths as the device shows them: -12.80, 0.05.
std::string HundredthsText(std::int64_t hundredths);

// The words for what is wrong with an amount, with the text as written and
// what the device would read of it, in hundredths ("'12,80' has a decimal
// comma: the device would read 0.12"), and the way out ("give
// --decimal-comma ...").
std::string AmountProblemWords(const AmountReading& reading, std::string_view text,
                               const AmountRules& rules, std::int64_t deviceReads);
std::string AmountProblemHint(const AmountReading& reading, std::string_view text,
                              const AmountRules& rules);

}  // namespace retaillink::prepare
