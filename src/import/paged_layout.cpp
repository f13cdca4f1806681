#include "import/paged_layout.hpp"

#include <array>
#include <stdexcept>

namespace retaillink::import {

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

bool PagedWriter::Append(std::span<const std::uint8_t> record, std::uint64_t& offset) {
  static constexpr std::array<std::uint8_t, kPageSize> kZeros{};
  const PagePlacement placement = cursor_.Place(record.size());
  offset = placement.offset;
  if (placement.fill > 0 && !file_.Write(std::span(kZeros).first(placement.fill))) return false;
  return file_.Write(record);
}

}  // namespace retaillink::import
