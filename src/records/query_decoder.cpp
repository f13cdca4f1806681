// The query record decoder.
#include <algorithm>
#include <cstring>

#include "records/field_format.hpp"
#include "records/record_codec.hpp"

namespace retaillink::records {

namespace {

// Field widths of the query texts.
constexpr std::size_t kNameWidth = 40;  // texts 1 and 2
constexpr std::size_t kCodeWidth = 32;  // texts 3 and 4

// In some kinds a length byte above this bound marks the text as absent: it
// is taken as 0 and consumes no record bytes.
constexpr std::size_t kLengthBound = 64;

struct TextAt {
  std::size_t pos = 0;
  std::size_t count = 0;  // bytes that reach the field
};

struct QueryLayout {
  std::size_t parameter = 0;
  std::optional<std::size_t> firstDate, secondDate;
  std::array<TextAt, 4> texts{};  // texts 1 to 4
  // The header ends where the texts begin; byte 6 is always read.
  std::size_t headerEnd = 7;
};

// A record byte; beyond the record's span it reads as 0.
std::uint8_t ByteAt(std::span<const std::uint8_t> record, std::size_t i) {
  return i < record.size() ? record[i] : 0;
}

// Lays out the record's texts back to back from `pos`, where the header
// ends, in record order. Each consumes its whole length; only up to its
// field width reaches the field.
class TextRun {
 public:
  TextRun(std::span<const std::uint8_t> record, QueryLayout& q, std::size_t pos)
      : record_(record), pos_(pos) {
    q.headerEnd = pos;
  }

  TextAt Next(std::size_t lengthIndex, std::size_t width, bool bounded = false) {
    std::size_t length = ByteAt(record_, lengthIndex);
    if (bounded && length > kLengthBound) length = 0;
    const TextAt text{pos_, std::min(length, width)};
    pos_ += length;
    return text;
  }

 private:
  std::span<const std::uint8_t> record_;
  std::size_t pos_;
};

// Where the kind places its fields; false for an unrecognised kind.
bool LayoutOf(std::span<const std::uint8_t> record, std::uint8_t kind, QueryLayout& q) {
  auto& [text1, text2, text3, text4] = q.texts;
  switch (kind) {
    case 1:
    case 24: q.parameter = 5; return true;
    case 2: {
      q.parameter = 7;
      TextRun run(record, q, 9);
      text1 = run.Next(8, kNameWidth);
      return true;
    }
    case 3: {
      q.parameter = 19;
      q.firstDate = 7;
      q.secondDate = 13;
      TextRun run(record, q, 21);
      text1 = run.Next(20, kNameWidth);
      return true;
    }
    case 4: {
      // Bytes 13 to 18 hold the parameter byte, the length bytes and the
      // first text, not a second date.
      q.parameter = 13;
      q.firstDate = 7;
      TextRun run(record, q, 17);
      text1 = run.Next(14, kNameWidth);
      text2 = run.Next(15, kNameWidth);
      text3 = run.Next(16, kCodeWidth);
      return true;
    }
    case 16: {
      q.parameter = 7;
      TextRun run(record, q, 11);
      text1 = run.Next(8, kNameWidth);
      text2 = run.Next(9, kNameWidth);
      text3 = run.Next(10, kCodeWidth);
      return true;
    }
    case 17:
    case 18: {
      q.parameter = 7;
      TextRun run(record, q, 10);
      text1 = run.Next(8, kNameWidth);
      text2 = run.Next(9, kNameWidth, true);
      return true;
    }
    case 19:
    case 20: {
      q.parameter = 7;
      TextRun run(record, q, 11);
      text4 = run.Next(8, kCodeWidth);
      text1 = run.Next(9, kNameWidth, true);
      text2 = run.Next(10, kNameWidth, true);
      return true;
    }
    default: return false;
  }
}

// Texts 1 to 3 reach the host byte for byte, zero bytes included.
void WholeText(HostText& out, const RecordView& record, TextAt text) {
  if (text.count > 0) out.Bytes(record.Block(text.pos, text.count), text.count);
  out.Separator();
}

void OptionalDate(HostText& out, const RecordStart& header, std::optional<std::size_t> at) {
  if (at) out.Date(header.data() + *at);
  out.Separator();
}

}  // namespace

[[gnu::flatten]] std::optional<std::size_t> AnalyseQueryData(std::span<const std::uint8_t> whole,
                                                             std::int32_t /*length*/,
                                                             HeadBytes head,
                                                             std::span<std::uint8_t> text) {
  if (text.size() >= 4) {
    std::memset(text.data(), 0, 4);
  } else {
    std::fill(text.begin(), text.end(), std::uint8_t{0});
  }
  head[0] = ByteAt(whole, 0);
  head[1] = ByteAt(whole, 1);
  head[2] = ByteAt(whole, 2);
  head[3] = ByteAt(whole, 4);
  const std::uint8_t kind = ByteAt(whole, 5);
  QueryLayout layout;
  if (!LayoutOf(whole, kind, layout)) return std::nullopt;
  RecordReach reach(layout.headerEnd);
  for (const TextAt& t : layout.texts) reach.Bytes(t.pos, t.pos + t.count);
  const RecordView record(whole, reach.end());
  const RecordStart header(whole, layout.headerEnd);

  HostText::Buffer buffer;
  HostText out(buffer);
  WholeText(out, record, layout.texts[0]);
  WholeText(out, record, layout.texts[1]);
  WholeText(out, record, layout.texts[2]);
  for (std::size_t at : {std::size_t{5}, layout.parameter, std::size_t{2}, std::size_t{6}}) {
    out.Decimal(header[at]);
    out.Separator();
  }
  OptionalDate(out, header, layout.firstDate);
  OptionalDate(out, header, layout.secondDate);
  const TextAt fourth = layout.texts[3];
  if (fourth.count > 0) out.Text(record.Block(fourth.pos, fourth.count), fourth.count);
  out.Separator();
  return out.CopyTo(text);
}

}  // namespace retaillink::records
