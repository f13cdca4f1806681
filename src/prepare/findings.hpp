// What the preparation of a host text file finds: plain data that a host
// can walk. Every finding names its line and, where it is about one, its
// column (the field: column 6 is the sixth of the line) or, for the bytes
// themselves, the character in the line; says what is wrong in words, the
// way out (a flag, or what to change), and what the device would get.
//
// A refusal stops the import before anything is built or sent; a warning
// lets it go on. Of each kind, the first 20 findings are kept and the rest
// counted, so a file of a million bad lines costs no more memory than one of
// twenty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace retaillink::prepare {

enum class Severity { kRefusal, kWarning };

enum class FindingKind {
  // The file as a whole.
  kNotARegularFile,
  kUnreadable,
  kChanged,  // between the check and the reading
  kNoRecord,
  kByteOrderMarkAgainstEncoding,
  kUtf32,
  // Bytes and characters.
  kNotUtf8,
  kNotUtf16,
  kNoCodePage936Form,
  kZeroByte,
  kCarriageReturnInLine,
  kLineFeedAsData,
  // Quotes.
  kQuotedFieldNotRead,
  kTextAfterQuote,
  kQuoteNotClosed,
  kLineBreakInField,
  kNoFreeSeparator,
  kSeparatorUnused,  // a given separator separates nothing, where another would
  // Amounts.
  kDecimalComma,
  kThousandsMarks,
  kDecimalDot,
  kNotAnAmount,
  kTooManyDecimals,
  kAmountOutOfRange,
  kAmountAdjusted,
  // Lengths.
  kTooLong,
  kCut,
  kKeysBecomeOne,
  // Rows.
  kBlankRow,
  kShortRow,
  kExtraColumns,
};
inline constexpr std::size_t kFindingKinds =
    static_cast<std::size_t>(FindingKind::kExtraColumns) + 1;

// Its name for JSON and hosts ("decimal-comma"), and how grave it is.
std::string_view FindingKindName(FindingKind kind);
Severity SeverityOf(FindingKind kind);

struct Finding {
  explicit Finding(FindingKind kind) : kind(kind), severity(SeverityOf(kind)) {}

  FindingKind kind;
  Severity severity;
  std::uint64_t line = 0;       // from 1; 0: the file as a whole
  std::uint32_t column = 0;     // the field, from 1; 0: none
  std::string columnName;       // what the import makes of that column: "amount6"
  std::uint64_t character = 0;  // the character in the line, from 1; 0: none
  std::string what;             // in words, with the text as written
  std::string hint;             // the way out
  std::string deviceGets;       // what the device would get, when there is something to say
  std::uint64_t otherLine = 0;  // the other line (two keys that become one), or 0
};

class Findings {
 public:
  static constexpr std::size_t kKeptOfAKind = 20;

  void Add(Finding finding);
  // Whether a finding of this kind would still be kept: the others are
  // only counted (Tally), so their words need not be made.
  bool Keeps(FindingKind kind) const {
    return counts_[static_cast<std::size_t>(kind)] < kKeptOfAKind;
  }
  void Tally(FindingKind kind) { ++counts_[static_cast<std::size_t>(kind)]; }
  // Adds the finding that make() gives, or counts it when it would not be
  // kept.
  template <typename Make>
  void Add(FindingKind kind, Make make) {
    if (Keeps(kind))
      Add(make());
    else
      Tally(kind);
  }

  // The findings kept, in the order they were found.
  const std::vector<Finding>& Kept() const { return kept_; }
  std::uint64_t Count(FindingKind kind) const { return counts_[static_cast<std::size_t>(kind)]; }
  std::uint64_t Count(Severity severity) const;
  bool Refused() const { return Count(Severity::kRefusal) > 0; }
  // The refusal to name first, or nullptr: of those kept, the first found
  // of the gravest sort. What is wrong with the file as a whole comes
  // before what is wrong with its bytes (a character set, a zero byte, a
  // line end), which comes before quotes, and those before the rows and
  // their values, which are named in line order: bytes that do not read
  // explain much of what follows them.
  const Finding* FirstRefusal() const;

 private:
  std::vector<Finding> kept_;
  std::array<std::uint64_t, kFindingKinds> counts_{};
};

}  // namespace retaillink::prepare
