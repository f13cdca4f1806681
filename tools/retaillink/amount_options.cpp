#include "amount_options.hpp"

#include "tool.hpp"

namespace retaillink::tool {

void AddAmountOptions(CLI::App& cmd, AmountOptions& o) {
  cmd.add_flag("--decimal-comma", o.decimalComma,
               "amounts have a decimal comma: 12,80 and 1.234,50 (dots and blanks between "
               "thousands are dropped)");
  cmd.add_option("--thousands", o.thousands,
                 "the mark between thousands in amounts, dropped: comma (1,234.50), space "
                 "(1 234.50) or apostrophe (1'234.50)")
      ->check(CLI::IsMember({",", "comma", " ", "space", "'", "apostrophe"}));
  cmd.add_option("--decimals", o.decimals,
                 "amounts with more than two decimals, which the device cuts to hundredths: "
                 "round (12.345 becomes 12.35) or cut (12.34) (default: refused)")
      ->check(CLI::IsMember({"round", "cut"}));
}

prepare::AmountRules AmountRulesOf(const AmountOptions& o) {
  prepare::AmountRules rules;
  rules.decimalComma = o.decimalComma;
  if (o.thousands == "," || o.thousands == "comma") rules.thousands = ',';
  if (o.thousands == " " || o.thousands == "space") rules.thousands = ' ';
  if (o.thousands == "'" || o.thousands == "apostrophe") rules.thousands = '\'';
  if (rules.decimalComma && rules.thousands == ',')
    throw Failure{
        "--thousands , and --decimal-comma cannot be given together: a comma cannot mark "
        "both the decimals and the thousands",
        kExitUsage};
  if (o.decimals == "round") rules.decimals = prepare::ExtraDecimals::kRound;
  if (o.decimals == "cut") rules.decimals = prepare::ExtraDecimals::kCut;
  return rules;
}

}  // namespace retaillink::tool
