#include "prepare/text_preparation.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "prepare/check_alongside.hpp"
#include "prepare/plain_lines.hpp"
#include "prepare/unicode_text.hpp"

namespace retaillink::prepare {
namespace {

constexpr std::size_t kPiece = kPreparationPiece;
constexpr std::size_t kCheckPiece = std::size_t{64} * 1024;  // by the check beside the import
constexpr std::uint8_t kCr = 0x0D, kLf = 0x0A, kTab = 0x09;

// A hash of the bytes of a file, the same however they come in pieces:
// eight bytes at a time, the rest held for the next piece.
class BytesHash {
 public:
  void Feed(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (held_ > 0 && held_ < 8 && i < bytes.size()) word_[held_++] = bytes[i++];
    if (held_ == 8) Mix(word_.data()), held_ = 0;
    for (; i + 8 <= bytes.size(); i += 8) Mix(bytes.data() + i);
    for (; i < bytes.size(); ++i) word_[held_++] = bytes[i];
  }
  std::uint64_t Value() const {
    std::uint64_t h = h_ ^ count_;
    for (std::size_t k = 0; k < held_; ++k) h = (h ^ word_[k]) * 0x100000001B3ull;
    return h;
  }

 private:
  void Mix(const std::uint8_t* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
    h_ ^= h_ >> 29;
    count_ += 8;
  }
  std::uint64_t h_ = 0xCBF29CE484222325ull;
  std::uint64_t count_ = 0;
  std::array<std::uint8_t, 8> word_{};
  std::size_t held_ = 0;
};

// The text's way from the file's bytes to its records: the byte order mark
// dropped, UTF-16 made UTF-8, then the fields read and each record checked
// (and, when it emits, written in the library's form).
class Pipeline {
 public:
  Pipeline(const PreparationPlan& plan, const Detection& detection, Findings& findings,
           bool hash = true)
      : preparer_(plan, findings, reader_),
        reader_(plan.layout, preparer_),
        findings_(findings),
        markLeft_(detection.byteOrderMark),
        hashes_(hash) {
    const CsvLayout& l = plan.layout;
    if (plan.plainLines && !plan.form && !plan.utf8 && !plan.cut && !plan.skipBlank &&
        l.quoting != Quoting::kRead && l.lineEnds == LineEnds::kDevice && !l.leadBytes &&
        detection.encoding == SourceEncoding::kCodePage936)
      plain_.emplace(plan);
    if (detection.encoding == SourceEncoding::kUtf16Le)
      utf16_.emplace(ByteOrder::kLittleEndian);
    else if (detection.encoding == SourceEncoding::kUtf16Be)
      utf16_.emplace(ByteOrder::kBigEndian);
    if (utf16_) decoded_.resize(kPiece / 2 * 3 + 8);
  }

  RecordPreparer& Preparer() { return preparer_; }
  const CsvReader& Reader() const { return reader_; }
  std::uint64_t Hash() const { return hash_.Value(); }

  void Feed(std::span<const std::uint8_t> raw) {
    if (hashes_) hash_.Feed(raw);
    if (markLeft_ > 0) {
      const std::size_t n = std::min(markLeft_, raw.size());
      raw = raw.subspan(n);
      markLeft_ -= n;
    }
    if (!utf16_) {
      FeedText(raw);
      return;
    }
    // In pieces the decoding buffer holds.
    while (!raw.empty() && !broken_) {
      const std::span<const std::uint8_t> piece = raw.first(std::min(raw.size(), kPiece));
      raw = raw.subspan(piece.size());
      Decode(piece, false);
    }
  }

  void Finish() {
    if (utf16_ && !broken_) Decode({}, true);
    reader_.Finish();
  }

 private:
  void Decode(std::span<const std::uint8_t> piece, bool last) {
    const auto n = utf16_->Decode(piece, last, decoded_);
    if (!n) {
      broken_ = true;
      const TextPosition at = reader_.Position();
      findings_.Add(FindingKind::kNotUtf16, [&] {
        Finding f(FindingKind::kNotUtf16);
        f.line = at.line;
        f.character = at.character;
        f.what = "the UTF-16 text breaks off: " + utf16_->Problem();
        f.hint =
            "save the list again as Unicode text (UTF-16 with its byte order mark), or as UTF-8";
        return f;
      });
      return;
    }
    FeedText(std::span(decoded_).first(*n));
  }

