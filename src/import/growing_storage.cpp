/*
 * Takes over when the header's inline appends find too little room in the piece in use, moving the
 * cursor on to a kept or new one.
 */
#include "import/growing_storage.hpp"

#include <cstring>
#include <stdexcept>

namespace retaillink::import {

void PiecedBytes::Clear() {
  for (std::size_t i = 0; i < inUse_; ++i) pieces_[i].used = 0;
  inUse_ = 0;
  size_ = 0;
  cursor_ = limit_ = nullptr;
}

void PiecedBytes::NextPiece(std::size_t need) {
  if (need > piece_) throw std::invalid_argument("more bytes than a piece holds");
  // Until now only the cursor told how full this piece is, so its count is saved before the cursor
  // leaves.
  if (inUse_ > 0) pieces_[inUse_ - 1].used = Used(inUse_ - 1);
  if (inUse_ == pieces_.size()) {
    // With piece_ 64 the sizes run 64, 128, 256.
    const std::size_t size = pieces_.empty() ? piece_ : 2 * pieces_.back().size;
    pieces_.push_back(Piece{LargeBlock(size), size, 0});
  }
  Piece& piece = pieces_[inUse_++];
  piece.used = 0;
  cursor_ = piece.bytes.get();
  limit_ = cursor_ + piece.size;
}

void PiecedBytes::AppendAcross(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (cursor_ == limit_) NextPiece(1);
    const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(limit_ - cursor_));
    std::memcpy(cursor_, bytes.data(), n);
    cursor_ += n;
    size_ += n;
    bytes = bytes.subspan(n);
  }
}

}  // namespace retaillink::import
