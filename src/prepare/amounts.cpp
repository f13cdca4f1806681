#include "prepare/amounts.hpp"

#include <array>

namespace retaillink::prepare {
namespace {

constexpr std::size_t kMaxMarks = 16;  // more groups than any amount in range has

// The text split into digit groups and the marks between them.
struct Shape {
  bool negative = false;
  bool valid = true;  // only digits and marks
  // groups[i] is the run of digits before marks[i] (the last group after the
  // last mark); a mark is '.', ',', ' ' (any blank) or '\''.
  std::array<std::string_view, kMaxMarks + 1> groups{};
  std::array<char, kMaxMarks> marks{};
  std::size_t markCount = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The length of a blank at the start of text: a space, or a UTF-8
// no-break space (U+00A0) or narrow no-break space (U+202F).
std::size_t BlankAt(std::string_view text) {
  if (!text.empty() && text[0] == ' ') return 1;
  if (text.substr(0, 2) == "\xc2\xa0") return 2;
  if (text.substr(0, 3) == "\xe2\x80\xaf") return 3;
  return 0;
}

Shape ShapeOf(std::string_view text) {
  Shape s;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    s.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    if (IsDigit(text[i])) {
      ++i;
      continue;
    }
    const std::size_t blank = BlankAt(text.substr(i));
    const char c = text[i];
    if (blank == 0 && c != '.' && c != ',' && c != '\'') {
      s.valid = false;
      return s;
    }
    if (s.markCount == kMaxMarks) {
      s.valid = false;
      return s;
    }
    s.groups[s.markCount] = text.substr(start, i - start);
    s.marks[s.markCount++] = blank > 0 ? ' ' : c;
    i += blank > 0 ? blank : 1;
    start = i;
  }
  s.groups[s.markCount] = text.substr(start);
  return s;
}

// Whether a mark separates thousands under the rules.
bool IsThousands(char mark, const AmountRules& rules) {
  if (rules.thousands && *rules.thousands == mark) return true;
  return rules.decimalComma && (mark == '.' || mark == ' ');
}

struct Digits {
  std::string_view whole;     // the groups before the decimal mark, marks and all
  std::string_view fraction;  // the digits after it
  std::size_t wholeGroups = 0;
  bool ok = false;
};

// The shape read under the rules: at most one decimal mark, thousands marks
// only before it and between groups of three digits (the first of one to
// three), at least one digit.
Digits Read(const Shape& s, const AmountRules& rules) {
  Digits d;
  if (!s.valid) return d;
  const char decimal = rules.decimalComma ? ',' : '.';
  std::size_t decimalAt = s.markCount;  // no decimal mark
  for (std::size_t m = 0; m < s.markCount; ++m) {
    if (s.marks[m] == decimal && !IsThousands(decimal, rules)) {
      if (decimalAt != s.markCount) return d;  // a second decimal mark
      decimalAt = m;
    } else if (!IsThousands(s.marks[m], rules) || decimalAt != s.markCount) {
      return d;  // a mark the rules do not take, or one after the decimals
    }
  }
  // Groups of the whole part: 0..decimalAt.
  const std::size_t wholeGroups = decimalAt + 1;
  for (std::size_t g = 0; g < wholeGroups; ++g) {
    const std::size_t n = s.groups[g].size();
    if (wholeGroups == 1) break;
    if (g == 0 ? (n < 1 || n > 3) : n != 3) return d;
  }
  std::size_t digits = 0;
  for (std::size_t g = 0; g <= s.markCount; ++g) digits += s.groups[g].size();
  if (digits == 0) return d;
  d.wholeGroups = wholeGroups;
  d.fraction = decimalAt < s.markCount ? s.groups[s.markCount] : std::string_view();
  d.ok = true;
  return d;
}

// Hundredths in the dot form, [-]digits.dd, at the start of out; its length.
std::size_t PutHundredths(std::int64_t hundredths, std::array<char, 24>& out) {
  std::uint64_t m = hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths)
                                   : static_cast<std::uint64_t>(hundredths);
  std::array<char, 24> reversed{};
  std::size_t n = 0;
  for (int k = 0; k < 3 || m > 0; ++k) {
    if (k == 2) reversed[n++] = '.';
    reversed[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  }
  std::size_t at = 0;
  if (hundredths < 0) out[at++] = '-';
  while (n > 0) out[at++] = reversed[--n];
  return at;
}

// What reads an amount that the rules do not: the words and the way out
// name the first of these.
void Classify(const Shape& shape, std::string_view text, const AmountRules& rules,
              AmountReading& r) {
  const ExtraDecimals d = rules.decimals;
  const bool comma = text.find(',') != std::string_view::npos;
  if (!rules.decimalComma && Read(shape, {true, std::nullopt, d}).ok) {
    if (!comma) {
      // Dots or blanks between thousands, no decimals.
      r.problem = AmountProblem::kThousandsMarks;
      r.mark = text.find('.') != std::string_view::npos ? '.' : ' ';
    } else {
      r.problem = Read(shape, {false, ',', d}).ok ? AmountProblem::kCommaEitherWay
                                                  : AmountProblem::kDecimalComma;
    }
    return;
  }
  for (const char mark : {',', ' ', '\''}) {
    if (rules.decimalComma || rules.thousands == mark || !Read(shape, {false, mark, d}).ok)
      continue;
    r.problem = mark == ',' ? AmountProblem::kThousandsComma : AmountProblem::kThousandsMarks;
    r.mark = mark;
    return;
  }
  r.problem = rules.decimalComma && Read(shape, {false, std::nullopt, d}).ok
                  ? AmountProblem::kDecimalDot
                  : AmountProblem::kNotANumber;
}

// The usual amount, read in one pass: the dot form with at most two
// decimals and few enough digits to hold. false for anything else, which
// the general reading takes.
bool ReadPlainAmount(std::string_view text, AmountReading& r) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Fifteen digits and two decimals hold in 64 bits; more go the general way.
  constexpr std::size_t kMostDigits = 15;
  std::int64_t magnitude = 0;
  std::size_t digits = 0;
  for (; p != end && IsDigit(*p); ++p) {
    if (++digits > kMostDigits) return false;
    magnitude = magnitude * 10 + (*p - '0');
  }
  std::size_t decimals = 0;
  if (p != end && *p == '.') {
    for (++p; p != end && IsDigit(*p) && decimals < 2; ++p, ++decimals) {
      if (++digits > kMostDigits) return false;
      magnitude = magnitude * 10 + (*p - '0');
    }
  }
  if (p != end || digits == 0) return false;
  for (; decimals < 2; ++decimals) magnitude *= 10;
  r.hundredths = negative ? -magnitude : magnitude;
  if (r.hundredths > kMostHundredths || r.hundredths < kLeastHundredths)
    r.problem = AmountProblem::kOutOfRange;
  return true;
}

}  // namespace

