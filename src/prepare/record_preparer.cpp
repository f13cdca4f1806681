#include "prepare/record_preparer.hpp"

#include <algorithm>
#include <cstring>

#include "import/fixed_point.hpp"
#include "prepare/code_page_936.hpp"
#include "prepare/device_text.hpp"
#include "prepare/unicode_text.hpp"

namespace retaillink::prepare {
namespace {

constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint64_t kHashPrime = 1099511628211ull;  // FNV-1a, 64 bits

std::uint64_t HashByte(std::uint64_t h, std::uint8_t b) { return (h ^ b) * kHashPrime; }

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

FindingKind AmountFindingKind(AmountProblem problem) {
  switch (problem) {
    case AmountProblem::kDecimalComma:
    case AmountProblem::kCommaEitherWay: return FindingKind::kDecimalComma;
    case AmountProblem::kThousandsComma:
    case AmountProblem::kThousandsMarks: return FindingKind::kThousandsMarks;
    case AmountProblem::kDecimalDot: return FindingKind::kDecimalDot;
    case AmountProblem::kTooManyDecimals: return FindingKind::kTooManyDecimals;
    case AmountProblem::kOutOfRange: return FindingKind::kAmountOutOfRange;
    case AmountProblem::kNone:
    case AmountProblem::kNotANumber: break;
  }
  return FindingKind::kNotAnAmount;
}

}  // namespace

RecordPreparer::RecordPreparer(const PreparationPlan& plan, Findings& findings,
                               const CsvReader& reader)
    : plan_(plan),
      columns_(ColumnsOf(plan.kind)),
      findings_(findings),
      reader_(reader),
      hashKeys_(plan.cut) {}

const ColumnRule* RecordPreparer::RuleOf(std::size_t column) const {
  return column < columns_.columns.size() ? &columns_.columns[column] : nullptr;
}

std::string RecordPreparer::ColumnWords(std::size_t column) const {
  const ColumnRule* rule = RuleOf(column);
  return rule ? std::string(rule->name) : std::string();
}

Finding RecordPreparer::At(FindingKind kind, std::uint64_t line, std::uint32_t column,
                           std::uint64_t character, std::string what, std::string hint) const {
  Finding f(kind);
  f.line = line;
  f.column = column;
  if (column > 0) f.columnName = ColumnWords(column - 1);
  f.character = character;
  f.what = std::move(what);
  f.hint = std::move(hint);
  return f;
}

void RecordPreparer::Keep(Field& f, const std::uint8_t* bytes, std::size_t n) {
  const std::size_t room = std::min(n, kKept - f.keptSize);
  if (room > 0) std::memcpy(f.kept.data() + f.keptSize, bytes, room);
  f.keptSize += room;
  // Trailing blanks are trimmed: the field runs to its last other byte.
  std::size_t last = n;
  while (last > 0 && bytes[last - 1] == kBlank) --last;
  if (last > 0) {
    f.trimmed = f.bytes + last;
    anyText_ = true;
  }
  if (hashKeys_ && RuleOf(field_)->role == ColumnRole::kKey) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = bytes[i];
      if (b == kBlank) {
        ++f.pendingBlanks;
        continue;
      }
      // Blanks count once a byte follows them.
      for (; f.pendingBlanks > 0; --f.pendingBlanks) f.hash = HashByte(f.hash, kBlank);
      f.hash = HashByte(f.hash, b);
    }
  }
  f.bytes += n;
}

void RecordPreparer::FinishCharacter(Field& f, bool fieldEnds) {
  if (f.carried == 0 || !fieldEnds) return;
  // The field ended inside a UTF-8 character.
  const auto carried = std::span(f.carry).first(f.carried);
  if (!f.badText) {
    findings_.Add(FindingKind::kNotUtf8, [&] {
      return At(FindingKind::kNotUtf8, f.carryAt.line, 0, f.carryAt.character,
                Utf8Problem(carried, false), "give --encoding cp936 to read the bytes as they are");
    });
  }
  f.badText = true;
  f.carried = 0;
}

