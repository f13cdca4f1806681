/*
 * Passes fixed-size slots of one ring buffer between a producer thread and a consumer thread. Fill
 * and Put advance the producer's count, Take and Release the consumer's; the counts only grow, and
 * a count modulo the number of pieces gives the slot. Each side works from private copies of the
 * counts and locks the mutex to exchange them. An ending is recorded under that mutex and mirrored
 * in atomics, so a side that isn't locking still notices it.
 */
#include "platform/native/bounded_pipe.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace retaillink::platform {

BoundedPipe::BoundedPipe(std::size_t pieceBytes, std::size_t pieces)
    : BoundedPipe(pieceBytes, pieces, {pieces / 2, pieces / 2}) {}

// The bounds are forced to at least 1 because these initializers run before the body rejects zero
// pieces, and std::clamp needs low <= high. With 8 pieces, releases are published every 2.
BoundedPipe::BoundedPipe(std::size_t pieceBytes, std::size_t pieces, Wakes wakes)
    : pieceBytes_(pieceBytes),
      pieces_(pieces),
      wakes_{std::clamp<std::size_t>(wakes.producer, 1, std::max<std::size_t>(1, pieces)),
             std::clamp<std::size_t>(wakes.consumer, 1, std::max<std::size_t>(1, pieces))},
      publishEvery_(std::max<std::size_t>(1, pieces / 4)),
      bytes_(nullptr) {
  if (pieces == 0 || pieces > kMaxPieces || pieceBytes == 0)
    throw std::invalid_argument("a pipe of no room, or of too many pieces");
  // The bytes are the producer's to write before any is read.
  bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(pieceBytes * pieces);
  knownFree_ = pieces;
}

std::span<std::uint8_t> BoundedPipe::Fill() {
  if (stopped_.load(std::memory_order_acquire)) return {};
  if (knownFree_ == 0) {
    std::unique_lock lock(mutex_);
    while (!Ended() && FreeLocked() == 0) {
      producerWaits_ = true;
      producerWakes_.wait(lock);
    }
    knownFree_ = FreeLocked();
    if (Ended()) return {};
  }
  holdsPiece_ = true;
  return {bytes_.get() + (filling_ % pieces_) * pieceBytes_, pieceBytes_};
}

void BoundedPipe::Put(std::size_t n) {
  if (!holdsPiece_ || n == 0 || n > pieceBytes_) throw std::logic_error("no piece filled");
  holdsPiece_ = false;
  // Written without the lock: the slot stays the producer's until put_ moves under the mutex,
  // which also makes the length and bytes visible to the consumer.
  lengths_[filling_ % pieces_] = n;
  ++filling_;
  const std::lock_guard lock(mutex_);
  put_ = filling_;
  // What the consumer gave back since is counted at once: the producer
  // rarely has to lock in Fill.
  knownFree_ = Ended() ? 0 : FreeLocked();
  if (consumerWaits_ && (put_ - seen_ >= wakes_.consumer || draining_)) {
    consumerWaits_ = false;
    consumerWakes_.notify_one();
  }
}

void BoundedPipe::Close() {
  const std::lock_guard lock(mutex_);
  if (end_ == End::kOpen) end_ = End::kClosed;
  consumerWaits_ = false;
  consumerWakes_.notify_one();
}

bool BoundedPipe::Drain() {
  std::unique_lock lock(mutex_);
  draining_ = true;
  // The consumer may be asleep waiting for a fuller batch; without this wake-up a smaller
  // remainder would never be taken and the drain would not finish.
  if (consumerWaits_ && put_ != seen_) {
    consumerWaits_ = false;
    consumerWakes_.notify_one();
  }
  while (!Ended() && released_ != put_) {
    producerWaits_ = true;
    producerWakes_.wait(lock);
  }
  draining_ = false;
  knownFree_ = Ended() ? 0 : FreeLocked();
  return !Ended();
}

void BoundedPipe::PublishReleasesLocked() {
  released_ = releasing_;
  published_ = releasing_;
  if (producerWaits_ &&
      (Ended() || FreeLocked() >= wakes_.producer || (draining_ && released_ == put_))) {
    producerWaits_ = false;
    producerWakes_.notify_one();
  }
}

std::span<const std::uint8_t> BoundedPipe::Take() {
  if (abandoned_.load(std::memory_order_acquire)) return {};
  if (taken_ == seen_) {
    if (seenEnd_) return {};
    std::unique_lock lock(mutex_);
    // Tells of releases still short of a batch before sleeping; otherwise both sides could wait on
    // each other.
    PublishReleasesLocked();
    while (end_ == End::kOpen && put_ == taken_ && !abandoned_.load(std::memory_order_relaxed)) {
      consumerWaits_ = true;
      consumerWakes_.wait(lock);
      // Woken for fewer than a batch only when the producer closes, fails,
      // abandons or drains: take what there is then.
    }
    seen_ = put_;
    if (abandoned_.load(std::memory_order_relaxed) || (end_ != End::kOpen && put_ == taken_)) {
      seenEnd_ = true;
      return {};
    }
  }
  // Pieces below seen_ are already known to be put, so they are taken without locking.
  const std::size_t slot = taken_ % pieces_;
  ++taken_;
  return {bytes_.get() + slot * pieceBytes_, lengths_[slot]};
}

void BoundedPipe::Release() {
  ++releasing_;
  if (releasing_ - published_ < publishEvery_) return;
  const std::lock_guard lock(mutex_);
  PublishReleasesLocked();
}

// Leaves abandoned_ unset, so Take still hands out the pieces put earlier. A failure after Close
// replaces kClosed.
void BoundedPipe::Fail(std::exception_ptr thrown) {
  const std::lock_guard lock(mutex_);
  if (!Ended()) {
    end_ = End::kFailed;
    thrown_ = std::move(thrown);
    stopped_.store(true, std::memory_order_release);
  }
  producerWaits_ = consumerWaits_ = false;
  producerWakes_.notify_one();
  consumerWakes_.notify_one();
}

void BoundedPipe::Abandon() {
  const std::lock_guard lock(mutex_);
  // An earlier failure stays the recorded ending, yet abandoned_ still stops Take at once.
  if (end_ != End::kFailed) end_ = End::kAbandoned;
  abandoned_.store(true, std::memory_order_release);
  stopped_.store(true, std::memory_order_release);
  producerWaits_ = consumerWaits_ = false;
  producerWakes_.notify_one();
  consumerWakes_.notify_one();
}

BoundedPipe::End BoundedPipe::Ending() {
  const std::lock_guard lock(mutex_);
  return end_;
}

std::exception_ptr BoundedPipe::TakeThrown() {
  const std::lock_guard lock(mutex_);
  return std::exchange(thrown_, nullptr);
}

}  // namespace retaillink::platform
