// The text preparation on any file, from memory: any import kind, header
// flag, separator, quotes, character set, line ends and amount rules. What
// an import is handed reads the same in reads of any size; it is exactly
// as long as said; a prepared text ends each line with CR LF; a file read
// as it is comes whole with its two closing bytes; and a prepared text is
// the library's own form: prepared once more (its own separator, quotes as
// data), it is read as it is, with the same records and no refusal.
//
// Input: options (2 bytes), separator choice, piece size, then the text.
#include <string>

#include "fuzz_support.hpp"
#include "prepare/text_preparation.hpp"
#include "support/memory_files.hpp"

using namespace retaillink;
using namespace retaillink::fuzzing;

namespace {

constexpr const char* kPath = "list.txt";

struct Read {
  std::string text;
  bool ok = false;
};

Read ReadAsTheImport(platform::FileSystem& files, std::size_t piece) {
  Read r;
  auto file = files.OpenForReading(files.ConvertPath(kPath));
  std::uint64_t size = 0;
  r.ok = file && file->Size(size);
  std::vector<std::uint8_t> chunk(piece);
  while (r.ok && r.text.size() < size) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece, size - r.text.size()));
    std::size_t got = 0;
    r.ok = file->Read(std::span(chunk).first(want), got) && got == want;
    r.text.append(reinterpret_cast<const char*>(chunk.data()), got);
  }
  return r;
}

struct Prepared {
  Read read;
  bool asItIs = false;
  bool refused = false;
  bool separatorUnused = false;  // refused for a given separator that separates nothing
  std::uint64_t records = 0;
  std::uint64_t size = 0;
  std::uint8_t separator = 0;
};

Prepared Prepare(const std::string& text, const prepare::PreparationOptions& options,
                 std::size_t piece) {
  testing::MemoryFileSystem memory;
  memory.Put(kPath, text);
  prepare::TextPreparation prep(memory, kPath, options);
  Prepared p;
  if (!prep.Survey() || (!prep.ReadAsItIs() && !prep.Check())) {
    p.refused = true;
    const prepare::Finding* f = prep.Found().FirstRefusal();
    p.separatorUnused = f && f->kind == prepare::FindingKind::kSeparatorUnused;
    return p;
  }
  p.asItIs = prep.ReadAsItIs();
  p.separator = prep.ImportSeparator();
  const auto files = prep.FilesForImport(memory);
  p.read = ReadAsTheImport(*files, piece);
  p.refused = prep.Found().Refused();
  p.records = prep.Records();
  p.size = prep.PreparedSize();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t a = in.Byte(), b = in.Byte(), s = in.Byte();
  const std::size_t piece = 1 + in.Byte() % 64;
  const auto rest = in.Take(size);
  const std::string text(reinterpret_cast<const char*>(rest.data()), rest.size());

  prepare::PreparationOptions o;
  o.kind = static_cast<prepare::ImportKind>(a % 4);
  o.header = (a & 0x04) != 0;
  if ((a & 0x08) != 0) o.quotes = (a & 0x10) != 0;
  if ((a & 0x20) != 0) o.encoding = static_cast<prepare::SourceEncoding>(b % 4);
  if ((b & 0x04) != 0) o.lineEnds = static_cast<prepare::LineEnds>((b >> 3) % 5);
  o.amounts.decimalComma = (b & 0x20) != 0;
  o.amounts.decimals = static_cast<prepare::ExtraDecimals>((b >> 6) % 3);
  o.cut = (a & 0x40) != 0;
  o.skipBlank = (a & 0x80) != 0;
  o.allowEmpty = (s & 0x80) != 0;
  o.checkAlongside = (s & 0x40) != 0;
  static constexpr std::uint8_t kSeparators[] = {',', '\t', ';', '|', '@'};
  if ((s & 0x20) != 0) o.separator = kSeparators[s % 5];

  const Prepared whole = Prepare(text, o, 4096);
  const Prepared cut = Prepare(text, o, piece);
  FUZZ_CHECK(whole.refused == cut.refused);
  if (whole.refused) return 0;
  FUZZ_CHECK(whole.read.ok && cut.read.ok);
  FUZZ_CHECK(whole.read.text == cut.read.text);
  FUZZ_CHECK(whole.read.text.size() == whole.size);
  if (whole.asItIs) {
    // The file as it is, then CR LF or two blanks.
    FUZZ_CHECK(whole.read.text.size() == text.size() + 2);
    FUZZ_CHECK(whole.read.text.compare(0, text.size(), text) == 0);
    return 0;
  }
  FUZZ_CHECK(whole.read.text.empty() || whole.read.text.ends_with("\r\n"));

  // The library's own form is read as it is; one whose first bytes look like
  // a byte order mark is not surveyed as such (they say another character
  // set than the code page).
  const std::string& form = whole.read.text;
  if (form.starts_with("\xef\xbb\xbf") || form.starts_with("\xff\xfe") ||
      form.starts_with("\xfe\xff"))
    return 0;
  prepare::PreparationOptions again;
  again.kind = o.kind;
  again.separator = whole.separator;
  again.quotes = false;
  again.encoding = prepare::SourceEncoding::kCodePage936;
  again.lineEnds = prepare::LineEnds::kDevice;
  again.allowEmpty = true;
  const Prepared twice = Prepare(whole.read.text, again, 4096);
  // Told its own separator, the survey may still find that another stands
  // on every line where the given one separates nothing (a list of one
  // column): that is said of the command line, not of the text.
  if (twice.separatorUnused) return 0;
  FUZZ_CHECK(!twice.refused);
  FUZZ_CHECK(twice.asItIs);
  FUZZ_CHECK(twice.records == whole.records);
  return 0;
}
