// The four listeners against a scripted device: where each report lands in
// the caller's buffer, the returned length, the reads made and allowed, and
// the acknowledgement with its pause. Buffers are heap blocks of exactly the
// size the caller is promised to need, so a write past it is caught by the
// address sanitizer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "link/device_link.hpp"
#include "support/fakes.hpp"

namespace retaillink::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Filler for the caller's buffer before a call. The payload patterns with the default seeds run
// from 0x12 to 0x73 and from 0x82 to 0xBC, so none of their bytes can pass for filler.
constexpr std::uint8_t kUntouched = 0xEE;
// The value of byte 60, the last of a 61-byte report, that together with a byte 1 of 59 or more
// calls for another report.
constexpr std::uint8_t kMarker = 0xF0;

// A first report: id 1, L, record bytes counting up from `seed`, and byte 60
// the marker or a record byte.
Bytes FirstReport(std::uint8_t l, bool marker, std::uint8_t seed = 0x10, std::size_t size = 61) {
  // The size must be at least 61, since byte 60 is set below whatever the size. Larger sizes serve
  // the tests with longer input reports.
  Bytes r(size);
  r[0] = 0x01;
  r[1] = l;
  for (std::size_t i = 2; i < size; ++i) r[i] = static_cast<std::uint8_t>(seed + i);
  r[60] = marker ? kMarker : 0x7E;
  return r;
}

// A continuation: byte 0 is not examined, so it carries no id of its own.
Bytes Continuation(std::uint8_t n, bool marker, std::uint8_t seed = 0x80) {
  Bytes r(61);
  r[0] = 0x55;
  r[1] = n;
  for (std::size_t i = 2; i < 61; ++i) r[i] = static_cast<std::uint8_t>(seed + i);
  // Without the marker the last byte follows the pattern, so a seed of 0xB4 must be avoided: 0xB4
  // + 60 is 0xF0, the marker itself. The default seed gives 0xBC.
  r[60] = marker ? kMarker : static_cast<std::uint8_t>(seed + 60);
  return r;
}

// The acknowledgement a test expects: a0 and a1 are buffer bytes 2 and 3, a2 and a3 are the two
// neighbouring bytes at the position that belongs to the listener.
Bytes Ack(std::uint8_t a0, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3) {
  return Report61({0x02, 0x04, a0, a1, a2, a3});
}

// buffer[at, at + n) equals the payload of `report`, from its byte 2.
::testing::AssertionResult PayloadAt(const Bytes& buffer, std::size_t at, const Bytes& report,
                                     std::size_t n) {
  // For a 61-byte report n may be at most 59, because the comparison reads up to report[n + 1].
  // With n of 0 nothing is compared and the result is success.
  for (std::size_t i = 0; i < n; ++i) {
    if (buffer[at + i] != report[2 + i]) {
      return ::testing::AssertionFailure() << "byte " << at + i << " is " << int(buffer[at + i])
                                           << ", expected " << int(report[2 + i]);
    }
  }
  return ::testing::AssertionSuccess();
}

bool UntouchedFrom(const Bytes& buffer, std::size_t from) {
  // The place `from` may equal the buffer's size, which leaves an empty range and gives true, but
  // must not exceed it.
  return std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(),
                     [](std::uint8_t b) { return b == kUntouched; });
}

// Bytes 40 and 41 lie within the first report's first 60 bytes, which a continuation leaves alone,
// so the expected acknowledgement is the same for short and continued records.
constexpr std::int32_t kPosition = 40;

struct Listener {
  const char* name;
  std::size_t bufferSize;
  int readsAllowed;                  // for continuations
  std::optional<std::size_t> ackAt;  // a2 and a3; none: no acknowledgement
  bool pausesFirst;
  int (*listen)(platform::CHIDDevice&, platform::Clock&, std::uint8_t*);
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Listener& l, std::ostream* os) { *os << l.name; }

