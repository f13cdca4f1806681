#include "prepare/plain_lines.hpp"

#include <bit>
#include <string_view>

#include "bytes/byte_words.hpp"
#include "import/text_reader.hpp"

namespace retaillink::prepare {
namespace {

constexpr std::uint8_t kCr = 0x0D, kLf = 0x0A, kBlank = 0x20, kQuote = 0x22;

using bytes::LoadWord;
using bytes::Splat;
using bytes::Word;
using bytes::ZeroBytes;

}  // namespace

PlainLines::PlainLines(const PreparationPlan& plan)
    : separator_(plan.layout.separator),
      watchQuotes_(plan.layout.quoting == Quoting::kWatch),
      columns_(ColumnsOf(plan.kind)) {}

bool PlainLines::Plain(const std::uint8_t* line, const std::uint8_t* end) const {
  const std::size_t columns = columns_.columns.size();
  // Where each field the import reads ends: at a separator, the last at the
  // line's end or at the separator after it.
  std::array<const std::uint8_t*, import::kMaxColumns> ends{};
  std::size_t fields = 0;
  const std::uint8_t* extra = nullptr;  // where the fields after those begin
  const Word separators = Splat(separator_), lineFeeds = Splat(kLf);
  const std::uint8_t* p = line;
  for (; end - p >= 8; p += 8) {
    const Word w = LoadWord(p);
    if ((ZeroBytes(w ^ lineFeeds) | ZeroBytes(w)) != 0) return false;
    for (Word hits = ZeroBytes(w ^ separators); hits != 0 && !extra; hits &= hits - 1) {
      const std::uint8_t* at = p + (std::countr_zero(hits) >> 3);
      ends[fields++] = at;
      if (fields == columns) extra = at + 1;
    }
  }
  for (; p != end; ++p) {
    if (*p == kLf || *p == 0) return false;
    if (*p != separator_ || extra) continue;
    ends[fields++] = p;
    if (fields == columns) extra = p + 1;
  }
  if (!extra) ends[fields++] = end;
  if (fields < columns_.required) return false;
  // Fields after those the import reads must be empty: text there is left
  // out, which the record checks warn of.
  for (const std::uint8_t* q = extra; q && q != end; ++q)
    if (*q != separator_ && *q != kBlank) return false;

  bool text = false;
  const std::uint8_t* start = line;
  for (std::size_t f = 0; f < fields; start = ends[f++] + 1) {
    std::size_t length = static_cast<std::size_t>(ends[f] - start);
    if (length > 0 && *start == kQuote && watchQuotes_) return false;
    while (length > 0 && start[length - 1] == kBlank) --length;
    const ColumnRule& rule = columns_.columns[f];
    if (length == 0 || rule.role == ColumnRole::kUnused) continue;
    if (rule.role == ColumnRole::kAmount) {
      if (!IsPlainAmount(std::string_view(reinterpret_cast<const char*>(start), length)))
        return false;
    } else if (length > rule.limit) {
      return false;
    }
    // Trimmed, a field that is not empty holds a byte that is no blank: the
    // line is no blank line.
    text = true;
  }
  // A blank line is the record checks' to refuse.
  return text;
}

std::size_t PlainLines::Take(std::span<const std::uint8_t> bytes, std::uint64_t& lines) const {
  lines = 0;
  const std::uint8_t* const begin = bytes.data();
  const std::uint8_t* const end = begin + bytes.size();
  const std::uint8_t* p = begin;
  while (p != end) {
    const void* found = std::memchr(p, kCr, static_cast<std::size_t>(end - p));
    if (found == nullptr) break;
    const auto* cr = static_cast<const std::uint8_t*>(found);
    // The byte after the CR says where the next line begins.
    if (cr + 1 == end || !Plain(p, cr)) break;
    p = cr + 1 + (cr[1] == kLf ? 1 : 0);
    ++lines;
  }
  return static_cast<std::size_t>(p - begin);
}

}  // namespace retaillink::prepare
