// The fields of a host text file: a small state machine over its bytes,
// fed in pieces of any size, in fixed memory.
//
// A separator byte ends a field, a line end ends a record. With quotes read
// (RFC 4180), a field that begins with a double quote runs to the next
// quote that is not doubled: separators, doubled quotes ("" for ") and line
// breaks stand inside it; a line break there, which a device text cannot
// hold, is handed on as one space. A quote inside a field that does not
// begin with one is an ordinary byte.
//
// Line ends, by the file's kind:
//   kDevice  as the device's import reads: a CR ends a line, a LF right
//            after it belongs to that end; any other LF is a data byte
//   kAuto    CR LF, LF and CR each end a line
//   kLf      LF ends a line (a CR right before it belongs to it); any other
//            CR is an error, since the device would end a line there
//   kCrLf    CR LF ends a line; a lone LF is a data byte, a lone CR an error
//   kCr      CR ends a line; every LF is a data byte
// The last line is a record whether or not a line end follows it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace retaillink::prepare {

enum class LineEnds { kDevice, kAuto, kLf, kCrLf, kCr };

enum class Quoting {
  kRead,   // quoted fields are read
  kData,   // a quote is an ordinary byte
  kWatch,  // a quote is an ordinary byte, but a field that begins with one is reported
};

struct CsvLayout {
  std::uint8_t separator = ',';
  Quoting quoting = Quoting::kData;
  LineEnds lineEnds = LineEnds::kDevice;
  bool utf8 = false;  // characters are counted as UTF-8 (else each byte is one)
  // Code page 936 bytes with a separator that can be a trail byte (0x40 and
  // above): a lead byte and the trail byte after it are one character, and
  // a separator there separates nothing.
  bool leadBytes = false;
};

// A place in the text: the line (from 1, counting every line end, also
// those inside quoted fields) and the character in it (from 1).
struct TextPosition {
  std::uint64_t line = 1;
  std::uint64_t character = 1;
};

enum class ReaderEvent {
  kLineBreakInField,      // handed on as a space
  kLineFeedAsData,        // kDevice: a LF without a CR before it stays in the field
  kCarriageReturnInLine,  // kLf, kCrLf: a CR that is no line end (taken as one)
  kQuotedFieldNotRead,    // kWatch: a field that begins with a quote
  kTextAfterQuote,        // bytes between a closing quote and the separator (kept)
  kQuoteNotClosed,        // at the end: where the quoted field began
  kZeroByte,              // left out of the field
};

class CsvSink {
 public:
  // Bytes of the current field, unquoted; the reader's Position() is where
  // the first of them stands while this runs. A field may come in several
  // pieces.
  virtual void FieldBytes(std::span<const std::uint8_t> bytes) = 0;
  virtual void FieldEnd() = 0;
  virtual void RecordEnd() = 0;
  virtual void Event(ReaderEvent event, TextPosition at) = 0;

 protected:
  ~CsvSink() = default;
};

class CsvReader {
 public:
  CsvReader(const CsvLayout& layout, CsvSink& sink);

  // Walks the next piece of the text.
  void Feed(std::span<const std::uint8_t> bytes);
  // The text has ended: a last record without a line end is ended, an open
  // quoted field reported.
  void Finish();

  // The field being read (from 1) and the line its record began on.
  std::uint32_t Field() const { return field_; }
  // Whether bytes of a record have been read since the last line end.
  bool InRecord() const { return recordOpen_; }
  // Whether the reader stands at the start of a line with nothing pending
  // from the bytes before: what follows may be read past it (SkipLines).
  bool AtLineStart() const {
    return state_ == State::kFieldStart && !recordOpen_ && !skipLineFeed_ && !pendingCr_ &&
           !pendingLead_ && !breakInQuotes_;
  }
  // Lines that were read past the reader, each ended by its line end.
  void SkipLines(std::uint64_t lines) {
    line_ += lines;
    recordLine_ = line_;
    character_ = 1;
  }
  // Whether the text has ended (the last record is being ended by Finish).
  bool AtEnd() const { return atEnd_; }
  std::uint64_t RecordLine() const { return recordLine_; }
  TextPosition Position() const { return {line_, character_}; }
  // Quoted fields read whole (closed, and followed by a separator or a line
  // end), and the line the first of them began on.
  std::uint64_t QuotedFields() const { return quotedFields_; }
  std::uint64_t FirstQuotedLine() const { return firstQuotedLine_; }

 private:
  enum class State : std::uint8_t {
    kFieldStart,
    kUnquoted,
    kQuoted,
    kQuoteInQuoted,  // a quote inside a quoted field: doubled, or the closing one
  };

  void EndField();
  void EndRecord();
  void NewLine();
  // Field bytes, all of one piece.
  void Run(const std::uint8_t* from, const std::uint8_t* to);
  // A quoted field was closed and ended.
  void QuotedFieldRead();
  // A CR or LF outside a quoted field.
  void LineEndByte(const std::uint8_t* at);
  // A line break inside a quoted field: one space.
  void BreakInField(const std::uint8_t* at);

  CsvLayout layout_;
  CsvSink& sink_;
  std::array<bool, 256> special_{};        // bytes that end a run outside quotes
  std::array<bool, 256> specialQuoted_{};  // inside quotes
  State state_ = State::kFieldStart;
  bool recordOpen_ = false;     // bytes of a record not yet ended
  bool skipLineFeed_ = false;   // a CR ended the line: a LF right after it belongs to it
  bool pendingCr_ = false;      // kLf, kCrLf: a CR whose meaning the next byte decides
  bool breakInQuotes_ = false;  // a CR inside quotes: a LF right after it is the same break
  bool pendingLead_ = false;    // leadBytes: a lead byte whose trail may follow
  bool atEnd_ = false;
  std::uint64_t quotedFields_ = 0;
  std::uint64_t firstQuotedLine_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t character_ = 1;
  std::uint64_t recordLine_ = 1;
  std::uint32_t field_ = 1;
  TextPosition quoteOpened_;
  TextPosition pendingCrAt_;
};

}  // namespace retaillink::prepare