// The order matters: SingleContinuationListener takes the first three rows, so ListenerPOS has to
// stay behind them. The lambdas must capture nothing, or they would not convert to the function
// pointer.
const Listener kListeners[] = {
    {"ListenerUSBCMD", link::kListenerBufferSize, 10, std::nullopt, false,
     [](platform::CHIDDevice& d, platform::Clock&, std::uint8_t* b) {
       return link::ListenerUSBCMD(d, b);
     }},
    {"Listener2", link::kListenerBufferSize, 10, 11, true,
     [](platform::CHIDDevice& d, platform::Clock& c, std::uint8_t* b) {
       return link::Listener2(d, c, b);
     }},
    {"Listener3t", link::kListenerBufferSize, 10, 30, false,
     [](platform::CHIDDevice& d, platform::Clock&, std::uint8_t* b) {
       return link::Listener3t(d, b);
     }},
    {"ListenerPOS", link::kListenerPOSBufferSize, 30, kPosition, false,
     [](platform::CHIDDevice& d, platform::Clock&, std::uint8_t* b) {
       return link::ListenerPOS(d, b, kPosition);
     }},
};

// Runs each test once per row of the table. A test queues reports on the device, calls Listen,
// then checks the result, the buffer, the reads and what was sent. Tests that loop over cases
// assign a fresh device between passes so that counts and leftover reports do not carry over.
class EveryListener : public ::testing::TestWithParam<Listener> {
 protected:
  ScriptedDevice device;
  RecordingClock clock;
  Bytes buffer = Bytes(GetParam().bufferSize, kUntouched);
  std::size_t sentAtPause = 0;

  void SetUp() override {
    // The hook captures the fixture, not the device's state, so it still sees the right object
    // after a test assigns a new ScriptedDevice to the member.
    clock.onSleep = [this](std::uint32_t) { sentAtPause = device.sent.size(); };
  }

  int Listen() { return GetParam().listen(device, clock, buffer.data()); }

  // The acknowledgement of the listener's kind was sent, alone, after its
  // pause; or nothing at all for a listener that does not acknowledge.
  void ExpectAcknowledged() {
    const Listener& l = GetParam();
    if (!l.ackAt) {
      EXPECT_THAT(device.sent, IsEmpty());
      EXPECT_THAT(clock.sleeps, IsEmpty());
      return;
    }
    const std::size_t at = *l.ackAt;
    // The expected bytes come from the buffer as it is now, so call this after exactly one
    // successful Listen and before the buffer is refilled. TheAcknowledgementCarriesItsBufferBytes
    // ties the same bytes to the report itself.
    EXPECT_THAT(device.sent, ElementsAre(Ack(buffer[2], buffer[3], buffer[at], buffer[at + 1])));
    if (l.pausesFirst) {
      EXPECT_THAT(clock.sleeps, ElementsAre(1));
      // Zero is also the starting value of sentAtPause, so this check means something only
      // together with the one above, which shows that the sleep took place.
      EXPECT_EQ(sentAtPause, 0u) << "the pause comes before the acknowledgement";
    } else {
      EXPECT_THAT(clock.sleeps, IsEmpty());
    }
  }

  void ExpectNothingSent() {
    EXPECT_THAT(device.sent, IsEmpty());
    EXPECT_THAT(clock.sleeps, IsEmpty());
  }
};