void RecordPreparer::Convert(Field& f, std::span<const std::uint8_t> bytes, TextPosition at) {
  std::size_t i = 0;
  std::uint64_t character = at.character;
  // First the character that the last piece cut.
  while (f.carried > 0 && i < bytes.size()) {
    f.carry[f.carried++] = bytes[i++];
    char32_t c = 0;
    const auto carried = std::span(f.carry).first(f.carried);
    if (Utf8Length(carried, c) == f.carried) {
      f.carried = 0;
      std::array<std::uint8_t, 2> out{};
      const std::size_t n = EncodeCodePage936(c, out);
      if (n > 0) {
        Keep(f, out.data(), n);
      } else if (!f.badText) {
        f.badText = true;
        findings_.Add(FindingKind::kNoCodePage936Form, [&] {
          return At(FindingKind::kNoCodePage936Form, f.carryAt.line, 0, f.carryAt.character,
                    "the character " + CodePointName(c, plan_.showCharacters) +
                        " has no form in code page 936",
                    "replace it: the device shows the characters of code page 936 only");
        });
      }
      ++character;
    } else if (f.carried == Utf8ExpectedLength(f.carry[0]) || (bytes[i - 1] & 0xC0) != 0x80) {
      // No character after all: the bytes so far are no UTF-8.
      if (!f.badText)
        findings_.Add(FindingKind::kNotUtf8, [&] {
          return At(FindingKind::kNotUtf8, f.carryAt.line, 0, f.carryAt.character,
                    Utf8Problem(carried, false),
                    "give --encoding cp936 to read the bytes as they are");
        });
      f.badText = true;
      f.carried = 0;
      ++character;
    }
  }
  while (i < bytes.size()) {
    // ASCII goes through as it is.
    std::size_t j = i;
    while (j < bytes.size() && bytes[j] < 0x80) ++j;
    if (j > i) {
      Keep(f, bytes.data() + i, j - i);
      character += j - i;
      i = j;
      continue;
    }
    char32_t c = 0;
    const std::span<const std::uint8_t> rest = bytes.subspan(i);
    const std::size_t length = Utf8Length(rest, c);
    if (length == 0) {
      const std::size_t expected = Utf8ExpectedLength(rest[0]);
      std::size_t begun = 1;
      while (begun < rest.size() && begun < expected && (rest[begun] & 0xC0) == 0x80) ++begun;
      if (expected > 1 && begun == rest.size() && begun < expected) {
        // Cut by the end of the piece: the next one finishes it.
        std::copy(rest.begin(), rest.end(), f.carry.begin());
        f.carried = rest.size();
        f.carryAt = {at.line, character};
        return;
      }
      if (!f.badText) {
        findings_.Add(FindingKind::kNotUtf8, [&] {
          return At(FindingKind::kNotUtf8, at.line, 0, character, Utf8Problem(rest, false),
                    "give --encoding cp936 to read the bytes as they are");
        });
      }
      f.badText = true;
      i += begun;
      ++character;
      continue;
    }
    std::array<std::uint8_t, 2> out{};
    const std::size_t n = EncodeCodePage936(c, out);
    if (n > 0) {
      Keep(f, out.data(), n);
    } else if (!f.badText) {
      f.badText = true;
      findings_.Add(FindingKind::kNoCodePage936Form, [&] {
        return At(FindingKind::kNoCodePage936Form, at.line, 0, character,
                  "the character " + CodePointName(c, plan_.showCharacters) +
                      " has no form in code page 936",
                  "replace it: the device shows the characters of code page 936 only");
      });
    }
    i += length;
    ++character;
  }
}

