// Amounts as people write them: the dot form as the import reads it, the
// forms the rules read, and each other form named with the rule that reads
// it.
#include <gtest/gtest.h>

#include <string>

#include "prepare/amounts.hpp"

namespace retaillink::prepare {
namespace {

// Runs amounts as text through ReadAmount under small sets of rules and checks both outcomes: a
// value in hundredths, with a rewritten form where the text had to change, or a named problem. The
// first test takes texts the rules accept. The second takes refused ones and passes the reading
// on, with the same text and rules, to AmountProblemHint and AmountProblemWords for the messages.
// Next to kDot, the other shared sets each switch on one option.
const AmountRules kDot{};
const AmountRules kComma{true, std::nullopt, ExtraDecimals::kRefuse};
const AmountRules kCommaThousands{false, ',', ExtraDecimals::kRefuse};
const AmountRules kRound{false, std::nullopt, ExtraDecimals::kRound};
const AmountRules kCut{false, std::nullopt, ExtraDecimals::kCut};

TEST(AmountsTest, ReadsTheFormsTheRulesTake) {
  struct Case {
    std::string text;
    AmountRules rules;
    // Accepted values span a signed 32-bit count of hundredths: 21474836.47 is 2147483647, the
    // largest, and one hundredth more is refused in the next test.
    std::int64_t hundredths;
    std::string form;  // "" when the text as written is handed on
  } cases[] = {
      {"12.80", kDot, 1280, ""},
      {"  -3 ", kDot, -300, ""},
      {".5", kDot, 50, ""},
      {"12.", kDot, 1200, ""},
      {"+7", kDot, 700, ""},
      {"12.340", kDot, 1234, ""},  // a zero beyond the hundredths loses nothing
      {"21474836.47", kDot, 2147483647, ""},
      {"-21474836.48", kDot, -2147483648LL, ""},
      {"12,80", kComma, 1280, "12.80"},
      {"1.234,50", kComma, 123450, "1234.50"},
      {"1 234,5", kComma, 123450, "1234.50"},
      {"1\xc2\xa0"
       "234,50",
       kComma, 123450, "1234.50"},  // a no-break space
      {"1\xe2\x80\xaf"
       "234,50",
       kComma, 123450, "1234.50"},  // a narrow one
      {"1.234.567", kComma, 123456700, "1234567.00"},
      {"-,5", kComma, -50, "-0.50"},
      {"1,234.50", kCommaThousands, 123450, "1234.50"},
      {"1'234.50", {false, '\'', ExtraDecimals::kRefuse}, 123450, "1234.50"},
      {"12.345", kRound, 1235, "12.35"},
      {"12.344", kRound, 1234, "12.34"},
      {"-12.345", kRound, -1235, "-12.35"},
      {"0.005", kRound, 1, "0.01"},
      {"12.349", kCut, 1234, "12.34"},
  };
  for (const Case& c : cases) {
    const AmountReading r = ReadAmount(c.text, c.rules);
    ASSERT_EQ(r.problem, AmountProblem::kNone) << c.text;
    // Rounding goes half away from zero: 12.345 gives 1235 and -12.345 gives -1235, while cutting
    // turns 12.349 into 1234.
    EXPECT_EQ(r.hundredths, c.hundredths) << c.text;
    // A text counts as changed only when a form is expected: "  -3 " stays unchanged despite its
    // spaces, while "-,5" becomes "-0.50".
    EXPECT_EQ(r.changed, !c.form.empty()) << c.text;
    EXPECT_EQ(std::string(r.Form()), c.form) << c.text;
  }
  EXPECT_TRUE(ReadAmount("  ", kDot).empty);
}

// The digits around a comma choose the problem: 12,80 reads as a decimal, 1,234 could be 1234 or
// 1.234, and the dot in 1,234.50 settles the comma as a thousands mark. The range applies to the
// rounded value, so 21474836.475 becomes 2147483648 hundredths and is refused.
TEST(AmountsTest, NamesEveryOtherFormWithWhatReadsIt) {
  struct Case {
    std::string text;
    AmountRules rules;
    AmountProblem problem;
    std::string hint;  // a part of it
  } cases[] = {
      {"12,80", kDot, AmountProblem::kDecimalComma, "--decimal-comma"},
      {"1.234,50", kDot, AmountProblem::kDecimalComma, "--decimal-comma"},
      {"1,234", kDot, AmountProblem::kCommaEitherWay, "--thousands ,"},
      {"1,234.50", kDot, AmountProblem::kThousandsComma, "--thousands ,"},
      {"1 234.50", kDot, AmountProblem::kThousandsMarks, "--thousands space"},
      {"1'234.50", kDot, AmountProblem::kThousandsMarks, "--thousands \"'\""},
      {"1.234.567", kDot, AmountProblem::kThousandsMarks, "--decimal-comma"},
      {"12.80", kComma, AmountProblem::kDecimalDot, "leave --decimal-comma out"},
      {"12.345", kDot, AmountProblem::kTooManyDecimals, "--decimals round to round it to 12.35"},
      {"30000000", kDot, AmountProblem::kOutOfRange, "cannot hold it"},
      {"1555555555555555555555", kDot, AmountProblem::kOutOfRange, ""},  // more than 64 bits hold
      {"21474836.48", kDot, AmountProblem::kOutOfRange, ""},
      {"21474836.475", kRound, AmountProblem::kOutOfRange, ""},
      {"abc", kDot, AmountProblem::kNotANumber, "in digits"},
      {"12 EUR", kDot, AmountProblem::kNotANumber, ""},
      {"1e3", kDot, AmountProblem::kNotANumber, ""},
      {"-", kDot, AmountProblem::kNotANumber, ""},
      {"1,23.5", kCommaThousands, AmountProblem::kNotANumber, ""},  // groups of three only
      {"12.5\t", kDot, AmountProblem::kNotANumber, ""},
  };
  for (const Case& c : cases) {
    const AmountReading r = ReadAmount(c.text, c.rules);
    EXPECT_EQ(r.problem, c.problem) << c.text;
    // An empty hint is found in any string, so those rows check the problem alone.
    EXPECT_NE(AmountProblemHint(r, c.text, c.rules).find(c.hint), std::string::npos)
        << c.text << ": " << AmountProblemHint(r, c.text, c.rules);
  }
  // The words say what the device would read of it.
  const AmountReading comma = ReadAmount("12,80", kDot);
  // The last argument is the device's value in hundredths: 12 is shown as 0.12.
  EXPECT_EQ(AmountProblemWords(comma, "12,80", kDot, 12),
            "'12,80' has a decimal comma: the device would read 0.12");
  const AmountReading more = ReadAmount("12.345", kDot);
  EXPECT_EQ(AmountProblemWords(more, "12.345", kDot, 1234),
            "'12.345' has more than two decimals: the device keeps hundredths and would cut it to "
            "12.34");
}

}  // namespace
}  // namespace retaillink::prepare