// The row's name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Listeners, EveryListener, ::testing::ValuesIn(kListeners),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EveryListener, AShortRecordIsOneReport) {
  const Bytes report = Report61({0x01, 0x05, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
  device.QueueInput(report);
  // Queued as bait: a listener that read on after a complete record would take it, and the count
  // of reads would show 2.
  device.QueueInput(Continuation(10, false));
  // L is 5, and the result adds the id and L bytes to it: 2 + 5 = 7. The whole 61-byte report
  // still lands in the buffer, not just those 7 bytes.
  EXPECT_EQ(Listen(), 7);
  EXPECT_TRUE(std::equal(report.begin(), report.end(), buffer.begin()));
  EXPECT_TRUE(UntouchedFrom(buffer, 61));
  EXPECT_EQ(device.readsAttempted, 1);
  ExpectAcknowledged();
}

TEST_P(EveryListener, TheAcknowledgementCarriesItsBufferBytes) {
  Bytes report = FirstReport(0x30, false);
  device.QueueInput(report);
  // L is 0x30, or 48, so the result is 50, and one report is enough.
  ASSERT_EQ(Listen(), 0x32);
  const Listener& l = GetParam();
  if (l.ackAt) {
    const std::size_t at = *l.ackAt;
    EXPECT_THAT(device.sent, ElementsAre(Ack(report[2], report[3], report[at], report[at + 1])));
  }
  ExpectAcknowledged();
}

TEST_P(EveryListener, AFirstReportMustCarryReportId1) {
  for (std::uint8_t id : {0x00, 0x02, 0x04, 0xFF}) {
    // The previous pass leaves its continuation unread, so the queue is emptied here. The list of
    // sent reports is kept, which lets the single check after the loop cover all four ids.
    device.inputs.clear();
    device.readsAttempted = 0;
    // L and the marker would call for a continuation, so a single read shows that the wrong id
    // ends the call before that rule is applied.
    Bytes report = FirstReport(0x3B, true);
    report[0] = id;
    device.QueueInput(report);
    device.QueueInput(Continuation(20, false));
    EXPECT_EQ(Listen(), -1) << int(id);
    EXPECT_EQ(device.readsAttempted, 1) << int(id);
    EXPECT_EQ(buffer[0], id);  // the buffer holds what the read left
  }
  ExpectNothingSent();
}

TEST_P(EveryListener, AFailedFirstReadSendsNothing) {
  device.QueueFailure();
  // A good report waits behind the failure to show that the first read, unlike the reads for a
  // continuation, is not tried again.
  device.QueueInput(FirstReport(0x05, false));
  EXPECT_EQ(Listen(), -1);
  EXPECT_EQ(device.readsAttempted, 1);
  EXPECT_TRUE(UntouchedFrom(buffer, 0));
  ExpectNothingSent();
}

TEST_P(EveryListener, ANullBufferReadsNothing) {
  device.QueueInput(FirstReport(0x05, false));
  EXPECT_EQ(GetParam().listen(device, clock, nullptr), -1);
  EXPECT_EQ(device.readsAttempted, 0);
  ExpectNothingSent();
}

// Only byte 1 of 59 or more together with the marker calls for a
// continuation; L counts in the result either way.
TEST_P(EveryListener, TheContinuationRule) {
  struct Case {
    std::uint8_t l;
    bool marker;
    bool continues;
  } cases[] = {{0x3A, true, false},  {0x3A, false, false}, {0x3B, false, false},
               {0x3B, true, true},   {0x3C, true, true},   {0xFF, true, true},
               {0xFF, false, false}, {0x00, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "L " << int(c.l) << (c.marker ? " marker" : ""));
    device = ScriptedDevice{};
    std::fill(buffer.begin(), buffer.end(), kUntouched);
    const Bytes first = FirstReport(c.l, c.marker);
    const Bytes next = Continuation(20, false);
    device.QueueInput(first);
    device.QueueInput(next);
    const int length = Listen();
    EXPECT_EQ(device.readsAttempted, c.continues ? 2 : 1);
    if (c.continues) {
      EXPECT_EQ(length, 2 + c.l + 20);
      EXPECT_TRUE(std::equal(first.begin(), first.begin() + 60, buffer.begin()));
      EXPECT_TRUE(PayloadAt(buffer, 60, next, 20));
      EXPECT_TRUE(UntouchedFrom(buffer, 80));
    } else {
      EXPECT_EQ(length, 2 + c.l);
      EXPECT_TRUE(std::equal(first.begin(), first.end(), buffer.begin()));
      EXPECT_TRUE(UntouchedFrom(buffer, 61));
    }
  }
}

TEST_P(EveryListener, AContinuationOf20LandsAt60) {
  const Bytes first = FirstReport(0x3B, true);
  const Bytes next = Continuation(20, false);
  device.QueueInput(first);
  device.QueueInput(next);
  // 2 + 59 + 20 = 81, one more than the 80 bytes the record occupies, because L counts the marker
  // that the continuation overwrites.
  EXPECT_EQ(Listen(), 81);
  EXPECT_TRUE(PayloadAt(buffer, 60, next, 20));
  EXPECT_TRUE(UntouchedFrom(buffer, 80));
  ExpectAcknowledged();
}

// n from 0 to 59 is copied and counted as it is; a larger byte 1 is taken
// as 59, the most a report holds.
TEST_P(EveryListener, ContinuationsOfEverySize) {
  std::vector<int> sizes;
  for (int n = 0; n <= 59; ++n) sizes.push_back(n);
  for (int n : {60, 61, 98, 200, 255}) sizes.push_back(n);
  for (int n : sizes) {
    SCOPED_TRACE(::testing::Message() << "n " << n);
    device = ScriptedDevice{};
    std::fill(buffer.begin(), buffer.end(), kUntouched);
    const Bytes first = FirstReport(0x3B, true);
    const Bytes next = Continuation(static_cast<std::uint8_t>(n), false);
    device.QueueInput(first);
    device.QueueInput(next);
    const auto taken = static_cast<std::size_t>(std::min(n, 59));
    EXPECT_EQ(Listen(), static_cast<int>(2 + 59 + taken));
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 60, buffer.begin()));
    EXPECT_TRUE(PayloadAt(buffer, 60, next, taken));
    // An empty continuation copies nothing, so the marker of the first report stays in place and
    // the length is 61.
    EXPECT_EQ(buffer[60], taken == 0 ? kMarker : next[2]);
    // The first report alone fills 61 bytes. With nothing taken, 60 + 0 would wrongly include the
    // marker at byte 60 in the untouched part.
    EXPECT_TRUE(UntouchedFrom(buffer, std::max<std::size_t>(61, 60 + taken)));
    EXPECT_EQ(device.readsAttempted, 2);
  }
}