void RecordPreparer::FieldBytes(std::span<const std::uint8_t> bytes) {
  const ColumnRule* rule = RuleOf(field_);
  if (rule == nullptr || rule->role == ColumnRole::kUnused) {
    // Text the import does not read makes no record: only that after the
    // columns it reads is warned of.
    if (rule == nullptr && !extraText_)
      extraText_ =
          std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != kBlank; });
    return;
  }
  Field& f = fields_[field_];
  if (f.line == 0) f.line = reader_.Position().line;
  if (plan_.utf8 && rule->role != ColumnRole::kAmount)
    Convert(f, bytes, reader_.Position());
  else
    Keep(f, bytes.data(), bytes.size());
}

void RecordPreparer::FieldEnd() {
  if (const ColumnRule* rule = RuleOf(field_); rule && plan_.utf8)
    FinishCharacter(fields_[field_], true);
  ++field_;
}

void RecordPreparer::Event(ReaderEvent event, TextPosition at) {
  const auto column = static_cast<std::uint32_t>(reader_.Field());
  switch (event) {
    case ReaderEvent::kLineBreakInField:
      findings_.Add(FindingKind::kLineBreakInField, [&] {
        return At(FindingKind::kLineBreakInField, at.line, column, 0,
                  "a line break inside the quoted field, which a device text cannot hold, "
                  "becomes a space",
                  "");
      });
      return;
    case ReaderEvent::kLineFeedAsData:
      findings_.Add(FindingKind::kLineFeedAsData, [&] {
        return At(FindingKind::kLineFeedAsData, at.line, 0, 0,
                  "holds a line feed without a carriage return before it, which the device's "
                  "import reads as a data byte",
                  "if line feeds end its lines, give --newline lf (or auto)");
      });
      return;
    case ReaderEvent::kCarriageReturnInLine: {
      const bool lf = plan_.layout.lineEnds == LineEnds::kLf;
      findings_.Add(FindingKind::kCarriageReturnInLine, [&] {
        return At(FindingKind::kCarriageReturnInLine, at.line, 0, at.character,
                  lf ? "a carriage return inside a line: with --newline lf only LF (or CR LF) "
                       "ends a line, but the device's import would end one here"
                     : "a carriage return without a line feed: with --newline crlf only CR LF "
                       "ends a line, but the device's import would end one here",
                  lf ? "nothing is imported or downloaded; --newline auto takes it as a line end"
                     : "nothing is imported or downloaded; --newline auto or cr takes it as a "
                       "line end");
      });
      return;
    }
    case ReaderEvent::kQuotedFieldNotRead:
      findings_.Add(FindingKind::kQuotedFieldNotRead, [&] {
        return At(FindingKind::kQuotedFieldNotRead, at.line, column, 0,
                  "begins with a quote, but the first lines of the file hold no quoted field, so "
                  "quotes are read as data: a separator inside the quotes would split the field",
                  "give --quotes to read quoted fields, or --no-quotes to read quotes as data");
      });
      return;
    case ReaderEvent::kTextAfterQuote:
      findings_.Add(FindingKind::kTextAfterQuote, [&] {
        return At(FindingKind::kTextAfterQuote, at.line, column, at.character,
                  "text follows the closing quote of a quoted field (a quote inside quotes is "
                  "written twice: \"\")",
                  "give --no-quotes to read quotes as data");
      });
      return;
    case ReaderEvent::kQuoteNotClosed:
      findings_.Add(FindingKind::kQuoteNotClosed, [&] {
        return At(FindingKind::kQuoteNotClosed, at.line, column, at.character,
                  "a quoted field begins here and is never closed: the rest of the file would "
                  "be one field",
                  "close the quote, or give --no-quotes to read quotes as data");
      });
      return;
    case ReaderEvent::kZeroByte:
      // Reported with its column, when the import uses that column.
      if (field_ < fields_.size()) fields_[field_].zero = true;
      return;
  }
}

