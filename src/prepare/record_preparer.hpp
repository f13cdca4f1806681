// The records of a host text file as an import is to read them: each field
// read (csv_reader), converted to code page 936 when the file is UTF-8,
// checked against what its column holds (import_columns: amounts, limits,
// keys) and, when the import reads the prepared text, written in the
// library's own form: one byte between the columns, CR LF after each line,
// amounts in the dot form, no quotes.
//
// Every field is held in a fixed buffer of its column; the bytes beyond it
// are only counted, so a line of any length costs the same memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "prepare/amounts.hpp"
#include "prepare/csv_reader.hpp"
#include "prepare/findings.hpp"
#include "prepare/import_columns.hpp"

namespace retaillink::prepare {

// Everything decided about a file before its records are read.
struct PreparationPlan {
  ImportKind kind = ImportKind::kGoods;
  bool header = false;  // the first record is a header: not checked, not handed on
  CsvLayout layout;
  bool utf8 = false;  // the fields are UTF-8 and become code page 936
  AmountRules amounts;
  bool cut = false;            // texts beyond their limits are cut, not refused
  bool skipBlank = false;      // blank rows are left out, not refused
  bool showCharacters = true;  // words name a character by itself, not only its code
  // The library's form of the records is made (counted, and written when
  // there is somewhere to write it): not when the import reads the file as
  // it is.
  bool form = true;
  // Plain lines of a file read as it is are counted past the record checks
  // (plain_lines), which would find nothing in them.
  bool plainLines = true;
};

class RecordPreparer final : public CsvSink {
 public:
  // Bytes a field keeps: more than any column's limit, and than any amount
  // in range however it is written.
  static constexpr std::size_t kKept = 128;
  static constexpr std::uint64_t kHashStart = 14695981039346656037ull;

  RecordPreparer(const PreparationPlan& plan, Findings& findings, const CsvReader& reader);

  // Writes each record handed on to out, in the library's form, with this
  // separator between its columns.
  void EmitTo(std::vector<std::uint8_t>* out, std::uint8_t separator) {
    out_ = out;
    separator_ = separator;
  }

  void FieldBytes(std::span<const std::uint8_t> bytes) override;
  void FieldEnd() override;
  void RecordEnd() override;
  void Event(ReaderEvent event, TextPosition at) override;

  // Records that were found plain past the record checks (plain_lines).
  void CountPlainRecords(std::uint64_t n) { records_ += n; }
  bool PastFirstRecord() const { return !firstRecord_; }

  // The records handed on (the header and the blank rows left out are not).
  std::uint64_t Records() const { return records_; }
  std::uint64_t Skipped() const { return skipped_; }
  bool HeaderSeen() const { return headerSeen_; }
  // The bytes of the library's form of the records handed on, whether or not
  // they are written.
  std::uint64_t PreparedBytes() const { return preparedBytes_; }
  // Whether a byte stands in a field that is handed on: the separator of
  // the library's form must not.
  bool InFields(std::uint8_t b) const { return inFields_[b]; }

  // A key cut to its column's limit, and the line it stands on: another key
  // that becomes the same once cut is another key made one.
  struct CutKey {
    std::uint64_t line;
    std::uint64_t whole;  // the hash of the whole key
  };
  using CutKeys = std::unordered_map<std::string, CutKey>;
  // The cut keys of each key column (by column index).
  const std::array<CutKeys, 15>& KeysCut() const { return cutKeys_; }
  // A second reading with the cut keys of the first: the keys before the
  // first that was cut are compared too. Only keys that were not cut and
  // stand before the line of the key they meet are reported.
  void LookBackAt(const std::array<CutKeys, 15>& keys) { lookBack_ = &keys; }

 private:
  struct Field {
    std::array<std::uint8_t, kKept> kept{};
    std::size_t keptSize = 0;
    std::uint64_t bytes = 0;    // in code page 936, all of them
    std::uint64_t trimmed = 0;  // up to and with the last that is no blank
    std::uint64_t line = 0;     // where the field begins
    bool zero = false;
    bool badText = false;  // bytes that are not UTF-8, or no code page 936 form: reported
    std::uint64_t hash = kHashStart;  // of the trimmed text (keys)
    std::uint64_t pendingBlanks = 0;  // blanks not yet in the hash
    // A UTF-8 character cut by the end of a piece.
    std::array<std::uint8_t, 4> carry{};
    std::size_t carried = 0;
    TextPosition carryAt;
  };

  const ColumnRule* RuleOf(std::size_t column) const;
  void Keep(Field& f, const std::uint8_t* bytes, std::size_t n);
  void Convert(Field& f, std::span<const std::uint8_t> bytes, TextPosition at);
  void FinishCharacter(Field& f, bool fieldEnds);
  void CheckRecord();
  void CheckAmount(std::size_t column, Field& f, AmountReading& reading);
  void CheckText(std::size_t column, Field& f, std::size_t& keep);
  void CheckKey(std::size_t column, std::span<const std::uint8_t> key, const Field& f, bool wasCut);
  void Emit();
  std::string ColumnWords(std::size_t column) const;
  Finding At(FindingKind kind, std::uint64_t line, std::uint32_t column, std::uint64_t character,
             std::string what, std::string hint) const;

  PreparationPlan plan_;
  const ImportColumns& columns_;
  Findings& findings_;
  const CsvReader& reader_;
  std::vector<std::uint8_t>* out_ = nullptr;
  std::uint8_t separator_ = '\t';

  bool hashKeys_;  // keys are compared once cut: only with cut
  std::array<Field, 15> fields_{};
  // What each column of the record hands on: an amount's dot form, a
  // text's bytes kept.
  std::array<AmountReading, 15> amounts_{};
  std::array<std::size_t, 15> keep_{};
  std::size_t field_ = 0;   // the field being read (from 0)
  bool anyText_ = false;    // the record holds a byte that is no blank
  bool extraText_ = false;  // and one in a column after those the import reads
  bool firstRecord_ = true;
  bool headerSeen_ = false;
  std::uint64_t records_ = 0;
  std::uint64_t skipped_ = 0;
  std::uint64_t preparedBytes_ = 0;
  std::array<bool, 256> inFields_{};
  std::array<CutKeys, 15> cutKeys_;
  const std::array<CutKeys, 15>* lookBack_ = nullptr;
  std::string keyText_;  // reused for lookups
};

}  // namespace retaillink::prepare