TEST_P(EveryListener, FailedReadsBeforeTheContinuationWithinTheAllowance) {
  const Bytes next = Continuation(20, false);
  device.QueueInput(FirstReport(0x3B, true));
  // One read of the allowance is left for the continuation: with 10 allowed, 9 failures and then
  // the report, which makes 11 reads with the first.
  for (int i = 0; i < GetParam().readsAllowed - 1; ++i) device.QueueFailure();
  device.QueueInput(next);
  EXPECT_EQ(Listen(), 81);
  EXPECT_EQ(device.readsAttempted, 1 + GetParam().readsAllowed);
  EXPECT_TRUE(PayloadAt(buffer, 60, next, 20));
  ExpectAcknowledged();
}

TEST_P(EveryListener, MoreFailedReadsThanAllowedGiveMinus1) {
  const Bytes first = FirstReport(0x3B, true);
  device.QueueInput(first);
  for (int i = 0; i < GetParam().readsAllowed; ++i) device.QueueFailure();
  device.QueueInput(Continuation(20, false));
  EXPECT_EQ(Listen(), -1);
  EXPECT_EQ(device.readsAttempted, 1 + GetParam().readsAllowed);
  EXPECT_EQ(device.inputs.size(), 1u);  // the late continuation is not read
  // A result of -1 does not mean an untouched buffer: the first report, marker included, is still
  // there.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), buffer.begin()));
  EXPECT_TRUE(UntouchedFrom(buffer, 61));
  ExpectNothingSent();
}

TEST_P(EveryListener, AMissingContinuationGivesMinus1) {
  device.QueueInput(FirstReport(0x3B, true));  // the script ends: reads fail
  EXPECT_EQ(Listen(), -1);
  EXPECT_EQ(device.readsAttempted, 1 + GetParam().readsAllowed);
  ExpectNothingSent();
}

// Every read is made with the input report length: the first report lands
// whole, bytes beyond 60 included; a continuation still lands at 60, and
// only its byte 1 and payload are used.
TEST_P(EveryListener, ReadsUseTheInputReportLength) {
  for (std::uint16_t length : {61, 64, 100}) {
    SCOPED_TRACE(::testing::Message() << "input report length " << length);
    device = ScriptedDevice{};
    device.inputLength = length;
    std::fill(buffer.begin(), buffer.end(), kUntouched);
    const Bytes first = FirstReport(0x3B, true, 0x10, length);
    Bytes next = Continuation(2, false);
    // The tail filled with 0x66 stands for what a longer report carries past its payload; the
    // checks below show that it does not reach the buffer.
    next.resize(length, 0x66);
    device.QueueInput(first);
    device.QueueInput(next);
    EXPECT_EQ(Listen(), 2 + 59 + 2);
    EXPECT_THAT(device.readSizes, ElementsAre(length, length));
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 60, buffer.begin()));
    EXPECT_TRUE(PayloadAt(buffer, 60, next, 2));
    // What the first report brought beyond the payload stays.
    for (std::size_t i = 62; i < length; ++i) EXPECT_EQ(buffer[i], first[i]) << i;
    // With a length of 61 the continuation's two bytes land at 60 and 61, so the filler starts at
    // 62. With 64 or 100 the first report reaches further and sets the limit.
    EXPECT_TRUE(UntouchedFrom(buffer, std::max<std::size_t>(length, 62)));
  }
}

