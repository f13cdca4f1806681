// The options that say how amounts are written, for import and answer:
// --decimal-comma, --thousands and --decimals.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "prepare/amounts.hpp"

namespace retaillink::tool {

struct AmountOptions {
  bool decimalComma = false;
  std::string thousands;  // "" for none
  std::string decimals;   // "" (refused), round or cut
};

// Adds the three options to a subcommand.
void AddAmountOptions(CLI::App& cmd, AmountOptions& o);

// The rules the options give; throws Failure (a usage error) for marks
// that cannot go together.
prepare::AmountRules AmountRulesOf(const AmountOptions& o);

}  // namespace retaillink::tool
