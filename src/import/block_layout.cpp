#include "import/block_layout.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "import/record_fields.hpp"

namespace retaillink::import {

namespace {

// Pieces of 64 KiB: large enough that writing them costs one write each,
// small enough that a short block wastes little.
constexpr std::size_t kPieceBytes = std::size_t{64} * 1024;

}  // namespace

BlockBuffer::BlockBuffer(std::size_t indexEntrySize)
    : entrySize_(indexEntrySize),
      index_(indexEntrySize > 0 ? kPieceBytes / indexEntrySize * indexEntrySize : kPieceBytes),
      data_(kPieceBytes) {
  if (entrySize_ < 4) throw std::invalid_argument("an index entry begins with a 32-bit offset");
}

void BlockBuffer::Clear() {
  header_.clear();
  index_.Clear();
  data_.Clear();
  count_ = 0;
}

std::span<std::uint8_t> BlockBuffer::AddIndexEntry() {
  // Pieces hold whole entries, so an entry is never split.
  const std::span<std::uint8_t> entry = index_.Grow(entrySize_);
  std::fill(entry.begin(), entry.end(), 0);
  // Offsets beyond 32 bits are caught by FitsThirtyTwoBits before writing.
  StoreBigEndian32(entry.first<4>(), static_cast<std::uint32_t>(data_.size()));
  ++count_;
  return entry;
}

std::uint64_t BlockBuffer::BlockSize() const {
  return std::uint64_t{header_.size()} + index_.size() + data_.size();
}

bool BlockBuffer::FitsThirtyTwoBits() const {
  return BlockSize() <= std::numeric_limits<std::uint32_t>::max();
}

void BlockBuffer::FinishOffsets() {
  const auto shift = static_cast<std::uint32_t>(header_.size() + index_.size());
  index_.ForEachPiece([&](std::span<std::uint8_t> piece) {
    for (std::size_t at = 0; at < piece.size(); at += entrySize_) {
      const std::span<std::uint8_t, 4> offset = piece.subspan(at).first<4>();
      StoreBigEndian32(offset, LoadBigEndian32(offset) + shift);
    }
  });
}

bool WriteBlock(DeviceFile& file, const BlockBuffer& block) {
  const auto write = [&](std::span<const std::uint8_t> bytes) { return file.Write(bytes); };
  return file.Write(block.Header()) && block.IndexBytes().ForEachPiece(write) &&
         block.DataBytes().ForEachPiece(write);
}

}  // namespace retaillink::import
