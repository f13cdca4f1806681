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

void WriteHead(HeadBytes head, std::uint8_t kind) {
  head[0] = 0xFD;
  head[1] = 0xFA;
  head[2] = kind;
  head[3] = 0x01;
}

// Field 1: two blanks stand for an absent text, so that the host never
// sees the record start with an empty field. A text whose first byte is
// zero is present but empty.
void FirstText(TextWriter& out, const RecordBytes& record, std::size_t& pos, std::size_t length) {
  if (length == 0) {
    out.Byte(kBlank);
    out.Byte(kBlank);
  } else {
    out.Bytes(record.WorkAreaText(pos, length));
    pos += length;
  }
  out.Separator();
}

// A text written as it stands.
void PlainText(TextWriter& out, const RecordBytes& record, std::size_t& pos, std::size_t length) {
  out.Bytes(record.WorkAreaText(pos, length));
  pos += length;
  out.Separator();
}

// Field 3: the host splits it at its tabs, which become separators; an
// absent text becomes two empty fields besides its own.
void ThirdText(TextWriter& out, const RecordBytes& record, std::size_t& pos, std::size_t length) {
  if (length == 0) {
    out.Separator();
    out.Separator();
  } else {
    out.Replaced(record.WorkAreaText(pos, length), kTab, kFieldSeparator);
    pos += length;
  }
  out.Separator();
}

// Separator bytes inside a short display text would split the host's
// fields; they show as blanks.
void DisplayText(TextWriter& out, std::span<const std::uint8_t> bytes) {
  out.Replaced(bytes.first(std::min(bytes.size(), kShortText)), kFieldSeparator, kBlank);
  out.Separator();
}

void Number(TextWriter& out, std::uint32_t value) {
  out.Decimal(value);
  out.Separator();
}

void Hundredths(TextWriter& out, std::int32_t count) {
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
  explicit AreaScan(TextWriter& out) : out_(out) {}

  bool Done() const { return part_ == 2; }

  // Record bytes [i, end), none of them a frame byte.
  void Scan(const std::uint8_t* p, std::size_t i, std::size_t end) {
    while (i < end && !Done()) {
      if (taken_ == kWorkAreaText) {
        // The work area is full: the rest of this text is dropped.
        i += runs::FindZero(p + i, end - i);
        if (i == end) return;
        EndText();
        ++i;
        continue;
      }
      if (end - i >= runs::kWordBytes) {
        // Printable bytes go over a word at a time.
        const runs::Word marks = runs::NonPrintableBytes(runs::Load(p + i));
        const std::size_t run = marks == 0 ? runs::kWordBytes : runs::FirstMarked(marks);
        const std::size_t n = std::min(run, kWorkAreaText - taken_);
        if (n > 0) {
          out_.Bytes(p + i, n);
          taken_ += n;
          i += n;
          continue;
        }
      }
      const std::uint8_t c = p[i++];
      if (c == 0) {
        EndText();
      } else if (IsPrintable(c)) {
        out_.Byte(c);
        ++taken_;
      }
    }
  }

  // n bytes beyond the record, which read as zero.
  void Zeros(std::size_t n) {
    for (; n > 0 && !Done(); --n) EndText();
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

  TextWriter& out_;
  int part_ = 0;
  std::size_t taken_ = 0;
};

void AreaTexts(TextWriter& out, const RecordBytes& record, std::size_t scanEnd) {
  constexpr std::size_t kScanToRecord = 5;
  constexpr std::size_t kFramePeriod = 32;
  AreaScan scan(out);
  const std::size_t end = scanEnd + kScanToRecord;
  const std::span<const std::uint8_t> bytes = record.Window(0, end);
  std::size_t i = 8 + kScanToRecord;
  while (i < end && !scan.Done()) {
    // The bytes up to the next frame byte.
    const std::size_t frame =
        ((i - kScanToRecord) / kFramePeriod + 1) * kFramePeriod + kScanToRecord;
    const std::size_t stretchEnd = std::min(frame, end);
    const std::size_t within = std::clamp(bytes.size(), i, stretchEnd);
    scan.Scan(bytes.data(), i, within);
    scan.Zeros(stretchEnd - within);
    i = frame + 1;
  }
  scan.Finish();
}

}  // namespace

