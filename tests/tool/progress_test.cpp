// The progress bar against a clock of the test's own: it is redrawn at most
// ten times a second however often it is updated.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "progress.hpp"

namespace retaillink::tool {
namespace {

using namespace std::chrono_literals;

// Draws the bar into a memory stream and feeds it a clock that stands still until a test moves
// now_, so the timing is exact and no test waits. The bar starts each drawing with a carriage
// return, which lets Draws count redraws in the text that Written returns. A test makes its bar
// with Bar, then alternates steps of now_ with Tick or Update and looks at the count.
class ProgressBarTest : public ::testing::Test {
 protected:
  ProgressBarTest() { out_ = ::open_memstream(&buffer_, &size_); }
  // The stream must be closed before the buffer is freed, since it may still write to it;
  // open_memstream leaves the freeing to the caller.
  ~ProgressBarTest() override {
    if (out_) std::fclose(out_);
    std::free(buffer_);
  }

  ProgressBar Bar(bool enabled = true) {
    // The lambda reads now_ at the time of the call, so moving now_ after the bar is made still
    // reaches it.
    return ProgressBar(enabled, out_, [this] { return now_; });
  }
  std::string Written() {
    // buffer_ and size_ are valid only after a flush or close of the stream.
    std::fflush(out_);
    return std::string(buffer_, size_);
  }
  static std::size_t Draws(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += c == '\r';
    return n;
  }

  ProgressBar::Clock::time_point now_{1h};  // any start
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* out_ = nullptr;
};

TEST_F(ProgressBarTest, DrawsAtTheStartAndTheEndAndAtMostTenTimesASecondBetween) {
  ProgressBar bar = Bar();
  bar.Begin("reading goods.txt", 1'000'000);
  EXPECT_EQ(Draws(Written()), 1u);
  // A 0.4 s import: 6,006 pump points and 245 chunks read, evenly spread.
  const int steps = 6006;
  for (int i = 1; i <= steps; ++i) {
    // Whole microseconds: 400000 / 6006 gives 66, so the loop covers 396,396 µs, with room for
    // three redraws 100 ms apart.
    now_ += std::chrono::microseconds(400'000) / steps;
    bar.Tick();
    // The cast comes first because 6006 * 1'000'000 does not fit a 32-bit int.
    if (i % 24 == 0) bar.Update(static_cast<std::uint64_t>(i) * 1'000'000 / steps);
  }
  const std::size_t between = Draws(Written()) - 1;
  EXPECT_GE(between, 3u);
  EXPECT_LE(between, 4u);
  bar.End();
  const std::string all = Written();
  EXPECT_EQ(Draws(all), between + 2);
  // The last Update, at i = 6000, reported 999000 bytes; End still shows the bar full.
  EXPECT_NE(all.find("100% 1000000/1000000 bytes\n"), std::string::npos) << all;
  EXPECT_EQ(bar.Redraws(), Draws(all));
}

TEST_F(ProgressBarTest, WaitsAWholeIntervalAfterEachRedraw) {
  ProgressBar bar = Bar();
  bar.Begin("sending goods.txtG", 100);
  for (int i = 1; i <= 99; ++i) {
    now_ += 1ms;
    bar.Update(static_cast<std::uint64_t>(i));
  }
  EXPECT_EQ(Draws(Written()), 1u);  // 99 ms after the first draw
  now_ += 1ms;
  bar.Update(100);
  EXPECT_EQ(Draws(Written()), 2u);
  EXPECT_NE(Written().find("100% 100/100 bytes"), std::string::npos);
}

// With a total of 0 the ticks change nothing in the bar's text, so even 50 seconds of them add no
// drawing.
TEST_F(ProgressBarTest, AnUnchangedBarIsNotSentAgain) {
  ProgressBar bar = Bar();
  bar.Begin("building the index", 0);
  for (int i = 0; i < 50; ++i) {
    now_ += 1s;
    bar.Tick();
  }
  EXPECT_EQ(Draws(Written()), 1u);
}

TEST_F(ProgressBarTest, DrawsNothingWhenNotEnabled) {
  ProgressBar bar = Bar(false);
  bar.Begin("reading", 10);
  now_ += 1s;
  bar.Update(5);
  bar.End();
  EXPECT_EQ(Written(), "");
  ProgressBar quiet = Bar();
  quiet.SetEnabled(false);  // -q
  quiet.Begin("reading", 10);
  quiet.End();
  EXPECT_EQ(Written(), "");
}

// The label is shortened in its middle: the leading word stays, and dots replace the front of the
// path.
TEST_F(ProgressBarTest, ALongLabelKeepsItsEnd) {
  ProgressBar bar = Bar();
  bar.Begin("sending /a/very/long/folder/name/goods.txtG", 1);
  EXPECT_NE(Written().find("sending ...name/goods.txtG ["), std::string::npos) << Written();
}

}  // namespace
}  // namespace retaillink::tool
