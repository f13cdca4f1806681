// Growing storage that takes little more memory than what it holds, and
// never holds it twice while it grows: bytes gathered in pieces that are
// never moved, and a contiguous list that grows in place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/seams/large_memory.hpp"

namespace retaillink::import {

// A block of platform::AllocateLarge, given back when it goes.
class LargeBlock {
 public:
  LargeBlock() = default;
  // Throws std::bad_alloc when there is no room.
  explicit LargeBlock(std::size_t bytes)
      : bytes_(static_cast<std::uint8_t*>(platform::AllocateLarge(bytes))), size_(bytes) {
    if (bytes_ == nullptr) throw std::bad_alloc();
  }
  ~LargeBlock() { platform::FreeLarge(bytes_, size_); }
  LargeBlock(LargeBlock&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  LargeBlock& operator=(LargeBlock&& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    return *this;
  }
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;

  std::uint8_t* get() const { return bytes_; }
  std::size_t size() const { return size_; }
  // Makes the block `bytes` long, keeping what it holds; it may move.
  // Throws std::bad_alloc when there is no room (the block stays).
  void Resize(std::size_t bytes) {
    void* resized = platform::ResizeLarge(bytes_, size_, bytes);
    if (resized == nullptr) throw std::bad_alloc();
    bytes_ = static_cast<std::uint8_t*>(resized);
    size_ = bytes;
  }

 private:
  std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// Bytes gathered one after the other in pieces, each twice the size of the
// one before, so that their number grows with the logarithm of the bytes. A
// piece, once written, is never moved; emptying keeps the pieces for reuse.
class PiecedBytes {
 public:
  // The first piece holds `piece` bytes; a multiple of that is never split
  // between two pieces by Grow.
  explicit PiecedBytes(std::size_t piece) : piece_(piece) {}

  std::size_t size() const { return size_; }
  void Clear();
  // n more bytes (at most the first piece's size) in one run, within one
  // piece: the last piece's room is left unused when they do not fit it.
  // Their content is for the caller to write.
  std::span<std::uint8_t> Grow(std::size_t n) {
    if (n > static_cast<std::size_t>(limit_ - cursor_)) NextPiece(n);
    const std::span<std::uint8_t> grown(cursor_, n);
    cursor_ += n;
    size_ += n;
    return grown;
  }
  // Appends bytes, across pieces where they do not fit.
  void Append(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= static_cast<std::size_t>(limit_ - cursor_)) {
      if (!bytes.empty()) std::memcpy(cursor_, bytes.data(), bytes.size());
      cursor_ += bytes.size();
      size_ += bytes.size();
      return;
    }
    AppendAcross(bytes);
  }

  // The used part of each piece, in order; a visit that returns false ends
  // the walk.
  template <class Visit>
  bool ForEachPiece(Visit&& visit) const {
    for (std::size_t i = 0; i < inUse_; ++i) {
      if (!visit(std::span<const std::uint8_t>(pieces_[i].bytes.get(), Used(i)))) return false;
    }
    return true;
  }
  template <class Visit>
  void ForEachPiece(Visit&& visit) {
    for (std::size_t i = 0; i < inUse_; ++i)
      visit(std::span<std::uint8_t>(pieces_[i].bytes.get(), Used(i)));
  }

 private:
  struct Piece {
    LargeBlock bytes;
    std::size_t size = 0;
    std::size_t used = 0;  // of every piece but the last in use
  };
  std::size_t Used(std::size_t i) const {
    return i + 1 == inUse_ ? static_cast<std::size_t>(cursor_ - pieces_[i].bytes.get())
                           : pieces_[i].used;
  }
  // Goes on in the next piece, one with room for `need` bytes.
  void NextPiece(std::size_t need);
  void AppendAcross(std::span<const std::uint8_t> bytes);

  std::size_t piece_;  // the size of the first piece
  std::vector<Piece> pieces_;
  std::size_t inUse_ = 0;  // pieces holding bytes
  std::size_t size_ = 0;
  std::uint8_t* cursor_ = nullptr;  // where the next byte goes, in the last piece in use
  std::uint8_t* limit_ = nullptr;   // the end of that piece
};

// A contiguous list of a trivially copyable type that grows in place where
// the platform can: a large block is moved by remapping its pages rather
// than copying them (as on Linux), so growing neither copies the entries
// nor holds them twice for a moment, as a std::vector's growth does.
template <class T>
class GrowingArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowingArray() = default;
  GrowingArray(const GrowingArray& other) { *this = other; }
  GrowingArray& operator=(const GrowingArray& other) {
    if (this != &other) {
      size_ = 0;
      Reserve(other.size_);
      if (other.size_ > 0) std::memcpy(items_.get(), other.items_.get(), other.size_ * sizeof(T));
      size_ = other.size_;
    }
    return *this;
  }
  GrowingArray(GrowingArray&& other) noexcept { *this = std::move(other); }
  GrowingArray& operator=(GrowingArray&& other) noexcept {
    items_ = std::move(other.items_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return Items().data(); }
  const T* data() const { return Entries(); }
  const T& back() const { return Entries()[size_ - 1]; }
  operator std::span<const T>() const { return {Entries(), size_}; }
  std::span<T> Items() { return {reinterpret_cast<T*>(items_.get()), size_}; }

  void push_back(const T& value) {
    if (size_ == capacity_) Reserve(capacity_ < 16 ? 16 : capacity_ + capacity_ / 2);
    std::memcpy(items_.get() + size_ * sizeof(T), &value, sizeof(T));
    ++size_;
  }

  // Room for n entries in all. Throws std::bad_alloc when there is none.
  void Reserve(std::size_t n) {
    if (n <= capacity_) return;
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    items_.Resize(n * sizeof(T));
    capacity_ = n;
  }

 private:
  static_assert(alignof(T) <= alignof(std::max_align_t));
  const T* Entries() const { return reinterpret_cast<const T*>(items_.get()); }

  LargeBlock items_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace retaillink::import