std::size_t AnalyseData2(std::span<const std::uint8_t> bytes, std::int32_t /*length*/,
                         std::int32_t layout, HeadBytes head, std::span<std::uint8_t> text) {
  const RecordBytes record(bytes);
  const std::size_t body = BodyStart(layout);
  const std::uint8_t kind = record.At(KindIndex(layout));
  const std::uint32_t number = record.At(body) & 0x0F;
  const std::size_t length1 = record.At(body + 1) & 0x3F;
  const std::size_t length2 = record.At(body + 2) & 0x3F;
  const std::size_t length3 = record.At(body + 3) & 0x3F;
  const std::size_t length4 = record.At(body + 4) & 0x1F;
  const std::size_t length5 = record.At(body + 5);
  WriteHead(head, kind);

  TextWriter out(text);
  std::size_t pos = body + 23;
  FirstText(out, record, pos, length1);
  PlainText(out, record, pos, length2);
  ThirdText(out, record, pos, length3);
  PlainText(out, record, pos, length4);
  // Text 5 is the last: only what is shown of it is read.
  DisplayText(out, record.Text(pos, std::min(length5, kShortText)));
  Hundredths(out, record.I32(body + 19));
  Hundredths(out, record.I32(body + 15));
  Number(out, number);
  Number(out, kind);
  Number(out, record.U16(body + 7));
  out.Date(record, body + 9);
  out.Separator();
  return out.size();
}

std::size_t AnalyseDataK8(std::span<const std::uint8_t> bytes, std::int32_t /*length*/,
                          std::int32_t layout, HeadBytes head, std::span<std::uint8_t> text) {
  const RecordBytes record(bytes);
  const std::size_t body = BodyStart(layout);
  const std::uint8_t kind = record.At(KindIndex(layout));
  const std::uint32_t number = record.At(body) & 0x0F;
  std::array<std::size_t, 8> lengths{};
  for (std::size_t k = 0; k < 6; ++k) lengths[k] = record.At(body + 1 + k) & 0x3F;
  lengths[6] = record.At(body + 7);
  lengths[7] = record.At(body + 8);
  WriteHead(head, kind);

  TextWriter out(text);
  std::size_t pos = body + 28;
  FirstText(out, record, pos, lengths[0]);
  PlainText(out, record, pos, lengths[1]);
  ThirdText(out, record, pos, lengths[2]);
  for (std::size_t k = 3; k < 6; ++k) PlainText(out, record, pos, lengths[k]);

  // Text 7 carries a head and, after its first tab, a tail that goes last.
  // Only the bytes a 64-byte work area holds are searched.
  const auto seven = record.WorkAreaText(pos, lengths[6]);
  pos += lengths[6];
  const std::size_t tab = runs::FindByte(seven.data(), seven.size(), kTab);
  const auto textHead = seven.first(tab);
  std::span<const std::uint8_t> textTail;
  if (tab != seven.size()) {
    textTail = seven.subspan(tab + 1);
    textTail = textTail.first(std::min(textTail.size(), kTailText));
  }
  DisplayText(out, textHead);
  PlainText(out, record, pos, lengths[7]);

  Hundredths(out, record.I32(body + 24));
  Hundredths(out, record.I32(body + 20));
  Number(out, number);
  Number(out, kind);
  Number(out, record.U16(body + 10));
  out.Date(record, body + 12);
  out.Separator();
  out.Bytes(textTail);
  out.Separator();
  return out.size();
}

std::size_t AnalyseData525(std::span<const std::uint8_t> bytes, std::int32_t length,
                           std::int32_t /*spare*/, std::span<std::uint8_t> text) {
  const RecordBytes record(bytes);
  const std::uint8_t kind = record.At(3);
  const std::size_t bound = record.At(4);
  const std::uint8_t flags = record.At(5);
  const std::size_t areaLength = record.At(6);
  const std::int32_t thousandths = record.I32(7);
  const std::uint16_t recordNumber = record.U16(11);

  TextWriter out(text);
  AreaTexts(out, record, std::min(bound, areaLength + 9));

  // The tail text runs to the first byte that is not printable, and never
  // into the record's last two bytes.
  const std::int64_t tailStart = static_cast<std::int64_t>(bound) + 6;
  const std::int64_t tailEnd = std::int64_t{length} - 2;
  if (tailStart < tailEnd) {
    const auto window = record.Window(
        static_cast<std::size_t>(tailStart),
        static_cast<std::size_t>(std::min<std::int64_t>(tailEnd - tailStart, kWorkAreaText)));
    out.Bytes(window.first(runs::FindNonPrintable(window.data(), window.size())));
  }
  out.Separator();

  out.Thousandths(thousandths, (flags & 0x80) == 0);
  out.Separator();
  Number(out, flags & 0x0F);
  Number(out, kind);
  Number(out, recordNumber);
  out.Byte((flags & 0x30) == 0x20 ? 'Y' : 'N');
  out.Separator();
  return out.size();
}

}  // namespace retaillink::records