  // The text to the reader; plain lines past it, where it stands at a line
  // start (after the first record, which the record checks take).
  void FeedText(std::span<const std::uint8_t> text) {
    if (!plain_) {
      reader_.Feed(text);
      return;
    }
    while (!text.empty()) {
      if (reader_.AtLineStart() && preparer_.PastFirstRecord()) {
        std::uint64_t lines = 0;
        const std::size_t n = plain_->Take(text, lines);
        if (n > 0) {
          reader_.SkipLines(lines);
          preparer_.CountPlainRecords(lines);
          text = text.subspan(n);
          continue;
        }
      }
      // One line for the reader: up to and with its line end.
      const void* cr = std::memchr(text.data(), kCr, text.size());
      std::size_t n =
          cr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - text.data()) + 1
             : text.size();
      if (n < text.size() && text[n] == kLf) ++n;
      reader_.Feed(text.first(n));
      text = text.subspan(n);
    }
  }

  RecordPreparer preparer_;
  CsvReader reader_;
  Findings& findings_;
  std::size_t markLeft_;
  std::optional<Utf16Decoder> utf16_;
  std::vector<std::uint8_t> decoded_;
  bool broken_ = false;
  bool hashes_;
  BytesHash hash_;
  std::optional<PlainLines> plain_;
};

}  // namespace

TextPreparation::TextPreparation(platform::FileSystem& files, std::string path,
                                 PreparationOptions options)
    : files_(files),
      path_(std::move(path)),
      nativePath_(files.ConvertPath(path_.c_str())),
      options_(options) {}

TextPreparation::~TextPreparation() = default;

void TextPreparation::Refuse(FindingKind kind, std::string what, std::string hint) {
  Finding f(kind);
  f.what = std::move(what);
  f.hint = std::move(hint);
  findings_.Add(std::move(f));
}

PreparationPlan TextPreparation::Plan() const {
  PreparationPlan plan;
  plan.kind = options_.kind;
  plan.header = options_.header;
  plan.layout.separator = detection_.separator;
  plan.layout.quoting = detection_.quoting;
  plan.layout.lineEnds = detection_.lineEnds;
  plan.utf8 = detection_.encoding != SourceEncoding::kCodePage936;
  plan.layout.utf8 = plan.utf8;
  plan.layout.leadBytes = !plan.utf8 && detection_.separator >= 0x40;
  plan.amounts = options_.amounts;
  plan.cut = options_.cut;
  plan.skipBlank = options_.skipBlank;
  plan.showCharacters = options_.showCharacters;
  plan.form = !ReadAsItIs();
  return plan;
}

bool TextPreparation::ReadAsItIs() const {
  const AmountRules& a = options_.amounts;
  return detection_.encoding == SourceEncoding::kCodePage936 && detection_.byteOrderMark == 0 &&
         detection_.lineEnds == LineEnds::kDevice && detection_.quoting != Quoting::kRead &&
         !a.decimalComma && !a.thousands && a.decimals == ExtraDecimals::kRefuse && !options_.cut &&
         !options_.skipBlank && detection_.separator < 0x40 && detection_.separator != ' ';
}

bool TextPreparation::ImportHeader() const { return ReadAsItIs() && options_.header; }

bool TextPreparation::Unchanged() {
  if (facts_.kind == platform::FileKind::kUnknown) return true;
  if (files_.Describe(nativePath_) == facts_) return true;
  Refuse(FindingKind::kChanged,
         "changed after it was looked at (its size, time of writing or identity): nothing is "
         "imported of it",
         "import it again once it is no longer being written");
  return false;
}