AmountReading ReadAmount(std::string_view text, const AmountRules& rules) {
  AmountReading r;
  text = Trimmed(text);
  if (text.empty()) {
    r.empty = true;
    return r;
  }
  if (!rules.decimalComma && ReadPlainAmount(text, r)) return r;
  const Shape shape = ShapeOf(text);
  const Digits digits = Read(shape, rules);
  if (!digits.ok) {
    Classify(shape, text, rules, r);
    return r;
  }

  // The value: whole digits (leading zeros dropped), then the hundredths.
  std::int64_t whole = 0;
  bool beyond = false;
  for (std::size_t g = 0; g < digits.wholeGroups; ++g) {
    for (const char c : shape.groups[g]) {
      whole = whole * 10 + (c - '0');
      if (whole > kMostHundredths) beyond = true, whole = kMostHundredths;
    }
  }
  const std::string_view f = digits.fraction;
  const auto at = [&](std::size_t k) -> std::int64_t { return k < f.size() ? f[k] - '0' : 0; };
  std::int64_t magnitude = whole * 100 + at(0) * 10 + at(1);
  bool more = false;  // a decimal beyond the hundredths that is not zero
  for (std::size_t k = 2; k < f.size(); ++k) more = more || f[k] != '0';
  if (more) {
    r.adjusted = rules.decimals != ExtraDecimals::kRefuse;
    if (rules.decimals == ExtraDecimals::kRound && at(2) >= 5) ++magnitude;
  }
  r.hundredths = shape.negative ? -magnitude : magnitude;
  if (beyond || r.hundredths > kMostHundredths || r.hundredths < kLeastHundredths) {
    r.problem = AmountProblem::kOutOfRange;
    return r;
  }
  if (more && rules.decimals == ExtraDecimals::kRefuse) {
    r.problem = AmountProblem::kTooManyDecimals;
    return r;
  }
  // The dot form as written is what the import reads; any other form, and
  // an amount the rules changed, is handed on in the dot form.
  r.changed = r.adjusted || !Read(shape, AmountRules{}).ok;
  if (r.changed) r.formLength = PutHundredths(r.hundredths, r.form);
  return r;
}

