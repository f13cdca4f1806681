#include "import/paged_layout.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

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

PagePlacement PageCursor::Place(std::size_t n) {
  if (n > kPageSize) throw std::invalid_argument("a record larger than a page");
  PagePlacement placement;
  if (used_ + n <= kPageSize) {
    placement.offset = next_;
    used_ += n;
  } else {
    placement.fill = kPageSize - used_;
    placement.offset = next_ + placement.fill;
    used_ = n;
  }
  next_ = placement.offset + n;
  return placement;
}

bool AppendPaged(DeviceFile& file, PageCursor& cursor, std::span<const std::uint8_t> record,
                 std::uint64_t& offset) {
  static constexpr std::array<std::uint8_t, kPageSize> kZeros{};
  const PagePlacement placement = cursor.Place(record.size());
  offset = placement.offset;
  if (placement.fill > 0 && !file.Write(std::span(kZeros).first(placement.fill))) return false;
  return file.Write(record);
}

bool PagedFileSink::Append(std::span<const std::uint8_t> record, std::uint64_t& offset) {
  if (record.size() > kPageSize) throw std::invalid_argument("a record larger than a page");
  if (used_ + record.size() > kPageSize) {
    // The rest of the page is zero fill; the record begins the next page.
    std::fill(page_.begin() + static_cast<std::ptrdiff_t>(used_), page_.end(), 0);
    if (!file_.Write(page_)) return false;
    start_ += kPageSize;
    used_ = 0;
  }
  offset = start_ + used_;
  std::memcpy(page_.data() + used_, record.data(), record.size());
  used_ += record.size();
  if (used_ == kPageSize) {
    // A record that exactly fills the page: the next one begins a new page
    // without fill.
    if (!file_.Write(page_)) return false;
    start_ += kPageSize;
    used_ = 0;
  }
  return true;
}

bool PagedFileSink::Flush() {
  const bool written = used_ == 0 || file_.Write(std::span(page_).first(used_));
  start_ += used_;
  used_ = 0;
  return written;
}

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