bool TextPreparation::ChooseSeparator(const RecordPreparer& preparer) {
  // The file's own separator when no field holds it; else tab, then the
  // other candidates, then the control bytes no text holds.
  std::vector<std::uint8_t> order{detection_.separator, kTab, ',', ';'};
  for (std::uint8_t b = 0x1F; b > 0; --b)
    if (b != kCr && b != kLf && b != kTab) order.push_back(b);
  for (const std::uint8_t b : order) {
    // Below 0x40, no byte is the second of a two-byte character: the form
    // handed on is then read as it is, character by character.
    if (b == ' ' || b >= 0x40 || preparer.InFields(b)) continue;
    importSeparator_ = b;
    return true;
  }
  Refuse(FindingKind::kNoFreeSeparator,
         "holds every byte that could separate its columns in the fields themselves",
         "take some of the control characters out of the list");
  return false;
}

bool TextPreparation::Check(const Progress& progress) {
  checked_ = true;
  std::unique_ptr<platform::InputFile> file = files_.OpenForReading(nativePath_);
  std::uint64_t size = 0;
  if (!file || !file->Size(size)) {
    Refuse(FindingKind::kUnreadable, "cannot be opened for reading", "");
    return false;
  }
  if ((facts_.kind != platform::FileKind::kUnknown && size != facts_.size) || !Unchanged()) {
    if (!findings_.Refused())
      Refuse(FindingKind::kChanged, "changed after it was looked at", "import it again");
    return false;
  }
  const PreparationPlan plan = Plan();
  // The bytes of a file that is prepared are compared with the reading's.
  Pipeline pipeline(plan, detection_, findings_, !ReadAsItIs());
  std::vector<std::uint8_t> piece(kPiece);
  std::uint64_t done = 0;
  if (progress) progress(0, size);
  while (done < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - done));
    std::size_t got = 0;
    if (!file->Read(std::span(piece).first(want), got) || got != want) {
      Refuse(FindingKind::kChanged, "became shorter while it was checked", "import it again");
      return false;
    }
    pipeline.Feed(std::span(piece).first(got));
    done += got;
    if (progress) progress(done, size);
  }
  pipeline.Finish();
  file.reset();
  RecordPreparer& preparer = pipeline.Preparer();
  records_ = preparer.Records();
  skipped_ = preparer.Skipped();
  rawHash_ = pipeline.Hash();
  if (!ReadAsItIs()) preparedSize_ = preparer.PreparedBytes();

  // Keys cut before the first key that met them: a second look.
  const auto& cutKeys = preparer.KeysCut();
  if (options_.cut && std::any_of(cutKeys.begin(), cutKeys.end(),
                                  [](const RecordPreparer::CutKeys& k) { return !k.empty(); })) {
    std::unique_ptr<platform::InputFile> again = files_.OpenForReading(nativePath_);
    Findings scratch;
    Pipeline look(plan, detection_, scratch);
    look.Preparer().LookBackAt(cutKeys);
    std::uint64_t read = 0;
    while (again && read < size) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - read));
      std::size_t got = 0;
      if (!again->Read(std::span(piece).first(want), got) || got != want) break;
      look.Feed(std::span(piece).first(got));
      read += got;
    }
    look.Finish();
    for (const Finding& f : scratch.Kept())
      if (f.kind == FindingKind::kKeysBecomeOne) findings_.Add(f);
    for (std::uint64_t n = scratch.Count(FindingKind::kKeysBecomeOne); n > scratch.Kept().size();
         --n)
      findings_.Tally(FindingKind::kKeysBecomeOne);
  }

  if (records_ == 0 && !options_.allowEmpty)
    Refuse(FindingKind::kNoRecord,
           "yields no record" + std::string(skipped_ > 0 ? " (every line is blank)" : "") +
               ": importing it would leave the device without any",
           "give --allow-empty to send empty files on purpose (that empties the device)");
  if (!ReadAsItIs()) ChooseSeparator(preparer);
  return !findings_.Refused();
}

// The text file as the import reads it.
class TextPreparation::Input final : public platform::InputFile {
 public:
  Input(TextPreparation& owner, std::unique_ptr<platform::InputFile> raw)
      : owner_(owner),
        raw_(std::move(raw)),
        asItIs_(owner.ReadAsItIs()),
        plan_(owner.Plan()),
        pipeline_(plan_, owner.detection_, asItIs_ ? owner.findings_ : scratch_, !asItIs_) {
    if (!asItIs_) pipeline_.Preparer().EmitTo(&out_, owner.importSeparator_);
    out_.reserve(4 * kPiece);
  }