void RecordPreparer::CheckAmount(std::size_t column, Field& f, AmountReading& reading) {
  const std::string_view text(reinterpret_cast<const char*>(f.kept.data()), f.keptSize);
  reading.changed = false;
  if (f.bytes <= kKept && IsPlainAmount(text)) return;
  const auto number = static_cast<std::uint32_t>(column + 1);
  if (f.bytes > kKept) {
    findings_.Add(FindingKind::kNotAnAmount, [&] {
      return At(FindingKind::kNotAnAmount, f.line, number, 0,
                ColumnWords(column) + " is " + std::to_string(f.bytes) +
                    " bytes long, which no amount is",
                "write the amount in digits, with a dot before the decimals (12.80)");
    });
    reading.problem = AmountProblem::kNotANumber;
    return;
  }
  reading = ReadAmount(text, plan_.amounts);
  if (reading.problem == AmountProblem::kNone) {
    if (reading.adjusted)
      findings_.Add(FindingKind::kAmountAdjusted, [&] {
        Finding a = At(FindingKind::kAmountAdjusted, f.line, number, 0,
                       ColumnWords(column) + " '" + std::string(text) + "' is " +
                           (plan_.amounts.decimals == ExtraDecimals::kRound ? "rounded" : "cut") +
                           " to " + HundredthsText(reading.hundredths),
                       "");
        a.deviceGets = HundredthsText(reading.hundredths);
        return a;
      });
    return;
  }
  const FindingKind kind = AmountFindingKind(reading.problem);
  findings_.Add(kind, [&] {
    std::string hint = AmountProblemHint(reading, text, plan_.amounts);
    // Words where amounts should stand, on the first line: a header?
    if (reading.problem == AmountProblem::kNotANumber && f.line == 1 && !plan_.header)
      hint = "if line 1 names the columns, give --header; otherwise " + hint;
    Finding a =
        At(kind, f.line, number, 0,
           ColumnWords(column) + " " +
               AmountProblemWords(reading, text, plan_.amounts, import::ParseFixedPoint(text)),
           hint);
    a.deviceGets = HundredthsText(import::ParseFixedPoint(text));
    return a;
  });
}

void RecordPreparer::CheckText(std::size_t column, Field& f, std::size_t& keep) {
  const ColumnRule& rule = columns_.columns[column];
  if (f.trimmed <= rule.limit) {
    keep = static_cast<std::size_t>(f.trimmed);
    return;
  }
  keep = rule.limit;
  const auto number = static_cast<std::uint32_t>(column + 1);
  const auto kept = std::span(f.kept).first(f.keptSize);
  if (plan_.cut) {
    keep = CutBeforeCharacter(kept, rule.limit);
    findings_.Add(FindingKind::kCut, [&] {
      Finding c =
          At(FindingKind::kCut, f.line, number, 0,
             std::string(rule.name) + " is cut from " + std::to_string(f.trimmed) + " bytes to " +
                 std::to_string(keep) + " (the device keeps " + std::to_string(rule.limit) +
                 "): '" + ShownDeviceText(kept.first(keep)) + "'",
             "");
      c.deviceGets = ShownDeviceText(kept.first(keep));
      return c;
    });
    return;
  }
  findings_.Add(FindingKind::kTooLong, [&] {
    const auto device = kept.first(rule.limit);
    Finding t = At(FindingKind::kTooLong, f.line, number, 0,
                   std::string(rule.name) + " is " + std::to_string(f.trimmed) +
                       " bytes long in code page 936, more than the " + std::to_string(rule.limit) +
                       " the device keeps: it would keep '" + ShownDeviceText(device) + "'",
                   "give --cut to cut such texts to what the device keeps (never inside a "
                   "character)");
    t.deviceGets = ShownDeviceText(device);
    return t;
  });
}