// A backend that gives a length outside 61 to 100 cannot make a read run
// past the buffers.
TEST_P(EveryListener, AnInputReportLengthOutsideItsRangeIsHeldToIt) {
  struct Case {
    std::uint16_t given, used;
  } cases[] = {{0, 61}, {8, 61}, {101, 100}, {200, 100}, {0xFFFF, 100}};
  for (const Case& c : cases) {
    device = ScriptedDevice{};
    device.inputLength = c.given;
    device.QueueInput(FirstReport(0x3B, true));
    device.QueueInput(Continuation(59, false));
    EXPECT_EQ(Listen(), 2 + 59 + 59) << c.given;
    EXPECT_THAT(device.readSizes, ElementsAre(c.used, c.used)) << c.given;
  }
}

// ListenerUSBCMD, Listener2 and Listener3t accept one continuation only.
class SingleContinuationListener : public EveryListener {};

// Only tests written for this derived fixture run here; those of EveryListener are registered
// under that name and are not repeated.
INSTANTIATE_TEST_SUITE_P(Listeners, SingleContinuationListener,
                         ::testing::ValuesIn(std::begin(kListeners), std::begin(kListeners) + 3),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SingleContinuationListener, WhatTheContinuationSaysOfFurtherReportsIsNotLookedAt) {
  const Bytes next = Continuation(59, true);
  device.QueueInput(FirstReport(0x3B, true));
  device.QueueInput(next);
  device.QueueInput(Continuation(10, false));
  EXPECT_EQ(Listen(), 2 + 59 + 59);
  EXPECT_EQ(device.readsAttempted, 2);
  EXPECT_EQ(device.inputs.size(), 1u);
  EXPECT_TRUE(PayloadAt(buffer, 60, next, 59));
  // The continuation's last byte lands at 60 + 58 = 118 and stays as plain record data, although
  // it has the marker's value.
  EXPECT_EQ(buffer[118], kMarker);
  ExpectAcknowledged();
}

// The acknowledgement of each listener, byte for byte.
class ListenerTest : public ::testing::Test {
 protected:
  ScriptedDevice device;
  RecordingClock clock;
  Bytes buffer = Bytes(link::kListenerBufferSize, kUntouched);
  Bytes longBuffer = Bytes(link::kListenerPOSBufferSize, kUntouched);

  void QueueTransactionRecord() {
    device.QueueInput(
        Report61({0x01, 0x3B, 0x00, 0x21, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x12, 0x34}));
  }
};

TEST_F(ListenerTest, Listener2AcknowledgesKindAndRecordNumberAfter1Ms) {
  QueueTransactionRecord();
  EXPECT_EQ(link::Listener2(device, clock, buffer.data()), 61);
  EXPECT_THAT(device.sent, ElementsAre(Report61({0x02, 0x04, 0x00, 0x21, 0x12, 0x34})));
  EXPECT_THAT(clock.sleeps, ElementsAre(1));
}

TEST_F(ListenerTest, Listener3tAcknowledgesBytes30And31) {
  // Two different values that break the counting pattern, so that a wrong position or a swapped
  // order shows in the acknowledgement.
  Bytes report = FirstReport(0x3A, false);
  report[30] = 0xC3;
  report[31] = 0x3C;
  device.QueueInput(report);
  EXPECT_EQ(link::Listener3t(device, buffer.data()), 60);
  EXPECT_THAT(device.sent, ElementsAre(Ack(report[2], report[3], 0xC3, 0x3C)));
  EXPECT_THAT(clock.sleeps, IsEmpty());
}

TEST_F(ListenerTest, ListenerUsbCmdNeverSends) {
  device.QueueInput(FirstReport(0x3B, true));
  device.QueueInput(Continuation(59, false));
  EXPECT_EQ(link::ListenerUSBCMD(device, buffer.data()), 120);
  EXPECT_THAT(device.sent, IsEmpty());
  EXPECT_THAT(clock.sleeps, IsEmpty());
}

