// Step 1 of the text preparation, the survey: what is at the path, then
// the file's first lines: its byte order mark and character set, its line
// ends, its separator and whether it quotes its fields, each found unless
// an option says it.
#include "prepare/text_preparation.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "prepare/unicode_text.hpp"

namespace retaillink::prepare {
namespace {

constexpr std::size_t kPiece = kPreparationPiece;
constexpr std::size_t kSurveyBytes =
    std::size_t{64} * 1024;  // the first lines are looked for in these
constexpr std::uint64_t kSurveyLines = 20;
constexpr std::uint8_t kCr = 0x0D, kLf = 0x0A;

// The separators that are looked for when none is given, in the order that
// settles a tie, with their words.
struct Candidate {
  std::uint8_t byte;
  const char* option;  // as --separator takes it
  const char* plural;
};
constexpr std::array<Candidate, 4> kCandidates{{
    {'\t', "tab", "tabs"},
    {',', "comma", "commas"},
    {';', "semicolon", "semicolons"},
    {'|', "bar", "vertical bars"},
}};

std::string SeparatorWords(std::uint8_t b) {
  for (const Candidate& c : kCandidates)
    if (c.byte == b) return c.option;
  if (b == ' ') return "space";
  return std::string("'") + static_cast<char>(b) + "'";
}

// How the first records of the text stand for one separator: their
// columns, the quoted fields read whole and the quotes that do not read.
class SampleSink final : public CsvSink {
 public:
  struct Record {
    std::uint32_t fields;
    bool text;
  };
  void Watch(const CsvReader& reader) { reader_ = &reader; }
  void FieldBytes(std::span<const std::uint8_t> bytes) override {
    text_ =
        text_ || std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != ' '; });
  }
  void FieldEnd() override { ++fields_; }
  void RecordEnd() override {
    if (records.size() == kSurveyLines) return;
    records.push_back({fields_, text_});
    fields_ = 0;
    text_ = false;
    if (reader_) {
      quotedFields = reader_->QuotedFields();
      firstQuotedLine = reader_->FirstQuotedLine();
    }
  }
  void Event(ReaderEvent event, TextPosition) override {
    if (records.size() < kSurveyLines &&
        (event == ReaderEvent::kTextAfterQuote || event == ReaderEvent::kQuoteNotClosed))
      ++quoteProblems;
  }

  std::vector<Record> records;
  std::uint64_t quotedFields = 0;
  std::uint64_t firstQuotedLine = 0;
  std::uint64_t quoteProblems = 0;

 private:
  const CsvReader* reader_ = nullptr;
  std::uint32_t fields_ = 0;
  bool text_ = false;
};

struct Standing {
  std::uint64_t linesWith = 0;  // lines it separates
  bool even = true;             // the same number of columns on every line
  std::uint32_t columns = 0;
  std::uint64_t total = 0;
  std::uint64_t quotedFields = 0;
  std::uint64_t firstQuotedLine = 0;
  std::uint64_t quoteProblems = 0;  // quotes that do not read with it
};

Standing StandingOf(std::span<const std::uint8_t> sample, bool whole, CsvLayout layout) {
  SampleSink sink;
  CsvReader reader(layout, sink);
  sink.Watch(reader);
  reader.Feed(sample);
  // A sample that stops inside the file stops inside a line, which is left out.
  if (whole) reader.Finish();
  Standing s;
  std::optional<std::uint32_t> first;
  for (const SampleSink::Record& r : sink.records) {
    if (!r.text) continue;
    s.linesWith += r.fields > 1 ? 1 : 0;
    s.total += r.fields - 1;
    if (first && *first != r.fields) s.even = false;
    first = r.fields;
  }
  s.columns = first.value_or(0);
  s.quotedFields = sink.quotedFields;
  s.firstQuotedLine = sink.firstQuotedLine;
  s.quoteProblems = sink.quoteProblems;
  return s;
}

std::uint64_t SampleLines(std::span<const std::uint8_t> sample, bool whole, CsvLayout layout) {
  SampleSink sink;
  CsvReader reader(layout, sink);
  reader.Feed(sample);
  if (whole) reader.Finish();
  return static_cast<std::uint64_t>(
      std::count_if(sink.records.begin(), sink.records.end(),
                    [](const SampleSink::Record& r) { return r.text; }));
}