void RecordPreparer::CheckKey(std::size_t column, std::span<const std::uint8_t> key, const Field& f,
                              bool wasCut) {
  if (!plan_.cut) return;
  keyText_.assign(reinterpret_cast<const char*>(key.data()), key.size());
  const auto number = static_cast<std::uint32_t>(column + 1);
  const std::size_t limit = columns_.columns[column].limit;
  const auto collision = [&](std::uint64_t otherLine) {
    findings_.Add(FindingKind::kKeysBecomeOne, [&] {
      Finding k = At(FindingKind::kKeysBecomeOne, f.line, number, 0,
                     ColumnWords(column) + " becomes '" + ShownDeviceText(key) +
                         "' once cut to the " + std::to_string(limit) +
                         " bytes the device keeps, the same as the " + ColumnWords(column) +
                         " of line " + std::to_string(otherLine) + ": two keys would become one",
                     "make the keys differ within their first " + std::to_string(limit) + " bytes");
      k.otherLine = otherLine;
      k.deviceGets = ShownDeviceText(key);
      return k;
    });
  };
  if (lookBack_) {
    // Only what the first reading could not see: a key that was not cut,
    // before the line of the cut key it meets.
    if (wasCut) return;
    const auto& keys = (*lookBack_)[column];
    const auto it = keys.find(keyText_);
    if (it != keys.end() && it->second.whole != f.hash && f.line < it->second.line)
      collision(it->second.line);
    return;
  }
  CutKeys& keys = cutKeys_[column];
  const auto it = keys.find(keyText_);
  if (it != keys.end()) {
    if (it->second.whole != f.hash) collision(it->second.line);
  } else if (wasCut) {
    keys.emplace(keyText_, CutKey{f.line, f.hash});
  }
}

void RecordPreparer::Emit() {
  const auto& amounts = amounts_;
  const auto& keep = keep_;
  // The columns up to the last one that holds something; the rest are
  // empty for the import as well.
  const std::size_t count = std::min<std::size_t>(field_, columns_.columns.size());
  std::array<std::span<const std::uint8_t>, 15> texts{};
  std::size_t last = 0;
  for (std::size_t c = 0; c < count; ++c) {
    const ColumnRule& rule = columns_.columns[c];
    const Field& f = fields_[c];
    if (rule.role == ColumnRole::kUnused) continue;
    if (rule.role == ColumnRole::kAmount) {
      texts[c] = amounts[c].changed ? Bytes(amounts[c].Form())
                                    : std::span(f.kept).first(static_cast<std::size_t>(
                                          std::min<std::uint64_t>(f.trimmed, f.keptSize)));
      // Leading blanks of an amount are skipped by the import as well.
      while (!texts[c].empty() && texts[c][0] == kBlank) texts[c] = texts[c].subspan(1);
    } else {
      texts[c] = std::span(f.kept).first(keep[c]);
    }
    if (!texts[c].empty()) last = c + 1;
  }
  // As many columns as a line of the kind needs, so that the form handed on
  // has the shape the line had.
  last = std::max(last, std::min(count, columns_.required));
  std::uint64_t size = 2;
  for (std::size_t c = 0; c < last; ++c) {
    size += texts[c].size() + (c > 0 ? 1 : 0);
    for (const std::uint8_t b : texts[c]) inFields_[b] = true;
  }
  preparedBytes_ += size;
  if (!out_) return;
  for (std::size_t c = 0; c < last; ++c) {
    if (c > 0) out_->push_back(separator_);
    out_->insert(out_->end(), texts[c].begin(), texts[c].end());
  }
  out_->push_back(0x0D);
  out_->push_back(0x0A);
}

