// What the tool finds out about a host text file before it imports it, so
// that an import never ends in "0 lines read" for a file that has lines, or
// in columns split at the wrong byte: whether the device's import reads a
// line of it, how its first lines separate their columns, whether its texts
// look like UTF-8, and, when the file is converted as it is read, its size
// once converted and where it cannot be converted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converted_text.hpp"
#include "progress.hpp"

namespace retaillink::tool {

// The separators that are looked for when none is given, in the order
// that settles a tie.
struct SeparatorName {
  char byte;
  const char* option;  // as --separator takes it
  const char* plural;  // in a message: "tabs"
};
inline constexpr std::array<SeparatorName, 4> kSeparators{{
    {'\t', "tab", "tabs"},
    {',', "comma", "commas"},
    {';', "semicolon", "semicolons"},
    {'|', "bar", "vertical bars"},
}};

struct TextFileCheck {
  static constexpr std::size_t kSampleLines = 20;

  // One of the first lines, as the device's import reads it.
  struct Line {
    std::array<std::uint32_t, kSeparators.size()> separators{};  // each candidate
    std::uint32_t given = 0;  // the --separator byte, when one is given
    bool empty = true;
    bool lineFeed = false;  // holds a line feed, which the import reads as a data byte
  };

  std::uint64_t size = 0;              // of the file
  std::uint64_t convertedSize = 0;     // as the import reads it (the size, unconverted)
  std::optional<TextProblem> problem;  // where the file does not convert
  std::vector<Line> sample;            // the first lines (at most kSampleLines)
  bool lineFeedSeen = false;           // in the bytes looked at before the first line end
  // The bytes after the last line end, which the import does not read, and
  // whether the first line end is the last.
  std::uint64_t bytesAfterLastLine = 0;
  bool oneLineEnd = false;
  // The first lines are UTF-8 with at least one character beyond ASCII.
  bool looksUtf8 = false;
};

// Reads what it needs of the file at path: with a conversion the whole
// file (its converted size is needed), drawing a bar on progress; without
// one, its first lines and its end. given is the --separator byte, if any.
// Throws Failure when the file cannot be read.
TextFileCheck CheckTextFile(const std::string& path, TextConversion conversion,
                            std::optional<char> given, ProgressBar& progress);

struct SeparatorChoice {
  char byte = ',';
  std::string note;  // what was detected, for one line on standard error ("" when nothing)
};

// The separator an import uses: the given one, unless it separates nothing
// in the first lines while another candidate stands in every one of them
// (Failure with the suggestion); without one, the candidate found in most
// of the first lines (a comma when there is none).
SeparatorChoice ChooseSeparator(const TextFileCheck& check, std::optional<char> given,
                                const std::string& givenText, const std::string& file);

}  // namespace retaillink::tool
