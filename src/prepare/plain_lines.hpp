// Lines already in the library's own form, found fast. Most lines of a list
// that the import reads as it is hold nothing to say: no quote, no zero
// byte, no line feed inside, every text within what the device keeps and
// every amount plainly in the dot form. Such lines are counted here, in one
// pass over their bytes; any other line, and every line up to the first
// record's end, is left to the reader and the record checks, which say
// what there is to say about it. A line is taken here only when those
// would find nothing in it, so the findings are the same either way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "prepare/record_preparer.hpp"

namespace retaillink::prepare {

class PlainLines {
 public:
  // For a plan of the library's form: code page 936 bytes as they are, line
  // ends as the device reads them, quotes not read, a separator below 0x40.
  explicit PlainLines(const PreparationPlan& plan);

  // How many bytes of whole plain lines stand at the start of bytes, each
  // with its line end (CR, and the LF after it); `lines` is set to their
  // count. A line whose end the bytes do not settle (a CR as their last
  // byte, or none) is not taken.
  std::size_t Take(std::span<const std::uint8_t> bytes, std::uint64_t& lines) const;

 private:
  // Whether the line (without its CR) is plain.
  bool Plain(const std::uint8_t* line, const std::uint8_t* end) const;

  std::uint8_t separator_;
  bool watchQuotes_;
  const ImportColumns& columns_;
};

}  // namespace retaillink::prepare
