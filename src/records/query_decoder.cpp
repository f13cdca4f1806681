// The query record decoder.
#include <algorithm>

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
};

// Lays out the record's texts back to back from `pos`, in record order.
// Each consumes its whole length; only up to its field width reaches the
// field.
class TextRun {
 public:
  TextRun(const RecordBytes& record, std::size_t pos) : record_(record), pos_(pos) {}

  TextAt Next(std::size_t lengthIndex, std::size_t width, bool bounded = false) {
    std::size_t length = record_.At(lengthIndex);
    if (bounded && length > kLengthBound) length = 0;
    const TextAt text{pos_, std::min(length, width)};
    pos_ += length;
    return text;
  }

 private:
  const RecordBytes& record_;
  std::size_t pos_;
};

std::optional<QueryLayout> LayoutOf(const RecordBytes& record, std::uint8_t kind) {
  QueryLayout q;
  auto& [text1, text2, text3, text4] = q.texts;
  switch (kind) {
    case 1:
    case 24:
      q.parameter = 5;
      return q;
    case 2: {
      q.parameter = 7;
      TextRun run(record, 9);
      text1 = run.Next(8, kNameWidth);
      return q;
    }
    case 3: {
      q.parameter = 19;
      q.firstDate = 7;
      q.secondDate = 13;
      TextRun run(record, 21);
      text1 = run.Next(20, kNameWidth);
      return q;
    }
    case 4: {
      // Bytes 13 to 18 hold the parameter byte, the length bytes and the
      // first text, not a second date.
      q.parameter = 13;
      q.firstDate = 7;
      TextRun run(record, 17);
      text1 = run.Next(14, kNameWidth);
      text2 = run.Next(15, kNameWidth);
      text3 = run.Next(16, kCodeWidth);
      return q;
    }
    case 16: {
      q.parameter = 7;
      TextRun run(record, 11);
      text1 = run.Next(8, kNameWidth);
      text2 = run.Next(9, kNameWidth);
      text3 = run.Next(10, kCodeWidth);
      return q;
    }
    case 17:
    case 18: {
      q.parameter = 7;
      TextRun run(record, 10);
      text1 = run.Next(8, kNameWidth);
      text2 = run.Next(9, kNameWidth, true);
      return q;
    }
    case 19:
    case 20: {
      q.parameter = 7;
      TextRun run(record, 11);
      text4 = run.Next(8, kCodeWidth);
      text1 = run.Next(9, kNameWidth, true);
      text2 = run.Next(10, kNameWidth, true);
      return q;
    }
    default:
      return std::nullopt;
  }
}

// Texts 1 to 3 reach the host byte for byte, zero bytes included.
void WholeText(TextWriter& out, const RecordBytes& record, TextAt text) {
  const auto bytes = record.Window(text.pos, text.count);
  out.Bytes(bytes);
  for (std::size_t k = bytes.size(); k < text.count; ++k) out.Byte(0);  // beyond the record
  out.Separator();
}

void OptionalDate(TextWriter& out, const RecordBytes& record, std::optional<std::size_t> at) {
  if (at) out.Date(record, *at);
  out.Separator();
}

}  // namespace

std::optional<std::size_t> AnalyseQueryData(std::span<const std::uint8_t> bytes,
                                            std::int32_t /*length*/, HeadBytes head,
                                            std::span<std::uint8_t> text) {
  const RecordBytes record(bytes);
  std::fill_n(text.begin(), std::min<std::size_t>(text.size(), 4), std::uint8_t{0});
  head[0] = record.At(0);
  head[1] = record.At(1);
  head[2] = record.At(2);
  head[3] = record.At(4);
  const std::uint8_t kind = record.At(5);
  const auto layout = LayoutOf(record, kind);
  if (!layout) return std::nullopt;

  TextWriter out(text);
  WholeText(out, record, layout->texts[0]);
  WholeText(out, record, layout->texts[1]);
  WholeText(out, record, layout->texts[2]);
  for (std::size_t at : {std::size_t{5}, layout->parameter, std::size_t{2}, std::size_t{6}}) {
    out.Decimal(record.At(at));
    out.Separator();
  }
  OptionalDate(out, record, layout->firstDate);
  OptionalDate(out, record, layout->secondDate);
  const TextAt fourth = layout->texts[3];
  out.Bytes(record.Text(fourth.pos, fourth.count));
  out.Separator();
  return out.size();
}

}  // namespace retaillink::records