// A full continuation ending in a marker, then one of
// 10 bytes landing over that marker.
TEST_F(ListenerTest, ListenerPosWalksOverEachMarker) {
  const Bytes first = FirstReport(0x3B, true);
  const Bytes second = Continuation(59, true, 0x40);
  const Bytes third = Continuation(10, false, 0x90);
  device.QueueInput(first);
  device.QueueInput(second);
  device.QueueInput(third);
  EXPECT_EQ(link::ListenerPOS(device, longBuffer.data(), 120), 130);
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 60, longBuffer.begin()));
  EXPECT_TRUE(PayloadAt(longBuffer, 60, second, 58));
  EXPECT_TRUE(PayloadAt(longBuffer, 118, third, 10));
  EXPECT_TRUE(UntouchedFrom(longBuffer, 128));
  EXPECT_THAT(device.sent, ElementsAre(Ack(first[2], first[3], longBuffer[120], longBuffer[121])));
  EXPECT_EQ(longBuffer[120], third[4]);
}

TEST_F(ListenerTest, ListenerPosFailedReadsDoNotMoveTheNextPlace) {
  const Bytes second = Continuation(59, true, 0x40);
  const Bytes third = Continuation(10, false, 0x90);
  device.QueueInput(FirstReport(0x3B, true));
  device.QueueFailure();
  device.QueueInput(second);
  device.QueueFailure();
  device.QueueFailure();
  device.QueueInput(third);
  EXPECT_EQ(link::ListenerPOS(device, longBuffer.data(), 2), 130);
  EXPECT_TRUE(PayloadAt(longBuffer, 60, second, 58));
  EXPECT_TRUE(PayloadAt(longBuffer, 118, third, 10));
  EXPECT_TRUE(UntouchedFrom(longBuffer, 128));
  // One first report, two continuations and three failures: the failures count as reads but leave
  // the place for the next payload at 60 and then at 118.
  EXPECT_EQ(device.readsAttempted, 6);
}

// A continuation of 58 bytes ends the record, marker or not; one whose
// byte 1 is above 59 is taken as 59 and may call for more.
TEST_F(ListenerTest, ListenerPosContinuationRule) {
  const Bytes second = Continuation(0xC8, true, 0x40);
  // With 58 counted bytes the payload ends at byte 59 of the report, so the marker in byte 60 lies
  // outside it and is not copied. The record ends at buffer byte 175.
  const Bytes third = Continuation(58, true, 0x90);
  device.QueueInput(FirstReport(0x3B, true));
  device.QueueInput(second);
  device.QueueInput(third);
  device.QueueInput(Continuation(5, false));
  EXPECT_EQ(link::ListenerPOS(device, longBuffer.data(), 2), 2 + 59 + 59 + 58);
  EXPECT_EQ(device.inputs.size(), 1u);
  EXPECT_TRUE(PayloadAt(longBuffer, 60, second, 58));
  EXPECT_TRUE(PayloadAt(longBuffer, 118, third, 58));
  EXPECT_TRUE(UntouchedFrom(longBuffer, 176));
}

// The longest record: 30 reads, each a full continuation, the last without
// a marker; it fills the 1801 bytes exactly.
TEST_F(ListenerTest, ListenerPosLongestRecordFillsItsBuffer) {
  const Bytes first = FirstReport(0x3B, true);
  std::vector<Bytes> continuations;
  for (int k = 0; k < 30; ++k) {
    // A different seed for each report makes a payload stored in the wrong place visible.
    continuations.push_back(Continuation(59, k < 29, static_cast<std::uint8_t>(k * 7)));
  }
  device.QueueInput(first);
  for (const Bytes& c : continuations) device.QueueInput(c);
  // The result is 1831 for a buffer of 1801 bytes, since 30 overwritten markers are counted too;
  // it must not be used as the number of bytes to read from the buffer. Position 1799 is the
  // highest that leaves room for the second acknowledged byte.
  EXPECT_EQ(link::ListenerPOS(device, longBuffer.data(), 1799), 2 + 59 + 30 * 59);
  EXPECT_EQ(device.readsAttempted, 31);
  for (std::size_t k = 0; k < 30; ++k) {
    // Each further report starts 58 bytes after the one before, on its marker. The last starts at
    // 60 + 58 * 29 = 1742 and keeps all its 59 bytes, up to 1800.
    EXPECT_TRUE(PayloadAt(longBuffer, 60 + 58 * k, continuations[k], k < 29 ? 58 : 59)) << k;
  }
  EXPECT_EQ(longBuffer[1800], continuations[29][60]);
  EXPECT_THAT(device.sent,
              ElementsAre(Ack(first[2], first[3], longBuffer[1799], longBuffer[1800])));
}