// Whether the sample reads as UTF-8 with at least one character beyond
// ASCII; a character cut by the sample's end counts for nothing.
bool LooksUtf8(std::span<const std::uint8_t> sample, bool whole) {
  std::size_t i = 0;
  std::uint64_t beyondAscii = 0;
  while (i < sample.size()) {
    if (sample[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t c = 0;
    const std::size_t n = Utf8Length(sample.subspan(i), c);
    if (n == 0)
      return !whole && sample.size() - i < Utf8ExpectedLength(sample[i]) && beyondAscii > 0;
    ++beyondAscii;
    i += n;
  }
  return beyondAscii > 0;
}

}  // namespace

std::string FileKindWords(platform::FileKind kind) {
  switch (kind) {
    case platform::FileKind::kDirectory: return "a directory";
    case platform::FileKind::kPipe: return "a FIFO (named pipe)";
    case platform::FileKind::kCharacterDevice: return "a character device";
    case platform::FileKind::kBlockDevice: return "a block device";
    case platform::FileKind::kSocket: return "a socket";
    case platform::FileKind::kMissing: return "missing";
    case platform::FileKind::kUnknown:
    case platform::FileKind::kRegular:
    case platform::FileKind::kOther: break;
  }
  return "no regular file";
}

std::vector<std::string> DetectionNotes(const Detection& d, const PreparationOptions& options,
                                        const std::string& file) {
  std::vector<std::string> notes;
  const std::string firstLines =
      "the first " +
      (d.sampleLines == 1 ? std::string("line") : std::to_string(d.sampleLines) + " lines") +
      " of " + file;
  if (!options.encoding && d.byteOrderMark > 0) {
    notes.push_back(std::string("encoding: ") +
                    (d.encoding == SourceEncoding::kUtf8      ? "UTF-8"
                     : d.encoding == SourceEncoding::kUtf16Le ? "UTF-16 LE"
                                                              : "UTF-16 BE") +
                    ", by the byte order mark of " + file + " (converted to code page 936)");
  } else if (d.encodingFound) {
    notes.push_back("encoding: UTF-8, found in " + firstLines +
                    " (converted to code page 936; --encoding sets another)");
  }
  if (d.lineEndsFound)
    notes.push_back("line ends: LF, found in " + firstLines + " (--newline sets another)");
  if (!options.separator && d.separatorFound)
    notes.push_back("separator: " + SeparatorWords(d.separator) + ", found in " + firstLines +
                    " (--separator sets another)");
  if (!options.quotes && d.quotesFound)
    notes.push_back("quoted fields: found in line " + std::to_string(d.firstQuotedLine) + " of " +
                    file + " (--no-quotes reads quotes as data)");
  return notes;
}

bool TextPreparation::Survey() {
  facts_ = files_.Describe(nativePath_);
  if (facts_.kind != platform::FileKind::kRegular && facts_.kind != platform::FileKind::kUnknown) {
    if (facts_.kind == platform::FileKind::kMissing)
      Refuse(FindingKind::kUnreadable, "does not exist", "give the path of the list");
    else
      Refuse(FindingKind::kNotARegularFile,
             "is " + FileKindWords(facts_.kind) + ", not a regular file",
             "give the path of the list itself");
    return false;
  }
  const std::unique_ptr<platform::InputFile> file = files_.OpenForReading(nativePath_);
  std::uint64_t size = 0;
  if (!file || !file->Size(size)) {
    Refuse(FindingKind::kUnreadable, "cannot be opened for reading", "");
    return false;
  }
  if (facts_.kind == platform::FileKind::kUnknown) facts_.size = size;
  if (size != facts_.size) {
    Refuse(FindingKind::kChanged, "changed while it was looked at", "import it again");
    return false;
  }
  // The first bytes, where the first lines are looked for.
  std::vector<std::uint8_t> sample(
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kSurveyBytes)));
  std::size_t have = 0;
  while (have < sample.size()) {
    std::size_t got = 0;
    const std::size_t want = std::min(kPiece, sample.size() - have);
    if (!file->Read(std::span(sample).subspan(have, want), got) || got != want) {
      Refuse(FindingKind::kUnreadable, "cannot be read", "");
      return false;
    }
    have += got;
  }
  const bool whole = sample.size() == size;

  // The byte order mark, and what it says.
  const auto starts = [&](std::initializer_list<std::uint8_t> mark) {
    return sample.size() >= mark.size() && std::equal(mark.begin(), mark.end(), sample.begin());
  };
  std::optional<SourceEncoding> marked;
  if (starts({0xFF, 0xFE, 0x00, 0x00}) || starts({0x00, 0x00, 0xFE, 0xFF})) {
    Refuse(FindingKind::kUtf32, "is UTF-32 (by its byte order mark), which is not read",
           "save the list as UTF-8, or as Unicode text (UTF-16)");
    return false;
  }
  if (starts({0xEF, 0xBB, 0xBF})) {
    marked = SourceEncoding::kUtf8;
    detection_.byteOrderMark = 3;
  } else if (starts({0xFF, 0xFE})) {
    marked = SourceEncoding::kUtf16Le;
    detection_.byteOrderMark = 2;
  } else if (starts({0xFE, 0xFF})) {
    marked = SourceEncoding::kUtf16Be;
    detection_.byteOrderMark = 2;
  }
  if (marked && options_.encoding && *options_.encoding != *marked) {
    Refuse(FindingKind::kByteOrderMarkAgainstEncoding,
           std::string("begins with the byte order mark of ") +
               (*marked == SourceEncoding::kUtf8 ? "UTF-8" : "UTF-16") +
               ", which says another character set than --encoding",
           "leave --encoding out: the byte order mark says how the file is written");
    return false;
  }
  std::span<const std::uint8_t> text = std::span(sample).subspan(detection_.byteOrderMark);
  std::vector<std::uint8_t> decoded;
  const SourceEncoding encoding =
      marked ? *marked : options_.encoding.value_or(SourceEncoding::kCodePage936);
  if (encoding == SourceEncoding::kUtf16Le || encoding == SourceEncoding::kUtf16Be) {
    Utf16Decoder decoder(encoding == SourceEncoding::kUtf16Le ? ByteOrder::kLittleEndian
                                                              : ByteOrder::kBigEndian);
    decoded.resize(text.size() / 2 * 3 + 8);
    // The sample's end may cut a character; what breaks is found by the check.
    const auto n = decoder.Decode(text, false, decoded);
    decoded.resize(n.value_or(0));
    text = decoded;
  }
  detection_.encoding = encoding;
  if (!marked && !options_.encoding && LooksUtf8(text, whole)) {
    detection_.encoding = SourceEncoding::kUtf8;
    detection_.encodingFound = true;
  }

  // Line ends: a file without any carriage return in its first lines but
  // with line feeds is a LF file.
  if (options_.lineEnds) {
    detection_.lineEnds = *options_.lineEnds;
  } else if (std::find(text.begin(), text.end(), kCr) == text.end() &&
             std::find(text.begin(), text.end(), kLf) != text.end()) {
    detection_.lineEnds = LineEnds::kLf;
    detection_.lineEndsFound = true;
  }

  // The separator: the one that gives every line the same number of columns,
  // closest to the kind's own; else the one on most lines. Quotes are read
  // while they are looked for, so a separator inside quotes does not count.
  const bool utf8 = detection_.encoding != SourceEncoding::kCodePage936;
  const auto layoutFor = [&](std::uint8_t separator) {
    CsvLayout l;
    l.separator = separator;
    l.quoting = options_.quotes.value_or(true) ? Quoting::kRead : Quoting::kData;
    l.lineEnds = detection_.lineEnds;
    l.utf8 = utf8;
    l.leadBytes = !utf8 && separator >= 0x40;
    return l;
  };
  const std::size_t used = ColumnsOf(options_.kind).used;
  std::array<Standing, kCandidates.size()> standing;
  for (std::size_t k = 0; k < kCandidates.size(); ++k)
    standing[k] = StandingOf(text, whole, layoutFor(kCandidates[k].byte));
  const std::uint64_t lines = SampleLines(text, whole, layoutFor(0x1F));
  detection_.sampleLines = lines;
  std::optional<std::size_t> best;
  const auto distance = [&](const Standing& s) {
    return s.columns > used ? s.columns - used : used - s.columns;
  };
  // Quotes that do not read with a separator speak against it.
  const auto evenClosest = [&](bool clean) {
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < kCandidates.size(); ++k) {
      const Standing& s = standing[k];
      if (lines == 0 || s.linesWith != lines || !s.even || (clean && s.quoteProblems > 0)) continue;
      if (!found || distance(s) < distance(standing[*found])) found = k;
    }
    return found;
  };
  // A tab that stands evenly on every line is the separator: spreadsheets
  // write tabs between cells and almost never inside one, while commas and
  // semicolons stand in names and amounts too.
  const Standing& tab = standing[0];
  if (lines > 0 && tab.linesWith == lines && tab.even && tab.quoteProblems == 0) best = 0;
  if (!best) best = evenClosest(true);
  if (!best) best = evenClosest(false);
  if (!best) {
    for (std::size_t k = 0; k < kCandidates.size(); ++k) {
      const Standing& s = standing[k];
      if (s.linesWith == 0) continue;
      if (!best || std::tie(s.linesWith, s.total) >
                       std::tie(standing[*best].linesWith, standing[*best].total))
        best = k;
    }
  }
  Standing chosen;
  if (options_.separator) {
    detection_.separator = *options_.separator;
    chosen = StandingOf(text, whole, layoutFor(*options_.separator));
    // A given separator that separates nothing, where another stands on
    // every line, is a mistake.
    if (lines > 0 && chosen.linesWith == 0 && best &&
        kCandidates[*best].byte != *options_.separator && standing[*best].linesWith == lines) {
      const Candidate& c = kCandidates[*best];
      Refuse(FindingKind::kSeparatorUnused,
             "separates no column in " +
                 (lines == 1 ? std::string("the first line")
                             : "the first " + std::to_string(lines) + " lines") +
                 " of " + path_ + ", which hold " + c.plural + " on every line",
             std::string("give --separator ") + c.option +
                 ", or leave --separator out to have the separator found");
      return false;
    }
  } else if (best) {
    detection_.separator = kCandidates[*best].byte;
    detection_.separatorFound = true;
    chosen = standing[*best];
  } else {
    detection_.separator = ',';
    chosen = StandingOf(text, whole, layoutFor(','));
  }
  if (options_.quotes) {
    detection_.quoting = *options_.quotes ? Quoting::kRead : Quoting::kData;
  } else if (chosen.quotedFields > 0) {
    detection_.quoting = Quoting::kRead;
    detection_.quotesFound = true;
    detection_.firstQuotedLine = chosen.firstQuotedLine;
  } else {
    detection_.quoting = Quoting::kWatch;
  }
  importSeparator_ = detection_.separator;
  preparedSize_ = size + 2;
  return true;
}

}  // namespace retaillink::prepare
