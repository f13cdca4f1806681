#include "import/block_layout.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "import/byte_order.hpp"

namespace retaillink::import {

namespace {

// Pieces of 64 KiB: large enough that writing them costs one write each,
// small enough that a short block wastes little.
constexpr std::size_t kPieceBytes = 64 * 1024;

}  // namespace

void PiecedBytes::Clear() {
  for (std::size_t i = 0; i < inUse_; ++i) pieces_[i].used = 0;
  inUse_ = 0;
  size_ = 0;
}

PiecedBytes::Piece& PiecedBytes::Room(std::size_t need) {
  if (inUse_ > 0 && piece_ - pieces_[inUse_ - 1].used >= need) return pieces_[inUse_ - 1];
  if (inUse_ == pieces_.size()) {
    pieces_.push_back(Piece{std::make_unique_for_overwrite<std::uint8_t[]>(piece_), 0});
  }
  return pieces_[inUse_++];
}

std::span<std::uint8_t> PiecedBytes::Grow(std::size_t n) {
  if (n > piece_) throw std::invalid_argument("more bytes than a piece holds");
  Piece& piece = Room(n);
  const std::span<std::uint8_t> grown(piece.bytes.get() + piece.used, n);
  std::fill(grown.begin(), grown.end(), 0);
  piece.used += n;
  size_ += n;
  return grown;
}

void PiecedBytes::Append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    Piece& piece = Room(1);
    const std::size_t n = std::min(bytes.size(), piece_ - piece.used);
    std::memcpy(piece.bytes.get() + piece.used, bytes.data(), n);
    piece.used += n;
    size_ += n;
    bytes = bytes.subspan(n);
  }
}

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
