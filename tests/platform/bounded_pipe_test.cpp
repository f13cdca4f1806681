// The bounded pipe on its own: the pieces in order between two threads
// whatever the pace of either side, and each way it ends (closed, failed by
// either side with or without an exception, abandoned by either side, a
// drain), also while the other side waits. Where one thread plays both
// sides, no call may wait; where a test needs the other side to wait, the
// other side is a job of the thread workers and the test waits only for
// what that side says.
#include "platform/native/bounded_pipe.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_workers.hpp"

namespace retaillink::testing {
namespace {

using platform::BoundedPipe;
using End = BoundedPipe::End;

// The n-th piece's bytes: its length and content follow from n alone.
std::vector<std::uint8_t> PieceBytes(std::size_t n, std::size_t pieceBytes) {
  std::vector<std::uint8_t> bytes(1 + (n * 7919) % pieceBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(n * 31 + i);
  return bytes;
}

void PutPiece(BoundedPipe& pipe, const std::vector<std::uint8_t>& bytes) {
  const std::span<std::uint8_t> piece = pipe.Fill();
  ASSERT_GE(piece.size(), bytes.size());
  std::memcpy(piece.data(), bytes.data(), bytes.size());
  pipe.Put(bytes.size());
}

std::vector<std::uint8_t> TakePiece(BoundedPipe& pipe) {
  const std::span<const std::uint8_t> piece = pipe.Take();
  std::vector<std::uint8_t> bytes(piece.begin(), piece.end());
  if (!piece.empty()) pipe.Release();
  return bytes;
}

// Many more pieces than the pipe holds pass in order, with their lengths,
// with the producer beside the consumer and either side the slower one
// (the slow side does more work between its calls).
TEST(BoundedPipe, PiecesPassInOrderBetweenTwoThreads) {
  struct Case {
    const char* what;
    std::size_t pieceBytes, pieces, count;
    int producerWork, consumerWork;
  } cases[] = {
      {"one piece", 64, 1, 500, 0, 0},
      {"a slow consumer", 4096, 8, 3000, 0, 200},
      {"a slow producer", 4096, 8, 3000, 200, 0},
      {"many small pieces", 16, 64, 20000, 0, 0},
  };
  for (const Case& c : cases) {
    BoundedPipe pipe(c.pieceBytes, c.pieces);
    volatile std::uint64_t spent = 0;  // the work between the calls
    platform::Job producer = LibraryWorkers().Beside([&] {
      for (std::size_t n = 0; n < c.count; ++n) {
        for (int w = 0; w < c.producerWork; ++w) spent = spent + 1;
        PutPiece(pipe, PieceBytes(n, c.pieceBytes));
      }
      pipe.Close();
    });
    ASSERT_TRUE(producer.Running()) << c.what;
    std::size_t n = 0;
    for (;; ++n) {
      for (int w = 0; w < c.consumerWork; ++w) spent = spent + 1;
      const std::vector<std::uint8_t> bytes = TakePiece(pipe);
      if (bytes.empty()) break;
      ASSERT_EQ(bytes, PieceBytes(n, c.pieceBytes)) << c.what << " piece " << n;
    }
    producer.Join();
    EXPECT_EQ(n, c.count) << c.what;
    EXPECT_EQ(pipe.Ending(), End::kClosed) << c.what;
    EXPECT_TRUE(pipe.Take().empty()) << c.what << ": the end stays";
  }
}

// One thread plays both sides, calling only what cannot wait: how each
// ending reaches the other side.
TEST(BoundedPipe, EachEndingReachesTheOtherSide) {
  const std::vector<std::uint8_t> a{1, 2, 3}, b{4, 5};
  {
    // Closed: the pieces in, then the end.
    BoundedPipe pipe(8, 4);
    PutPiece(pipe, a);
    PutPiece(pipe, b);
    pipe.Close();
    EXPECT_EQ(TakePiece(pipe), a);
    EXPECT_EQ(TakePiece(pipe), b);
    EXPECT_TRUE(TakePiece(pipe).empty());
    EXPECT_EQ(pipe.Ending(), End::kClosed);
    EXPECT_EQ(pipe.TakeThrown(), nullptr);
  }
  {
    // The producer fails with what it caught: the consumer takes what was
    // put before, then the end; what was thrown is handed out once.
    BoundedPipe pipe(8, 4);
    PutPiece(pipe, a);
    pipe.Fail(std::make_exception_ptr(std::runtime_error("read")));
    EXPECT_EQ(TakePiece(pipe), a);
    EXPECT_TRUE(TakePiece(pipe).empty());
    EXPECT_EQ(pipe.Ending(), End::kFailed);
    const std::exception_ptr thrown = pipe.TakeThrown();
    ASSERT_NE(thrown, nullptr);
    EXPECT_THROW(std::rethrow_exception(thrown), std::runtime_error);
    EXPECT_EQ(pipe.TakeThrown(), nullptr);
  }
  {
    // The consumer fails: the producer gets no piece more and cannot drain;
    // a later failure or abandon changes nothing of the first.
    BoundedPipe pipe(8, 4);
    PutPiece(pipe, a);
    EXPECT_EQ(TakePiece(pipe), a);
    pipe.Fail();
    pipe.Fail(std::make_exception_ptr(std::logic_error("later")));
    pipe.Abandon();
    EXPECT_TRUE(pipe.Fill().empty());
    EXPECT_FALSE(pipe.Drain());
    EXPECT_EQ(pipe.Ending(), End::kFailed);
    EXPECT_EQ(pipe.TakeThrown(), nullptr);
  }
  {
    // Abandoned by either side: nothing more passes either way, not even
    // what is in the pipe.
    for (const bool byProducer : {true, false}) {
      BoundedPipe pipe(8, 4);
      PutPiece(pipe, a);
      PutPiece(pipe, b);
      EXPECT_EQ(TakePiece(pipe), a);
      pipe.Abandon();
      EXPECT_TRUE(pipe.Take().empty()) << byProducer;
      EXPECT_TRUE(pipe.Fill().empty()) << byProducer;
      EXPECT_FALSE(pipe.Drain()) << byProducer;
      EXPECT_EQ(pipe.Ending(), End::kAbandoned) << byProducer;
    }
  }
  {
    // A drain with nothing out returns at once; the pieces go round and
    // round.
    BoundedPipe pipe(8, 2);
    EXPECT_TRUE(pipe.Drain());
    for (int round = 0; round < 5; ++round) {
      PutPiece(pipe, a);
      PutPiece(pipe, b);
      EXPECT_EQ(TakePiece(pipe), a);
      EXPECT_EQ(TakePiece(pipe), b);
      EXPECT_TRUE(pipe.Drain()) << round;
    }
  }
}

// The waits end as the other side says: a producer waiting on a full pipe
// gets a piece once the consumer gives one back, and no piece once the
// consumer abandons or fails; a consumer waiting on an empty pipe gets the
// piece put, or the end; a drain returns once every piece is back, or false
// when the consumer fails first.
TEST(BoundedPipe, AWaitingSideIsWokenByTheOther) {
  const std::vector<std::uint8_t> piece{9, 9, 9};
  for (const std::string how : {"taken", "abandoned", "failed"}) {
    // The pipe is full; the job's next Fill waits.
    BoundedPipe pipe(8, 2);
    PutPiece(pipe, piece);
    PutPiece(pipe, piece);
    bool gotOne = false;
    platform::Job producer = LibraryWorkers().Beside([&] { gotOne = !pipe.Fill().empty(); });
    ASSERT_TRUE(producer.Running());
    if (how == "taken") {
      EXPECT_EQ(TakePiece(pipe), piece);
      EXPECT_EQ(TakePiece(pipe), piece);
    } else if (how == "abandoned") {
      pipe.Abandon();
    } else {
      pipe.Fail();
    }
    producer.Join();
    EXPECT_EQ(gotOne, how == "taken") << how;
  }
  for (const std::string how : {"put", "closed", "abandoned", "failed"}) {
    BoundedPipe pipe(8, 4);
    std::vector<std::uint8_t> got{0};
    platform::Job consumer = LibraryWorkers().Beside([&] { got = TakePiece(pipe); });
    ASSERT_TRUE(consumer.Running());
    if (how == "put") {
      PutPiece(pipe, piece);
      // One piece is fewer than a batch: the drain wakes the consumer.
      EXPECT_TRUE(pipe.Drain()) << how;
    } else if (how == "closed") {
      pipe.Close();
    } else if (how == "abandoned") {
      pipe.Abandon();
    } else {
      pipe.Fail();
    }
    consumer.Join();
    EXPECT_EQ(got, how == "put" ? piece : std::vector<std::uint8_t>{}) << how;
  }
  {
    // A drain that the consumer's failure ends.
    BoundedPipe pipe(8, 4);
    platform::Job consumer = LibraryWorkers().Beside([&] {
      if (!pipe.Take().empty()) pipe.Fail();
    });
    ASSERT_TRUE(consumer.Running());
    PutPiece(pipe, piece);
    EXPECT_FALSE(pipe.Drain());
    consumer.Join();
    EXPECT_EQ(pipe.Ending(), End::kFailed);
  }
}

TEST(BoundedPipe, APipeWithoutRoomIsRefused) {
  EXPECT_THROW(BoundedPipe(0, 4), std::invalid_argument);
  EXPECT_THROW(BoundedPipe(8, 0), std::invalid_argument);
  EXPECT_THROW(BoundedPipe(8, BoundedPipe::kMaxPieces + 1), std::invalid_argument);
  BoundedPipe pipe(8, 2);
  EXPECT_THROW(pipe.Put(1), std::logic_error);  // no piece was filled
  ASSERT_EQ(pipe.Fill().size(), 8u);
  EXPECT_THROW(pipe.Put(9), std::logic_error);  // more than a piece
}

}  // namespace
}  // namespace retaillink::testing
