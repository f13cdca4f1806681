#include "import/growing_storage.hpp"

#include <cstring>
#include <stdexcept>

namespace retaillink::import {

void PiecedBytes::Clear() {
  for (std::size_t i = 0; i < inUse_; ++i) pieces_[i].used = 0;
  inUse_ = 0;
  size_ = 0;
}

PiecedBytes::Piece& PiecedBytes::Room(std::size_t need) {
  if (inUse_ > 0 && pieces_[inUse_ - 1].size - pieces_[inUse_ - 1].used >= need)
    return pieces_[inUse_ - 1];
  if (inUse_ == pieces_.size()) {
    const std::size_t size = pieces_.empty() ? piece_ : 2 * pieces_.back().size;
    pieces_.push_back(Piece{std::make_unique_for_overwrite<std::uint8_t[]>(size), size, 0});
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
    const std::size_t n = std::min(bytes.size(), piece.size - piece.used);
    std::memcpy(piece.bytes.get() + piece.used, bytes.data(), n);
    piece.used += n;
    size_ += n;
    bytes = bytes.subspan(n);
  }
}

}  // namespace retaillink::import
