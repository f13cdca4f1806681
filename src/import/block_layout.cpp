#include "import/block_layout.hpp"

#include <limits>
#include <stdexcept>

#include "import/byte_order.hpp"

namespace retaillink::import {

BlockBuffer::BlockBuffer(std::size_t indexEntrySize) : entrySize_(indexEntrySize) {
  if (entrySize_ < 4) throw std::invalid_argument("an index entry begins with a 32-bit offset");
}

void BlockBuffer::Clear() {
  header_.clear();
  index_.clear();
  data_.clear();
  count_ = 0;
}

std::span<std::uint8_t> BlockBuffer::AddIndexEntry() {
  const std::size_t at = index_.size();
  index_.resize(at + entrySize_, 0);
  const std::span<std::uint8_t> entry = std::span(index_).subspan(at, entrySize_);
  // Offsets beyond 32 bits are caught by FitsThirtyTwoBits before writing.
  StoreBigEndian32(entry.first<4>(), static_cast<std::uint32_t>(data_.size()));
  ++count_;
  return entry;
}

void BlockBuffer::AddData(std::span<const std::uint8_t> bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
}

std::uint64_t BlockBuffer::BlockSize() const {
  return std::uint64_t{header_.size()} + index_.size() + data_.size();
}

bool BlockBuffer::FitsThirtyTwoBits() const {
  return BlockSize() <= std::numeric_limits<std::uint32_t>::max();
}

void BlockBuffer::FinishOffsets() {
  const auto shift = static_cast<std::uint32_t>(header_.size() + index_.size());
  for (std::size_t at = 0; at < index_.size(); at += entrySize_) {
    const std::span<std::uint8_t, 4> offset = std::span(index_).subspan(at).first<4>();
    StoreBigEndian32(offset, LoadBigEndian32(offset) + shift);
  }
}

bool WriteBlock(DeviceFile& file, const BlockBuffer& block) {
  return file.Write(block.Header()) && file.Write(block.IndexBytes()) &&
         file.Write(block.DataBytes());
}

}  // namespace retaillink::import
