// The command line's own errors in the tool's words: one line
// "retaillink: SUBCOMMAND: what happened" and exit code 2, instead of the
// parser's error names and its whole help.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace retaillink::tool {

struct UsageError {
  std::string message;
  std::string hint;  // the usage line of the subcommand, and where the help is
};

// The selected subcommands, outermost first: "answer goods".
std::string SubcommandPath(const CLI::App& app);

// The error of a parse that failed, for the subcommand where it failed.
UsageError DescribeParseError(const CLI::App& app, const CLI::ParseError& error);

// The name among names that word was most likely meant to be, or "".
std::string Nearest(const std::string& word, const std::vector<std::string>& names);

// A whole number of at least min, with a readable message.
CLI::Validator AtLeast(std::int64_t min);

}  // namespace retaillink::tool