  bool Size(std::uint64_t& size) override {
    if (!raw_->Size(rawSize_) || rawSize_ != owner_.facts_.size || !owner_.Unchanged())
      return Stop();
    size = owner_.preparedSize_;
    // The check beside the reading starts once the file is known to be the
    // one looked at.
    if (asItIs_ && owner_.options_.checkAlongside && owner_.options_.workers && !alongside_)
      StartCheck();
    return true;
  }

  bool Read(std::span<std::uint8_t> into, std::size_t& got) override {
    got = 0;
    if (stopped_) return false;
    return asItIs_ ? ReadAsItIs(into, got) : ReadPrepared(into, got);
  }

 private:
  bool Stop() {
    // The check beside the reading ends first: what it found is then ours.
    alongside_.reset();
    stopped_ = true;
    owner_.stopped_ = true;
    if (!owner_.findings_.Refused())
      owner_.Refuse(FindingKind::kChanged,
                    "changed after it was looked at: nothing is imported of it",
                    "import it again once it is no longer being written");
    return false;
  }

  bool RawRead(std::span<std::uint8_t> into, std::size_t& got) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), rawSize_ - rawRead_));
    got = 0;
    if (want > 0 && (!raw_->Read(into.first(want), got) || got != want)) return false;
    rawRead_ += got;
    return true;
  }

  // The records are checked as the import reads the bytes as they are. The
  // file is followed by two bytes: CR LF when its last line has no line
  // end, which ends it, else two blanks after the last line end, which form
  // no line.
  // A file read as it is, is checked on a thread of its own that reads it
  // too (where one can be started, and the file opened once more), else
  // in each read, the bytes the import is handed.
  void StartCheck() {
    std::unique_ptr<platform::InputFile> file = owner_.files_.OpenForReading(owner_.nativePath_);
    std::uint64_t size = 0;
    if (!file || !file->Size(size) || size != owner_.facts_.size) return;
    checkFile_ = std::move(file);
    alongside_.emplace(*owner_.options_.workers, [this](const std::atomic<bool>& stop,
                                                        std::atomic<bool>& refused) {
      std::vector<std::uint8_t> piece(kCheckPiece);
      std::uint64_t done = 0;
      const std::uint64_t size = owner_.facts_.size;
      while (done < size && !stop.load(std::memory_order_acquire)) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - done));
        std::size_t got = 0;
        if (!checkFile_->Read(std::span(piece).first(want), got) || got != want) {
          checkFailed_ = true;
          refused.store(true, std::memory_order_release);
          return;
        }
        pipeline_.Feed(std::span(piece).first(got));
        done += got;
        if (owner_.findings_.Refused()) {
          refused.store(true, std::memory_order_release);
          return;
        }
      }
      checkedAll_ = done == size;
    });
    if (!alongside_->Started()) {
      alongside_.reset();
      checkFile_.reset();
    }
  }

  // The records are checked as the import reads the bytes as they are. The
  // file is followed by two bytes: CR LF when its last line has no line
  // end, which ends it, else two blanks after the last line end, which form
  // no line.
  bool ReadAsItIs(std::span<std::uint8_t> into, std::size_t& got) {
    std::size_t n = 0;
    if (!RawRead(into, n)) return Stop();
    got = n;
    if (alongside_) {
      if (alongside_->Refused()) return EndCheck(), Stop();
    } else {
      pipeline_.Feed(into.first(n));
      if (owner_.findings_.Refused()) return Stop();
    }
    if (rawRead_ == rawSize_ && got < into.size()) {
      if (!finished_) {
        if (alongside_ && (EndCheck(), checkFailed_ || !checkedAll_)) return Stop();
        const bool open = pipeline_.Reader().InRecord();
        pipeline_.Finish();
        finished_ = true;
        tail_ =
            open ? std::array<std::uint8_t, 2>{kCr, kLf} : std::array<std::uint8_t, 2>{' ', ' '};
        owner_.records_ = pipeline_.Preparer().Records();
        if (owner_.records_ == 0 && !owner_.options_.allowEmpty) {
          owner_.Refuse(
              FindingKind::kNoRecord,
              "yields no record: importing it would leave the device without any",
              "give --allow-empty to send empty files on purpose (that empties the device)");
          return Stop();
        }
        if (owner_.findings_.Refused() || !owner_.Unchanged()) return Stop();
      }
      while (got < into.size() && tailGiven_ < tail_.size()) into[got++] = tail_[tailGiven_++];
    }
    return true;
  }

  // Waits for the check on its own thread: its findings may be read after.
  void EndCheck() {
    if (alongside_) alongside_->Finish();
  }

  bool ReadPrepared(std::span<std::uint8_t> into, std::size_t& got) {
    while (got < into.size()) {
      if (at_ < out_.size()) {
        const std::size_t n = std::min(out_.size() - at_, into.size() - got);
        std::copy_n(out_.begin() + static_cast<std::ptrdiff_t>(at_), n,
                    into.begin() + static_cast<std::ptrdiff_t>(got));
        at_ += n;
        got += n;
        continue;
      }
      out_.clear();
      at_ = 0;
      if (finished_) break;
      if (rawRead_ < rawSize_) {
        std::array<std::uint8_t, kPiece> piece{};
        std::size_t n = 0;
        if (!RawRead(piece, n)) return Stop();
        pipeline_.Feed(std::span(piece).first(n));
      } else {
        pipeline_.Finish();
        finished_ = true;
      }
      delivered_ += out_.size();
      // What the check did not see: the file is no longer what it was.
      if (delivered_ > owner_.preparedSize_ || scratch_.Refused()) return Stop();
    }
    if (finished_ && at_ == out_.size() &&
        (delivered_ != owner_.preparedSize_ || pipeline_.Hash() != owner_.rawHash_ ||
         !owner_.Unchanged()))
      return Stop();
    return true;
  }

  TextPreparation& owner_;
  std::unique_ptr<platform::InputFile> raw_;
  bool asItIs_;
  PreparationPlan plan_;
  Findings scratch_;  // a prepared file was checked already
  Pipeline pipeline_;
  // The check of a file read as it is, on its own thread, with its own
  // reading of the file; declared after what it uses, so that it stops
  // before that goes.
  std::unique_ptr<platform::InputFile> checkFile_;
  bool checkFailed_ = false;
  bool checkedAll_ = false;
  std::optional<CheckAlongside> alongside_;
  std::vector<std::uint8_t> out_;
  std::size_t at_ = 0;
  std::uint64_t rawSize_ = 0;
  std::uint64_t rawRead_ = 0;
  std::uint64_t delivered_ = 0;
  bool finished_ = false;
  bool stopped_ = false;
  std::array<std::uint8_t, 2> tail_{};
  std::size_t tailGiven_ = 0;
};

namespace {

// The import's file seam: the text file through the preparation, every
// other file as it is.
class PreparedFiles final : public platform::ForwardingFileSystem {
 public:
  PreparedFiles(
      platform::FileSystem& inner, const platform::NativePath& text,
      std::function<std::unique_ptr<platform::InputFile>(std::unique_ptr<platform::InputFile>)>
          open)
      : ForwardingFileSystem(inner), text_(text), open_(std::move(open)) {}

  std::unique_ptr<platform::InputFile> OpenForReading(const platform::NativePath& path) override {
    auto file = inner_.OpenForReading(path);
    if (!file || path != text_) return file;
    return open_(std::move(file));
  }

 private:
  platform::NativePath text_;
  std::function<std::unique_ptr<platform::InputFile>(std::unique_ptr<platform::InputFile>)> open_;
};

}  // namespace

std::unique_ptr<platform::FileSystem> TextPreparation::FilesForImport(platform::FileSystem& inner) {
  return std::make_unique<PreparedFiles>(
      inner, nativePath_, [this](std::unique_ptr<platform::InputFile> raw) {
        return std::unique_ptr<platform::InputFile>(std::make_unique<Input>(*this, std::move(raw)));
      });
}

}  // namespace retaillink::prepare
