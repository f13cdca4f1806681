#include "import/paged_layout.hpp"

#include <algorithm>

namespace retaillink::import {
namespace {

std::uint64_t PageEnd(std::uint64_t at) { return (at / kPageSize + 1) * kPageSize; }

// Whether the bytes from `at` to the end of its page are the fill before
// the next page: all zero, and a next page follows. A file never ends in
// fill, so zeros that run to its end are records, or a file cut short. The
// window holds the file's bytes from windowOffset on, at least to the end
// of at's page or to the end of the file.
bool RestOfPageIsFill(ByteView window, std::uint64_t windowOffset, std::uint64_t fileSize,
                      std::uint64_t at) {
  if (PageEnd(at) >= fileSize) return false;
  const ByteView rest = BytesAt(window, at - windowOffset, PageEnd(at) - at);
  return std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::optional<Malformed> WalkPagedRecords(
    ByteView file, PagedRecordLength recordLength,
    const std::function<void(ByteView record, std::uint64_t offset)>& onRecord) {
  return WalkPagedWindow(file, 0, file.size(), recordLength, onRecord);
}

std::optional<Malformed> WalkPagedWindow(
    ByteView window, std::uint64_t windowOffset, std::uint64_t fileSize,
    PagedRecordLength recordLength,
    const std::function<void(ByteView record, std::uint64_t offset)>& onRecord) {
  const std::uint64_t end = windowOffset + window.size();
  if (windowOffset % kPageSize != 0 || end > fileSize || (end % kPageSize != 0 && end != fileSize))
    throw std::invalid_argument("a window that does not begin and end at page boundaries");
  // No record crosses a page boundary and the fill ends at one, so the walk
  // of the whole file comes to the window's end exactly where the walk of
  // the next window begins; a record that would run past the window runs
  // past its page too.
  std::uint64_t at = windowOffset;
  while (at < end) {
    if (RestOfPageIsFill(window, windowOffset, fileSize, at)) {
      at = PageEnd(at);
      continue;
    }
    const ByteView rest = BytesAt(window, at - windowOffset, end - at);
    const std::size_t n = recordLength(rest);
    if (n == 0 || n > rest.size() || at + n > PageEnd(at)) return Malformed{Defect::kNoRecord, at};
    onRecord(rest.first(n), at);
    at += n;
  }
  return std::nullopt;
}

}  // namespace retaillink::import
