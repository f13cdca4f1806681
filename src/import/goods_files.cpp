#include "import/goods_files.hpp"

#include <algorithm>

#include "import/fixed_point.hpp"
#include "import/text_reader.hpp"

namespace retaillink::import {
namespace {

// The head fields that both goods records share: the group offset and the
// four amounts.
void PutGoodsHead(std::span<std::uint8_t> record, std::uint32_t groupOffset,
                  const GoodsAmounts& amounts) {
  StoreBigEndian32(record.subspan<GoodsHead::kGroupOffset, 4>(), groupOffset);
  StoreBigEndian32(record.subspan<GoodsHead::kColumn7, 4>(), amounts.column7);
  StoreBigEndian32(record.subspan<GoodsHead::kColumn8, 4>(), amounts.column8);
  StoreBigEndian32(record.subspan<GoodsHead::kColumn12, 4>(), amounts.column12);
  StoreBigEndian32(record.subspan<GoodsHead::kColumn6, 4>(), amounts.column6);
}

GoodsAmounts ReadGoodsAmounts(ByteView record) {
  // The braces fill GoodsAmounts by position, so they follow its declaration order 6, 7, 8, 12,
  // while the head stores the amounts in the order 7, 8, 12, 6.
  return {SignedBigEndian32At(record, GoodsHead::kColumn6),
          SignedBigEndian32At(record, GoodsHead::kColumn7),
          SignedBigEndian32At(record, GoodsHead::kColumn8),
          SignedBigEndian32At(record, GoodsHead::kColumn12)};
}

// The key's length byte less its mark: the key's length + 1, 0 for none.
std::size_t KeyLength(std::uint8_t mark) {
  // A mark of 0x84 gives 4: three key bytes and the zero byte. A mark below 0x80, such as the 0 of
  // a K8/T4 record without a key, gives 0 instead of wrapping round in the unsigned subtraction.
  return mark >= kGoodsKeyMark ? std::size_t{mark} - kGoodsKeyMark : 0;
}

// Reads every record of a paged file with one record reader.
template <class View>
FileReading<View> ReadPaged(ByteView file, PagedRecordLength length,
                            View (*read)(ByteView record, std::uint64_t offset)) {
  // Both functions passed in must belong to one format, because `read` relies on the mark and
  // length bytes that `length` has accepted.
  FileReading<View> reading;
  reading.malformed = WalkPagedRecords(file, length, [&](ByteView record, std::uint64_t offset) {
    reading.records.push_back(read(record, offset));
  });
  return reading;
}

}  // namespace

GoodsRecordView ReadGoodsRecord(ByteView r, std::uint64_t offset) {
  GoodsRecordView v;
  v.offset = offset;
  v.number = BigEndian32At(r, GoodsHead::kNumber);
  v.groupOffset = BigEndian32At(r, GoodsHead::kGroupOffset);
  TextCursor texts(r, GoodsHead::kSize);
  v.group = texts.Terminated(ByteAt(r, GoodsHead::kGroupLength));
  v.key = texts.Terminated(KeyLength(ByteAt(r, GoodsHead::kKeyMark)));
  v.text = texts.Terminated(ByteAt(r, GoodsHead::kTextLength));
  const SplitText joined =
      SplitAtFirst(texts.Terminated(ByteAt(r, GoodsHead::kJoinedLength)), kTab);
  v.first = joined.before;
  v.second = joined.after;
  v.amounts = ReadGoodsAmounts(r);
  return v;
}

K8GoodsRecordView ReadK8GoodsRecord(ByteView r, std::uint64_t offset) {
  K8GoodsRecordView v;
  v.offset = offset;
  v.groupOffset = BigEndian32At(r, GoodsHead::kGroupOffset);
  TextCursor texts(r, GoodsHead::kSize);
  v.group = texts.Terminated(ByteAt(r, GoodsHead::kGroupLength));
  v.key = texts.Terminated(KeyLength(ByteAt(r, GoodsHead::kKeyMark)));
  v.text = texts.Terminated(ByteAt(r, GoodsHead::kTextLength));
  // Entry i belongs to length byte 3 + i, and the texts lie in the same order, so one loop serves
  // both.
  ByteView* const columns[] = {&v.column4, &v.column5, &v.column13, &v.column14};
  for (std::size_t i = 0; i < std::size(columns); ++i)
    *columns[i] = texts.Terminated(ByteAt(r, GoodsHead::kK8ColumnLengths + i));
  v.amounts = ReadGoodsAmounts(r);
  return v;
}

IndexRecordView ReadIndexRecord(ByteView r, std::uint64_t offset) {
  IndexRecordView v;
  v.offset = offset;
  // Counts the key's zero byte too: a first byte of 0xC6 means 6, a five-byte key and its zero, so
  // the offsets begin at byte 8. The subtraction cannot wrap, as IndexRecordLength refuses a first
  // byte of 0xC0 or less.
  const std::size_t keyLength = ByteAt(r, 0) - std::size_t{kIndexRecordMark};
  TextCursor texts(r, 2);
  v.key = texts.Terminated(keyLength);
  v.count = ByteAt(r, 1);
  v.offsets = BytesAt(r, 2 + keyLength, 4 * v.count);
  return v;
}

LotRecordView ReadLotRecord(ByteView r, std::uint64_t offset) {
  LotRecordView v;
  v.offset = offset;
  v.goodsNumber = BigEndian32At(r, 2);
  v.groupOffset = BigEndian32At(r, 6);
  v.amount = SignedBigEndian32At(r, kLotAmountAt);
  // Code, tab, first text, tab, second text; the zero byte is left out.
  const SplitText code =
      SplitAtFirst(TextCursor(r, kLotRecordHeadSize).Terminated(ByteAt(r, 1)), kTab);
  const SplitText texts = SplitAtFirst(code.after, kTab);
  v.code = code.before;
  v.firstText = texts.before;
  v.secondText = texts.after;
  return v;
}

// Amounts keep two decimals, the rest being cut: "12.345" becomes 1234. Only an empty column 12
// takes over column 8; a "0" there is converted and stays 0.
GoodsAmounts GoodsLineAmounts(std::int32_t column6, std::string_view c7, std::string_view c8,
                              std::string_view c12) {
  GoodsAmounts a;
  a.column6 = column6;
  a.column7 = ParseFixedPoint(c7);
  a.column8 = ParseFixedPoint(c8);
  a.column12 = c12.empty() ? a.column8 : ParseFixedPoint(c12);
  return a;
}

std::size_t BuildGoodsRecord(std::span<std::uint8_t, kGoodsRecordBuffer> record,
                             const GoodsRecordFields& f) {
  // Each text is held by its own limit, so a record stays well inside the
  // buffer: 28 + 40 + 32 + 55 + 144 bytes at most with 71-byte columns 4, 5.
  constexpr std::size_t kColumn = kMaxColumnBuffer - 1;
  static_assert(GoodsHead::kSize + (kGroupLimit + 1) + (kGoodsKeyLimit + 1) +
                    (kStoredTextLimit + 1) + 2 * kColumn + 2 <=
                kGoodsRecordBuffer);
  const std::string_view key = CutToLimit(f.key, kGoodsKeyLimit);
  const std::string_view group = CutToLimit(f.group, kGroupLimit);
  const std::string_view text = CutToLimit(f.text, kStoredTextLimit);
  const std::string_view first = CutToLimit(f.first, kColumn);
  const std::string_view second = CutToLimit(f.second, kColumn);

  // The head is cleared, the texts are written byte for byte after it: the
  // rest of the buffer is never part of the record.
  std::fill_n(record.begin(), GoodsHead::kSize, 0);
  record[GoodsHead::kKeyMark] =
      static_cast<std::uint8_t>(kGoodsKeyMark + TerminatedLengthByte(key));
  record[GoodsHead::kGroupLength] = TerminatedLengthByte(group);
  record[GoodsHead::kTextLength] = TerminatedLengthByte(text);
  record[GoodsHead::kJoinedLength] = static_cast<std::uint8_t>(first.size() + second.size() + 2);
  StoreBigEndian32(record.subspan<GoodsHead::kNumber, 4>(), f.number);
  PutGoodsHead(record, f.groupOffset, f.amounts);
  std::size_t at = GoodsHead::kSize;
  at = PutTerminatedText(record, at, group);
  at = PutTerminatedText(record, at, key);
  at = PutTerminatedText(record, at, text);
  at = PutText(record, at, first);
  record[at++] = kTab;
  at = PutText(record, at, second);
  record[at++] = 0;
  return at;
}

std::size_t BuildK8GoodsRecord(std::span<std::uint8_t, kK8RecordBuffer> record,
                               const K8GoodsRecordFields& f) {
  constexpr std::size_t kColumn = kColumnBuffer - 1;
  static_assert(GoodsHead::kSize + (kK8GoodsKeyLimit + 1) + (kGroupLimit + 1) +
                    (kStoredTextLimit + 1) + 4 * (kColumn + 1) <=
                kK8RecordBuffer);
  const std::string_view key = CutToLimit(f.key, kK8GoodsKeyLimit);
  // The length bytes stand in column order 1, 2, ...; the texts begin with
  // column 2.
  const std::string_view texts[] = {
      CutToLimit(f.group, kGroupLimit),     key,
      CutToLimit(f.text, kStoredTextLimit), CutToLimit(f.column4, kColumn),
      CutToLimit(f.column5, kColumn),       CutToLimit(f.column13, kColumn),
      CutToLimit(f.column14, kColumn)};

  // Clearing also sets byte 7, which nothing below writes and which K8GoodsRecordLength requires
  // to be 0.
  std::fill_n(record.begin(), GoodsHead::kSize, 0);
  // An empty key has no mark at all in this record.
  record[GoodsHead::kKeyMark] =
      key.empty() ? 0 : static_cast<std::uint8_t>(kGoodsKeyMark + TerminatedLengthByte(key));
  record[GoodsHead::kGroupLength] = TerminatedLengthByte(texts[0]);
  // From entry 2 on, the index of a text is also the position of its length byte, up to column 14
  // at byte 6. Entries 0 and 1, group and key, are swapped against the head and are therefore set
  // above.
  for (std::size_t i = 2; i < std::size(texts); ++i) record[i] = TerminatedLengthByte(texts[i]);
  PutGoodsHead(record, f.groupOffset, f.amounts);
  std::size_t at = GoodsHead::kSize;
  for (const std::string_view t : texts) at = PutTerminatedText(record, at, t);
  return at;
}

std::size_t GoodsRecordLength(ByteView rest) {
  // An empty key still has the mark 0x80 in this format, so only smaller values are refused. In
  // the K8/T4 format it is the other way round: 0 stands for no key and 0x80 is refused.
  if (rest.size() < GoodsHead::kSize || rest[GoodsHead::kKeyMark] < kGoodsKeyMark) return 0;
  return GoodsHead::kSize + KeyLength(rest[GoodsHead::kKeyMark]) + rest[GoodsHead::kGroupLength] +
         rest[GoodsHead::kTextLength] + rest[GoodsHead::kJoinedLength];
}

std::size_t K8GoodsRecordLength(ByteView rest) {
  if (rest.size() < GoodsHead::kSize) return 0;
  const std::uint8_t mark = rest[GoodsHead::kKeyMark];
  // A key's mark counts at least its zero byte and one byte of key.
  if ((mark != 0 && mark <= kGoodsKeyMark) || rest[GoodsHead::kK8Zero] != 0) return 0;
  std::size_t n = GoodsHead::kSize + KeyLength(mark);
  for (std::size_t i = GoodsHead::kGroupLength; i < GoodsHead::kK8Zero; ++i) n += rest[i];
  return n;
}

std::size_t IndexRecordLength(ByteView rest) {
  // Refuses a record without a key part or without offsets. For 0xC6 and a count of 3 the length
  // is 2 + 6 + 12 = 20.
  if (rest.size() < 2 || rest[0] <= kIndexRecordMark || rest[1] == 0) return 0;
  return 2 + (std::size_t{rest[0]} - kIndexRecordMark) + 4 * std::size_t{rest[1]};
}

std::size_t LotRecordLength(ByteView rest) {
  // The texts hold at least the two tabs and the zero byte.
  if (rest.size() < kLotRecordHeadSize || rest[0] != kLotRecordMark || rest[1] < 3) return 0;
  // With the code "L1" and two empty texts byte 1 is 5, so the record takes 19 bytes.
  return kLotRecordHeadSize + rest[1];
}

FileReading<GoodsRecordView> ReadGoodsFile(ByteView file) {
  return ReadPaged(file, GoodsRecordLength, ReadGoodsRecord);
}

FileReading<K8GoodsRecordView> ReadK8GoodsFile(ByteView file) {
  return ReadPaged(file, K8GoodsRecordLength, ReadK8GoodsRecord);
}

FileReading<IndexRecordView> ReadIndexFile(ByteView file) {
  return ReadPaged(file, IndexRecordLength, ReadIndexRecord);
}

FileReading<LotRecordView> ReadLotFile(ByteView file) {
  return ReadPaged(file, LotRecordLength, ReadLotRecord);
}

}  // namespace retaillink::import
