/*
 * Splits a text into fields and records and hands them to the sink as they are found, without
 * storing any field bytes. Feed looks for the next special byte with RunEnd, passes the bytes
 * before it on through Run, and then acts on that byte by the current state. What a byte leaves
 * for the next one to decide is kept in flags, so a piece may end anywhere, even inside a CR LF or
 * a two-byte character. Finish has to follow the last Feed: it settles what is still open and ends
 * a last record that has no line end.
 */
#include "prepare/csv_reader.hpp"

#include <bit>

#include "bytes/byte_words.hpp"
#include "prepare/code_page_936.hpp"

namespace retaillink::prepare {
namespace {

using bytes::LoadWord;
using bytes::Splat;
using bytes::Word;
using bytes::ZeroBytes;

// The first byte from p on that is `stop`, a CR, a LF or a zero byte; a
// run of field bytes ends there. With lead bytes about, each byte is asked
// of the table (a lead byte ends a run too).
const std::uint8_t* RunEnd(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t stop,
                           const std::array<bool, 256>& table, bool words) {
  // The word loop does not test for lead bytes, so callers allow it only without leadBytes. The
  // table loop below handles the last seven bytes or fewer.
  if (words) {
    const Word stops = Splat(stop), crs = Splat(0x0D), lfs = Splat(0x0A);
    while (end - p >= 8) {
      const Word w = LoadWord(p);
      const Word hit =
          ZeroBytes(w ^ stops) | ZeroBytes(w ^ crs) | ZeroBytes(w ^ lfs) | ZeroBytes(w);
      // The lowest marked bit belongs to the earliest matching byte, and shifting by 3 turns its
      // bit number into a byte offset: bit 23 gives offset 2. This needs the first byte in memory
      // to be the lowest of the word.
      if (hit != 0) return p + (std::countr_zero(hit) >> 3);
      p += 8;
    }
  }
  while (p != end && !table[*p]) ++p;
  return p;
}

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kZero = 0x00;
constexpr std::uint8_t kSpace = 0x20;

// The characters a run of bytes holds: UTF-8 continuation bytes begin none.
std::uint64_t Characters(const std::uint8_t* from, const std::uint8_t* to, bool utf8) {
  if (!utf8) return static_cast<std::uint64_t>(to - from);
  std::uint64_t n = 0;
  // A character is counted at its first byte, so 0xC3 0xA9 counts as one, also when a piece ends
  // between the two.
  for (; from != to; ++from) n += (*from & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

CsvReader::CsvReader(const CsvLayout& layout, CsvSink& sink) : layout_(layout), sink_(sink) {
  for (auto* table : {&special_, &specialQuoted_}) {
    (*table)[kCr] = (*table)[kLf] = (*table)[kZero] = true;
    if (layout_.leadBytes)
      for (unsigned b = 0x81; b <= 0xFE; ++b) (*table)[b] = true;
  }
  // The separator is special only outside quotes and the quote only inside them. That is what
  // makes a separator in a quoted field, and a quote in the middle of an unquoted one, plain data.
  special_[layout_.separator] = true;
  specialQuoted_[kQuote] = true;
}

void CsvReader::NewLine() {
  ++line_;
  character_ = 1;
}

void CsvReader::EndField() {
  sink_.FieldEnd();
  ++field_;
  state_ = State::kFieldStart;
}

// Ends the last field as well, so callers must not call EndField first. The sink runs before the
// counters are reset and still sees the field number and line of the record that is ending.
void CsvReader::EndRecord() {
  sink_.FieldEnd();
  sink_.RecordEnd();
  state_ = State::kFieldStart;
  field_ = 1;
  recordOpen_ = false;
  NewLine();
  recordLine_ = line_;
}

void CsvReader::QuotedFieldRead() {
  // The line comes from the opening quote, because line_ may have moved on through breaks inside
  // the field.
  if (quotedFields_++ == 0) firstQuotedLine_ = quoteOpened_.line;
}

void CsvReader::Run(const std::uint8_t* from, const std::uint8_t* to) {
  // The sink must be called before character_ advances, as Position() has to name the first of
  // these bytes while it runs.
  sink_.FieldBytes(std::span(from, to));
  character_ += Characters(from, to, layout_.utf8);
  recordOpen_ = true;
}

void CsvReader::BreakInField(const std::uint8_t* at) {
  static constexpr std::uint8_t kBlank[] = {kSpace};
  sink_.Event(ReaderEvent::kLineBreakInField, Position());
  sink_.FieldBytes(kBlank);
  NewLine();
  // Only a CR can have a second half: CR LF gives one space, while LF LF gives two spaces and
  // counts two lines.
  breakInQuotes_ = *at == kCr;
}

void CsvReader::LineEndByte(const std::uint8_t* at) {
  if (*at == kCr) {
    switch (layout_.lineEnds) {
      case LineEnds::kDevice:
      case LineEnds::kAuto:
        EndRecord();
        skipLineFeed_ = true;
        return;
      case LineEnds::kCr: EndRecord(); return;
      case LineEnds::kLf:
      case LineEnds::kCrLf:
        // The next byte says whether this is a line end.
        pendingCr_ = true;
        // The position is saved because the event may only be raised when the next byte arrives,
        // perhaps in another Feed.
        pendingCrAt_ = Position();
        return;
    }
    return;
  }
  switch (layout_.lineEnds) {
    case LineEnds::kAuto:
    case LineEnds::kLf: EndRecord(); return;
    case LineEnds::kDevice: sink_.Event(ReaderEvent::kLineFeedAsData, Position()); [[fallthrough]];
    case LineEnds::kCrLf:
    case LineEnds::kCr:
      // A LF kept after a closing quote must leave kQuoteInQuoted, or a quote following it would
      // be read as the second of a doubled pair.
      if (state_ == State::kFieldStart || state_ == State::kQuoteInQuoted)
        state_ = State::kUnquoted;
      Run(at, at + 1);
      return;
  }
}

void CsvReader::Feed(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  while (p != end) {
    // What the byte before said of this one.
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (*p == kLf) {
        // EndRecord already counted this line at the CR, so the LF is dropped without calling
        // NewLine.
        ++p;
        continue;
      }
    }
    if (breakInQuotes_) {
      breakInQuotes_ = false;
      if (*p == kLf && state_ == State::kQuoted) {
        ++p;
        continue;
      }
    }
    if (pendingCr_) {
      pendingCr_ = false;
      const bool lineFeed = *p == kLf;
      if (!lineFeed) sink_.Event(ReaderEvent::kCarriageReturnInLine, pendingCrAt_);
      // The record ends either way, but only a LF is consumed. With kLf, "a", CR, "b" reports the
      // CR, ends the record "a" and leaves "b" to begin the next one.
      EndRecord();
      if (lineFeed) ++p;
      continue;
    }
    if (pendingLead_) {
      pendingLead_ = false;
      // This comes before the state switch so that a trail byte equal to the separator, such as
      // 0x7C, stays data. A byte that is no trail byte is read in the usual way below.
      if (IsTrailByte(*p)) {
        Run(p, p + 1);
        ++p;
        continue;
      }
    }

    switch (state_) {
      case State::kFieldStart:
        if (*p == kQuote && layout_.quoting == Quoting::kRead) {
          quoteOpened_ = Position();
          ++character_;
          recordOpen_ = true;
          state_ = State::kQuoted;
          ++p;
          continue;
        }
        if (*p == kQuote && layout_.quoting == Quoting::kWatch)
          sink_.Event(ReaderEvent::kQuotedFieldNotRead, Position());
        state_ = State::kUnquoted;
        [[fallthrough]];
      case State::kUnquoted: {
        const std::uint8_t* q = RunEnd(p, end, layout_.separator, special_, !layout_.leadBytes);
        if (q != p) Run(p, q);
        p = q;
        if (p == end) break;
        const std::uint8_t b = *p;
        if (b == layout_.separator) {
          // A line holding just a separator has no field bytes, and after EndField the state is
          // kFieldStart again. This flag is then what makes Finish end the second, empty field.
          recordOpen_ = true;
          ++character_;
          EndField();
        } else if (b == kCr || b == kLf) {
          LineEndByte(p);
        } else if (b == kZero) {
          sink_.Event(ReaderEvent::kZeroByte, Position());
          ++character_;
          recordOpen_ = true;
        } else {  // a lead byte
          Run(p, p + 1);
          pendingLead_ = true;
        }
        ++p;
        break;
      }
      case State::kQuoted: {
        const std::uint8_t* q = RunEnd(p, end, kQuote, specialQuoted_, !layout_.leadBytes);
        if (q != p) Run(p, q);
        p = q;
        if (p == end) break;
        const std::uint8_t b = *p;
        if (b == kQuote) {
          ++character_;
          // Whether this quote closes the field or is half of a doubled one depends on the next
          // byte, so nothing goes to the sink yet.
          state_ = State::kQuoteInQuoted;
        } else if (b == kCr || b == kLf) {
          BreakInField(p);
        } else if (b == kZero) {
          sink_.Event(ReaderEvent::kZeroByte, Position());
          ++character_;
        } else {  // a lead byte
          Run(p, p + 1);
          pendingLead_ = true;
        }
        ++p;
        break;
      }
      case State::kQuoteInQuoted: {
        const std::uint8_t b = *p;
        if (b == kQuote) {
          // A doubled quote: one quote of the text.
          Run(p, p + 1);
          state_ = State::kQuoted;
          ++p;
        } else if (b == layout_.separator) {
          QuotedFieldRead();
          ++character_;
          EndField();
          ++p;
        } else if (b == kCr || b == kLf) {
          QuotedFieldRead();
          LineEndByte(p);
          ++p;
        } else {
          // Bytes after the closing quote are kept, as an unquoted field's.
          sink_.Event(ReaderEvent::kTextAfterQuote, Position());
          // The byte is not consumed: the next turn of the loop reads it as unquoted data, so
          // "ab"c yields abc. Such a field is not counted by QuotedFieldRead.
          state_ = State::kUnquoted;
        }
        break;
      }
    }
  }
}

void CsvReader::Finish() {
  // Set before any EndRecord below, so the sink can tell from AtEnd() that this is the last
  // record.
  atEnd_ = true;
  pendingLead_ = false;
  skipLineFeed_ = false;
  breakInQuotes_ = false;
  if (pendingCr_) {
    // A carriage return at the very end ends the last line.
    pendingCr_ = false;
    EndRecord();
    return;
  }
  if (state_ == State::kQuoted) {
    sink_.Event(ReaderEvent::kQuoteNotClosed, quoteOpened_);
    EndRecord();
    return;
  }
  if (state_ == State::kQuoteInQuoted) QuotedFieldRead();
  // A text that is empty or stops right after a line end has nothing open here and gets no extra
  // record.
  if (recordOpen_ || state_ != State::kFieldStart) EndRecord();
}

}  // namespace retaillink::prepare
