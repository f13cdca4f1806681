// A bounded pipe of byte pieces from one producer to one consumer, each on
// a thread of its own: the road of a file read ahead (the job produces,
// the caller consumes) and of a file written behind (the caller produces,
// the job consumes).
//
// The pipe holds a fixed number of pieces of a fixed size. The producer
// fills the next free piece and puts it; the consumer takes the pieces in
// the same order and gives each back once it is done with it. A piece is
// the producer's from Fill until Put and the consumer's from Take until
// Release, so neither touches the other's bytes; the counts that hand them
// over move under one mutex. A side that has to wait (the producer when
// every piece is full, the consumer when none is) is woken once as many
// pieces are ready for it as the pipe was made to wait for, not for each
// one, and the consumer tells of the pieces it gave back in batches, so that
// a pipe that flows costs a lock per piece and few wake-ups (a wake-up is
// what costs: under Wine, a round trip to its server).
//
// How the pipe ends is carried across: the producer closes it (the consumer
// takes every piece put, then the end), either side fails it, with what it
// caught when it caught something (the producer's next Fill gives no piece;
// the consumer takes the pieces put before the failure, then the end), or
// either side abandons it (both sides stop at once, what is in it dropped).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>

namespace retaillink::platform {

class BoundedPipe {
 public:
  // The most pieces a pipe holds.
  static constexpr std::size_t kMaxPieces = 64;

  // When each side, once it waits, is woken: this many pieces free for the
  // producer, this many put for the consumer (at least 1, at most all).
  struct Wakes {
    std::size_t producer;
    std::size_t consumer;
  };

  // `pieces` pieces (1 to kMaxPieces) of `pieceBytes` each; by default each
  // side waits for half of them. Throws std::bad_alloc when there is no
  // room for them.
  BoundedPipe(std::size_t pieceBytes, std::size_t pieces);
  BoundedPipe(std::size_t pieceBytes, std::size_t pieces, Wakes wakes);
  BoundedPipe(const BoundedPipe&) = delete;
  BoundedPipe& operator=(const BoundedPipe&) = delete;

  enum class End : std::uint8_t {
    kOpen,       // neither side has ended it
    kClosed,     // the producer has put its last piece
    kFailed,     // a side failed; Thrown may say with what
    kAbandoned,  // a side gave up
  };

  // ---- The producer

  // The next piece to fill, whole; waits while every piece is full. Empty
  // once the pipe has failed or been abandoned (Ending says which).
  std::span<std::uint8_t> Fill();
  // Hands the piece that Fill gave on with its first n bytes (1 or more).
  void Put(std::size_t n);
  // No piece follows: the consumer takes what is in the pipe, then the end.
  void Close();
  // Waits until the consumer has given back every piece put. false when the
  // pipe failed or was abandoned first.
  bool Drain();

  // ---- The consumer

  // The bytes of the next piece put; waits while there is none. Empty at
  // the end: once every piece is taken after the producer closed the pipe
  // or failed; at once after an abandon.
  std::span<const std::uint8_t> Take();
  // Gives back the piece that Take handed out.
  void Release();

  // ---- Either side

  // This side cannot go on: the other side's waits end (see above). Only
  // the first failure and what was thrown with it are kept.
  void Fail(std::exception_ptr thrown = nullptr);
  // This side gives up: both sides' waits end at once, nothing more passes.
  void Abandon();
  // How the pipe has ended so far.
  End Ending();
  // What the failing side caught; it is handed out once.
  std::exception_ptr TakeThrown();

 private:
  bool Ended() const { return end_ == End::kFailed || end_ == End::kAbandoned; }
  std::size_t FreeLocked() const { return pieces_ - (put_ - released_); }
  // The consumer's releases, told to the producer (under the lock).
  void PublishReleasesLocked();

  const std::size_t pieceBytes_;
  const std::size_t pieces_;
  const Wakes wakes_;                      // a waiting side is woken once this many are ready
  const std::size_t publishEvery_;         // the consumer tells of its releases this often
  std::unique_ptr<std::uint8_t[]> bytes_;  // the pieces, one after the other
  std::array<std::size_t, kMaxPieces> lengths_{};  // of each piece put

  // Between the two sides, under the mutex. The counts only grow.
  std::mutex mutex_;
  std::condition_variable producerWakes_;
  std::condition_variable consumerWakes_;
  std::size_t put_ = 0;
  std::size_t released_ = 0;
  End end_ = End::kOpen;
  std::exception_ptr thrown_;
  bool producerWaits_ = false;
  bool consumerWaits_ = false;
  bool draining_ = false;  // the producer waits for every piece to come back
  // Set with end_, for the sides to look at between their locks: the pipe
  // failed or was abandoned (no more Fill), it was abandoned (no more Take).
  std::atomic<bool> stopped_{false};
  std::atomic<bool> abandoned_{false};

  // The producer's own.
  std::size_t filling_ = 0;  // pieces put, as put_
  std::size_t knownFree_ = 0;
  bool holdsPiece_ = false;

  // The consumer's own.
  std::size_t taken_ = 0;      // pieces taken
  std::size_t seen_ = 0;       // pieces known to be put
  std::size_t releasing_ = 0;  // pieces given back
  std::size_t published_ = 0;  // ... of which the producer knows
  bool seenEnd_ = false;       // the pipe was seen ended with nothing more to take
};

}  // namespace retaillink::platform
