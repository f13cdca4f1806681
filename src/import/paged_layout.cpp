#include "import/paged_layout.hpp"

#include <algorithm>

namespace retaillink::import {
namespace {

std::uint64_t PageEnd(std::uint64_t at) { return (at / kPageSize + 1) * kPageSize; }

// Whether the bytes from `at` to the end of its page are the fill before
// the next page: all zero, and a next page follows. A file never ends in
// fill, so zeros that run to its end are records, or a file cut short.
bool RestOfPageIsFill(ByteView file, std::uint64_t at) {
  if (PageEnd(at) >= file.size()) return false;
  const ByteView rest = BytesAt(file, at, PageEnd(at) - at);
  return std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::optional<Malformed> WalkPagedRecords(
    ByteView file, PagedRecordLength recordLength,
    const std::function<void(ByteView record, std::uint64_t offset)>& onRecord) {
  std::uint64_t at = 0;
  while (at < file.size()) {
    if (RestOfPageIsFill(file, at)) {
      at = PageEnd(at);
      continue;
    }
    const std::size_t n = recordLength(BytesAt(file, at, file.size() - at));
    if (n == 0 || !Holds(file, at, n) || at + n > PageEnd(at))
      return Malformed{Defect::kNoRecord, at};
    onRecord(BytesAt(file, at, n), at);
    at += n;
  }
  return std::nullopt;
}

}  // namespace retaillink::import