std::string HundredthsText(std::int64_t hundredths) {
  std::array<char, 24> form{};
  return std::string(form.data(), PutHundredths(hundredths, form));
}

std::string AmountProblemWords(const AmountReading& reading, std::string_view text,
                               const AmountRules& rules, std::int64_t deviceReads) {
  text = Trimmed(text);
  const std::string quoted = "'" + std::string(text) + "'";
  const std::string reads = "the device would read " + HundredthsText(deviceReads);
  switch (reading.problem) {
    case AmountProblem::kNone: return {};
    case AmountProblem::kDecimalComma: return quoted + " has a decimal comma: " + reads;
    case AmountProblem::kThousandsComma:
      return quoted + " has commas between its thousands: " + reads;
    case AmountProblem::kCommaEitherWay:
      return quoted + " has a comma, as a decimal mark or between thousands: " + reads;
    case AmountProblem::kThousandsMarks:
      return quoted + " has " +
             (reading.mark == '.'   ? "dots"
              : reading.mark == ' ' ? "blanks"
                                    : "marks") +
             " between its thousands: " + reads;
    case AmountProblem::kDecimalDot:
      return quoted +
             " has a decimal dot, but with --decimal-comma the comma marks the decimals and a dot "
             "the thousands (in groups of three digits)";
    case AmountProblem::kNotANumber:
      return quoted + " is no amount" + (rules.decimalComma ? " (with --decimal-comma)" : "") +
             ": " + reads;
    case AmountProblem::kTooManyDecimals: {
      const AmountReading cut =
          ReadAmount(text, {rules.decimalComma, rules.thousands, ExtraDecimals::kCut});
      return quoted +
             " has more than two decimals: the device keeps hundredths and would cut it to " +
             HundredthsText(cut.hundredths);
    }
    case AmountProblem::kOutOfRange:
      return quoted + " lies beyond the device's amounts (-21474836.48 to 21474836.47): " + reads;
  }
  return {};
}

std::string AmountProblemHint(const AmountReading& reading, std::string_view text,
                              const AmountRules& rules) {
  switch (reading.problem) {
    case AmountProblem::kNone: return {};
    case AmountProblem::kDecimalComma:
      return "give --decimal-comma to read a comma as the decimal mark (dots and blanks between "
             "thousands are dropped)";
    case AmountProblem::kThousandsComma:
      return "give --thousands , to drop the commas between thousands";
    case AmountProblem::kCommaEitherWay:
      return "give --decimal-comma if the comma marks the decimals, or --thousands , if it stands "
             "between thousands";
    case AmountProblem::kThousandsMarks:
      if (reading.mark == '.')
        return "give --decimal-comma to drop dots between thousands (a comma then marks the "
               "decimals)";
      return std::string("give --thousands ") + (reading.mark == ' ' ? "space" : "\"'\"") +
             " to drop them (or --decimal-comma, where a comma marks the decimals)";
    case AmountProblem::kDecimalDot:
      return "leave --decimal-comma out to read a dot as the decimal mark";
    case AmountProblem::kNotANumber:
      return "write the amount in digits, with a dot before the decimals (12.80)";
    case AmountProblem::kTooManyDecimals: {
      const AmountRules round{rules.decimalComma, rules.thousands, ExtraDecimals::kRound};
      const AmountRules cut{rules.decimalComma, rules.thousands, ExtraDecimals::kCut};
      return "give --decimals round to round it to " +
             HundredthsText(ReadAmount(text, round).hundredths) +
             ", or --decimals cut to cut it to " +
             HundredthsText(ReadAmount(text, cut).hundredths) + " as the device does";
    }
    case AmountProblem::kOutOfRange: return "correct the amount: the device cannot hold it";
  }
  return {};
}

}  // namespace retaillink::prepare