TEST_F(ListenerTest, ListenerPosRecordNotEndedWithin30Reads) {
  device.QueueInput(FirstReport(0x3B, true));
  for (int k = 0; k < 10; ++k) device.QueueInput(Continuation(59, true));
  // Ten full continuations and 20 failures use up the 30 reads, so the closing report stays in the
  // queue.
  for (int k = 0; k < 20; ++k) device.QueueFailure();
  device.QueueInput(Continuation(5, false));
  EXPECT_EQ(link::ListenerPOS(device, longBuffer.data(), 2), -1);
  EXPECT_EQ(device.readsAttempted, 31);
  EXPECT_EQ(device.inputs.size(), 1u);
  EXPECT_THAT(device.sent, IsEmpty());

  // One failure less, and the record ends on the 30th read.
  device = ScriptedDevice{};
  device.QueueInput(FirstReport(0x3B, true));
  for (int k = 0; k < 10; ++k) device.QueueInput(Continuation(59, true));
  for (int k = 0; k < 19; ++k) device.QueueFailure();
  device.QueueInput(Continuation(5, false));
  EXPECT_EQ(link::ListenerPOS(device, longBuffer.data(), 2), 2 + 59 + 10 * 59 + 5);
  EXPECT_EQ(device.readsAttempted, 31);
  EXPECT_EQ(device.sent.size(), 1u);
}

TEST_F(ListenerTest, ListenerPosThirtyFullContinuationsAreTooMany) {
  device.QueueInput(FirstReport(0x3B, true));
  // The thirtieth continuation still calls for another, so the allowance ends the call with -1
  // even though no read failed. The thirty-first stays unread.
  for (int k = 0; k < 31; ++k) device.QueueInput(Continuation(0xFF, true));
  EXPECT_EQ(link::ListenerPOS(device, longBuffer.data(), 2), -1);
  EXPECT_EQ(device.readsAttempted, 31);
  EXPECT_THAT(device.sent, IsEmpty());
}

TEST_F(ListenerTest, ListenerPosAcknowledgesAtThePositionGiven) {
  // 0 sends back the id and L, 2 repeats bytes 2 and 3, and 59 takes one byte from each side of
  // the join. 1799 lies far beyond the 90 bytes stored, so the position is not held to the record
  // and the filler there is sent.
  for (std::int32_t position : {0, 2, 59, 60, 1799}) {
    device = ScriptedDevice{};
    const Bytes first = FirstReport(0x3B, true);
    device.QueueInput(first);
    device.QueueInput(Continuation(30, false));
    ASSERT_EQ(link::ListenerPOS(device, longBuffer.data(), position), 91);
    const auto p = static_cast<std::size_t>(position);
    EXPECT_THAT(device.sent, ElementsAre(Ack(first[2], first[3], longBuffer[p], longBuffer[p + 1])))
        << position;
  }
}

TEST(ContinuationFollows, NeedsByte1OfAtLeast59AndTheMarker) {
  Bytes report(61, 0);
  report[60] = kMarker;
  // One byte runs through its whole range while the other keeps a value that calls for a
  // continuation. The counter is an int because a std::uint8_t would wrap at 255 and the loop
  // would not end.
  for (int l = 0; l < 256; ++l) {
    report[1] = static_cast<std::uint8_t>(l);
    EXPECT_EQ(link::ContinuationFollows(report), l >= 59) << l;
  }
  report[1] = 59;
  for (int b = 0; b < 256; ++b) {
    report[60] = static_cast<std::uint8_t>(b);
    EXPECT_EQ(link::ContinuationFollows(report), b == 0xF0) << b;
  }
  // The first 60 bytes alone do not reach the marker's place at byte 60, so the expected answer is
  // false.
  EXPECT_FALSE(link::ContinuationFollows(std::span(report).first(60)));
}

}  // namespace
}  // namespace retaillink::testing