void RecordPreparer::CheckRecord() {
  const std::uint64_t line = reader_.RecordLine();
  const std::size_t count = field_;
  if (firstRecord_) {
    firstRecord_ = false;
    if (plan_.header) {
      headerSeen_ = true;
      return;
    }
  }
  const bool lookBackOnly = lookBack_ != nullptr;
  if (!anyText_) {
    if (lookBackOnly) return;
    if (plan_.skipBlank) {
      ++skipped_;
      return;
    }
    findings_.Add(FindingKind::kBlankRow, [&] {
      Finding b = At(FindingKind::kBlankRow, line, 0, 0,
                     "the line is blank: every column the import uses is empty, and the device "
                     "would get a record of empty texts",
                     "give --skip-blank to leave blank lines out");
      b.deviceGets = "a record of empty texts";
      return b;
    });
    return;
  }
  const std::size_t columns = columns_.columns.size();
  if (!lookBackOnly && count < columns_.required) {
    findings_.Add(FindingKind::kShortRow, [&] {
      const std::string kind(ImportKindName(plan_.kind));
      return At(FindingKind::kShortRow, line, 0, 0,
                "the line has " + Plural(count, "column", "columns") + ", but a " + kind +
                    " line needs at least " + std::to_string(columns_.required) + " (" +
                    ColumnWords(0) + " in column 1 to " + ColumnWords(columns_.required - 1) +
                    " in column " + std::to_string(columns_.required) + ")",
                "fill in the missing columns, or give the file's separator with --separator");
    });
  }
  if (!lookBackOnly && count > columns && extraText_) {
    findings_.Add(FindingKind::kExtraColumns, [&] {
      return At(FindingKind::kExtraColumns, line, 0, 0,
                "the line has " + std::to_string(count) + " columns; the " +
                    std::string(ImportKindName(plan_.kind)) + " import reads " +
                    std::to_string(columns) + ": " +
                    Plural(count - columns, "column is", "columns are") +
                    " left out, which hold text",
                "");
    });
  }
  auto& amounts = amounts_;
  auto& keep = keep_;
  for (std::size_t c = 0; c < std::min(count, columns); ++c) {
    Field& f = fields_[c];
    if (f.line == 0) f.line = line;
    if (f.zero && !lookBackOnly && columns_.columns[c].role != ColumnRole::kUnused)
      findings_.Add(FindingKind::kZeroByte, [&] {
        return At(FindingKind::kZeroByte, f.line, static_cast<std::uint32_t>(c + 1), 0,
                  ColumnWords(c) +
                      " holds a zero byte, which ends a device text: what follows it would be lost "
                      "(is the file UTF-16 without its byte order mark?)",
                  "save the list as UTF-8, or as Unicode text with its byte order mark");
      });
    switch (columns_.columns[c].role) {
      case ColumnRole::kUnused: break;
      case ColumnRole::kAmount:
        amounts[c].changed = false;
        if (!lookBackOnly) CheckAmount(c, f, amounts[c]);
        break;
      case ColumnRole::kText:
        if (!lookBackOnly) CheckText(c, f, keep[c]);
        break;
      case ColumnRole::kKey: {
        if (lookBackOnly) {
          keep[c] = static_cast<std::size_t>(
              std::min<std::uint64_t>(f.trimmed, columns_.columns[c].limit));
          if (plan_.cut)
            keep[c] =
                CutBeforeCharacter(std::span(f.kept).first(f.keptSize), columns_.columns[c].limit);
        } else {
          CheckText(c, f, keep[c]);
        }
        CheckKey(c, std::span(f.kept).first(keep[c]), f, f.trimmed > keep[c]);
        break;
      }
    }
  }
  if (lookBackOnly) return;
  ++records_;
  if (plan_.form) Emit();
}

void RecordPreparer::RecordEnd() {
  CheckRecord();
  for (std::size_t c = 0; c < std::min<std::size_t>(field_, fields_.size()); ++c) {
    Field& f = fields_[c];
    f.keptSize = 0;
    f.bytes = f.trimmed = f.line = 0;
    f.zero = f.badText = false;
    f.hash = kHashStart;
    f.pendingBlanks = 0;
    f.carried = 0;
  }
  field_ = 0;
  anyText_ = false;
  extraText_ = false;
}

}  // namespace retaillink::prepare
