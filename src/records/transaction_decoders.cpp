// The transaction record decoders: the basic record, the K8/T4 record and
// the 525 record.
#include <algorithm>

#include "records/field_format.hpp"
#include "records/record_codec.hpp"

namespace retaillink::records {

namespace {

constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kBlank = 0x20;

// Text 5 of a transaction record and the text head of a K8 record show at
// most this many bytes; the K8 text tail at most kTailText.
constexpr std::size_t kShortText = 40;
constexpr std::size_t kTailText = 32;

std::size_t KindIndex(std::int32_t layout) { return layout == 0 ? 2 : 3; }

// Big-endian numbers and the six date bytes of a header.
std::uint16_t U16At(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::int32_t I32At(const std::uint8_t* p) {
  const std::uint32_t u = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                          std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
  return static_cast<std::int32_t>(u);
}
std::array<std::uint8_t, 6> DateAt(const std::uint8_t* p) {
  return {p[0], p[1], p[2], p[3], p[4], p[5]};
}

void WriteHead(HeadBytes head, std::uint8_t kind) {
  head[0] = 0xFD;
  head[1] = 0xFA;
  head[2] = kind;
  head[3] = 0x01;
}

// Field 1: two blanks stand for an absent text, so that the host never
// sees the record start with an empty field. A text whose first byte is
// zero is present but empty.
void FirstText(HostText& out, const RecordView& record, std::size_t& pos, std::size_t length) {
  if (length == 0) {
    out.Byte(kBlank);
    out.Byte(kBlank);
  } else {
    const std::size_t n = std::min(length, kWorkAreaText);
    out.Text(record.Block(pos, n), n);
    pos += length;
  }
  out.Separator();
}

// A text written as it stands.
void PlainText(HostText& out, const RecordView& record, std::size_t& pos, std::size_t length) {
  if (length > 0) {
    const std::size_t n = std::min(length, kWorkAreaText);
    out.Text(record.Block(pos, n), n);
    pos += length;
  }
  out.Separator();
}

// Field 3: the host splits it at its tabs, which become separators; an
// absent text becomes two empty fields besides its own.
void ThirdText(HostText& out, const RecordView& record, std::size_t& pos, std::size_t length) {
  if (length == 0) {
    out.Separator();
    out.Separator();
  } else {
    const std::size_t n = std::min(length, kWorkAreaText);
    out.TextReplacing(record.Block(pos, n), n, kTab, kFieldSeparator);
    pos += length;
  }
  out.Separator();
}

// Separator bytes inside a short display text would split the host's
// fields; they show as blanks. The text is at most `length` bytes long.
void DisplayText(HostText& out, const RecordBlock& text, std::size_t length) {
  out.TextReplacing(text, std::min(length, kShortText), kFieldSeparator, kBlank);
  out.Separator();
}

void Number(HostText& out, std::uint32_t value) {
  out.Decimal(value);
  out.Separator();
}

void Hundredths(HostText& out, std::int32_t count) {
  out.Hundredths(count);
  out.Separator();
}

// The two area texts of a 525 record: the scan over indices 8 to
// scanEnd - 1 reads record bytes 13 to scanEnd + 4. Each text ends at a
// zero byte and keeps only its printable bytes, at most a work area's 63;
// every 32nd scan index is a frame byte, never text. Scanning stops once
// both texts have ended, since nothing after them is used.
class AreaScan {
 public:
  // Between two frame bytes lie 31 record bytes.
  static constexpr std::size_t kStretch = 31;

  explicit AreaScan(HostText& out) : out_(out) {}

  bool Done() const { return part_ == 2; }

  // The first `length` bytes of a block (at most a stretch), none of them
  // a frame byte.
  void Scan(const RecordBlock& block, std::size_t length) {
    // A stretch is below 32 bytes: the masks of 32 bytes hold it.
    const blocks::Mask nonPrintable = blocks::NonPrintableMask<32>(block.data());
    std::size_t k = 0;
    while (k < length && !Done()) {
      if (taken_ == kWorkAreaText) {
        // The work area is full: the rest of this text is dropped.
        k = blocks::FirstBelow(blocks::ZeroMask<32>(block.data()) & blocks::From(k), length);
        if (k == length) return;
        EndText();
        ++k;
        continue;
      }
      // The printable bytes up to the next one that is not.
      const std::size_t next = blocks::FirstBelow(nonPrintable & blocks::From(k), length);
      const std::size_t run = std::min(next - k, kWorkAreaText - taken_);
      if (run > 0) {
        out_.Bytes32(block.data() + k, run);
        taken_ += run;
        k += run;
        continue;
      }
      // A zero byte ends the text; any other byte that is not printable is
      // dropped.
      if (block[k] == 0) EndText();
      ++k;
    }
  }

  void Finish() {
    while (!Done()) EndText();
  }

 private:
  void EndText() {
    out_.Separator();
    ++part_;
    taken_ = 0;
  }

  HostText& out_;
  int part_ = 0;
  std::size_t taken_ = 0;
};

void AreaTexts(HostText& out, const RecordView& record, std::size_t scanEnd) {
  constexpr std::size_t kScanToRecord = 5;
  constexpr std::size_t kFramePeriod = 32;
  static_assert(AreaScan::kStretch == kFramePeriod - 1);
  AreaScan scan(out);
  const std::size_t end = scanEnd + kScanToRecord;
  std::size_t i = 8 + kScanToRecord;
  while (i < end && !scan.Done()) {
    // The bytes up to the next frame byte.
    const std::size_t frame =
        ((i - kScanToRecord) / kFramePeriod + 1) * kFramePeriod + kScanToRecord;
    const RecordBlock block = record.Block(i);
    scan.Scan(block, std::min(frame, end) - i);
    i = frame + 1;
  }
  scan.Finish();
}

}  // namespace

[[gnu::flatten]] std::size_t AnalyseData2(std::span<const std::uint8_t> whole,
                                          std::int32_t /*length*/, std::int32_t layout,
                                          HeadBytes head, std::span<std::uint8_t> text) {
  const std::size_t bodyStart = BodyStart(layout);
  const RecordStart start(whole, bodyStart + 23);
  const std::uint8_t kind = start[KindIndex(layout)];
  // The header, read before the text is written.
  const std::uint8_t* const body = start.data() + bodyStart;
  const std::uint32_t number = body[0] & 0x0F;
  const std::size_t length1 = body[1] & 0x3F;
  const std::size_t length2 = body[2] & 0x3F;
  const std::size_t length3 = body[3] & 0x3F;
  const std::size_t length4 = body[4] & 0x1F;
  const std::size_t length5 = body[5];
  const std::uint16_t recordNumber = U16At(body + 7);
  const std::array<std::uint8_t, 6> date = DateAt(body + 9);
  const std::int32_t value1 = I32At(body + 15);
  const std::int32_t value2 = I32At(body + 19);
  RecordReach reach(bodyStart + 23);
  reach.Text(length1, kWorkAreaText);
  reach.Text(length2, kWorkAreaText);
  reach.Text(length3, kWorkAreaText);
  reach.Text(length4, kWorkAreaText);
  reach.Text(length5, kShortText);
  const RecordView record(whole, reach.end());
  WriteHead(head, kind);

  HostText::Buffer buffer;
  HostText out(buffer);
  std::size_t pos = bodyStart + 23;
  FirstText(out, record, pos, length1);
  PlainText(out, record, pos, length2);
  ThirdText(out, record, pos, length3);
  PlainText(out, record, pos, length4);
  // Text 5 is the last: only what is shown of it is read.
  DisplayText(out, record.Block(pos, std::min(length5, kShortText)), length5);
  Hundredths(out, value2);
  Hundredths(out, value1);
  Number(out, number);
  Number(out, kind);
  Number(out, recordNumber);
  out.Date(date.data());
  out.Separator();
  return out.CopyTo(text);
}

[[gnu::flatten]] std::size_t AnalyseDataK8(std::span<const std::uint8_t> whole,
                                           std::int32_t /*length*/, std::int32_t layout,
                                           HeadBytes head, std::span<std::uint8_t> text) {
  const std::size_t bodyStart = BodyStart(layout);
  const RecordStart start(whole, bodyStart + 28);
  const std::uint8_t kind = start[KindIndex(layout)];
  // The header, read before the text is written.
  const std::uint8_t* const body = start.data() + bodyStart;
  const std::uint32_t number = body[0] & 0x0F;
  const std::array<std::size_t, 8> lengths{body[1] & 0x3Fu, body[2] & 0x3Fu, body[3] & 0x3Fu,
                                           body[4] & 0x3Fu, body[5] & 0x3Fu, body[6] & 0x3Fu,
                                           body[7],         body[8]};
  const std::uint16_t recordNumber = U16At(body + 10);
  const std::array<std::uint8_t, 6> date = DateAt(body + 12);
  const std::int32_t value1 = I32At(body + 20);
  const std::int32_t value2 = I32At(body + 24);
  RecordReach reach(bodyStart + 28);
  reach.Text(lengths[0], kWorkAreaText);
  reach.Text(lengths[1], kWorkAreaText);
  reach.Text(lengths[2], kWorkAreaText);
  reach.Text(lengths[3], kWorkAreaText);
  reach.Text(lengths[4], kWorkAreaText);
  reach.Text(lengths[5], kWorkAreaText);
  reach.Text(lengths[6], kWorkAreaText);
  reach.Text(lengths[7], kWorkAreaText);
  const RecordView record(whole, reach.end());
  WriteHead(head, kind);

  HostText::Buffer buffer;
  HostText out(buffer);
  std::size_t pos = bodyStart + 28;
  FirstText(out, record, pos, lengths[0]);
  PlainText(out, record, pos, lengths[1]);
  ThirdText(out, record, pos, lengths[2]);
  PlainText(out, record, pos, lengths[3]);
  PlainText(out, record, pos, lengths[4]);
  PlainText(out, record, pos, lengths[5]);

  // Text 7 carries a head and, after its first tab, a tail that goes last.
  // Only the bytes a 64-byte work area holds are searched.
  const std::size_t length7 = lengths[6];
  const std::size_t most7 = std::min(length7, kWorkAreaText);
  const RecordBlock seven = record.Block(pos, most7);
  const auto [zeros7, tabs7] = most7 <= 32 ? blocks::ZeroAndEqualMasks<32>(seven.data(), kTab)
                                           : blocks::ZeroAndEqualMasks<64>(seven.data(), kTab);
  const std::size_t sevenLength = blocks::FirstBelow(zeros7, most7);
  const std::size_t tab = blocks::FirstBelow(tabs7, sevenLength);
  const std::size_t tailAt = pos + tab + 1;
  const std::size_t tailLength = tab < sevenLength ? std::min(sevenLength - tab - 1, kTailText) : 0;
  pos += length7;
  // The head, as a display text: the bytes before the tab hold no zero.
  out.Replaced(seven, std::min(tab, kShortText), kFieldSeparator, kBlank);
  out.Separator();
  PlainText(out, record, pos, lengths[7]);

  Hundredths(out, value2);
  Hundredths(out, value1);
  Number(out, number);
  Number(out, kind);
  Number(out, recordNumber);
  out.Date(date.data());
  out.Separator();
  if (tailLength > 0) out.Bytes(record.Block(tailAt, tailLength), tailLength);
  out.Separator();
  return out.CopyTo(text);
}

[[gnu::flatten]] std::size_t AnalyseData525(std::span<const std::uint8_t> whole,
                                            std::int32_t length, std::int32_t /*spare*/,
                                            std::span<std::uint8_t> text) {
  const RecordStart start(whole, 13);
  // The header, read before the text is written.
  const std::uint8_t* const header = start.data();
  const std::uint8_t kind = header[3];
  const std::size_t bound = header[4];
  const std::uint8_t flags = header[5];
  const std::size_t scanEnd = std::min(bound, header[6] + std::size_t{9});
  const std::int32_t thousandths = I32At(header + 7);
  const std::uint16_t recordNumber = U16At(header + 11);
  // The tail text runs to the first byte that is not printable, and never
  // into the record's last two bytes.
  const std::int64_t tailStart = static_cast<std::int64_t>(bound) + 6;
  const std::int64_t tailEnd = std::int64_t{length} - 2;
  const std::size_t tailMost =
      tailStart < tailEnd ? static_cast<std::size_t>(std::min<std::int64_t>(
                                tailEnd - tailStart, static_cast<std::int64_t>(kWorkAreaText)))
                          : 0;
  RecordReach reach(13);
  reach.Bytes(13, scanEnd + 5);
  reach.Bytes(bound + 6, bound + 6 + tailMost);
  const RecordView record(whole, reach.end());

  HostText::Buffer buffer;
  HostText out(buffer);
  AreaTexts(out, record, scanEnd);
  if (tailMost > 0) {
    const RecordBlock tail = record.Block(bound + 6);
    out.Bytes(tail, blocks::FirstBelow(blocks::NonPrintableMask(tail.data()), tailMost));
  }
  out.Separator();

  out.Thousandths(thousandths, (flags & 0x80) == 0);
  out.Separator();
  Number(out, flags & 0x0F);
  Number(out, kind);
  Number(out, recordNumber);
  out.Byte((flags & 0x30) == 0x20 ? 'Y' : 'N');
  out.Separator();
  return out.CopyTo(text);
}

}  // namespace retaillink::records
