// What the tests of the device file readers share: every field of a record
// as one text, the texts of a whole reading, and the readings of a file cut
// short at every byte, each in a buffer of exactly its size (so that a read
// past it is caught by AddressSanitizer).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "import/block_files.hpp"
#include "import/goods_files.hpp"
#include "support/fakes.hpp"

namespace retaillink::testing {

inline std::string Str(import::ByteView bytes) { return {bytes.begin(), bytes.end()}; }

// The readers as functions of the bytes (each also has a deleted overload
// for a temporary vector).
inline auto ReadGoods(import::ByteView b) { return import::ReadGoodsFile(b); }
inline auto ReadK8Goods(import::ByteView b) { return import::ReadK8GoodsFile(b); }
inline auto ReadIndex(import::ByteView b) { return import::ReadIndexFile(b); }
inline auto ReadLots(import::ByteView b) { return import::ReadLotFile(b); }
inline auto ReadBase(import::ByteView b) { return import::ReadBaseFile(b); }
inline auto ReadBill(import::ByteView b) { return import::ReadBillFile(b); }

// Every field of a record, readable, in one text.
inline std::string Fields(const import::GoodsRecordView& r) {
  std::ostringstream s;
  s << r.offset << " #" << r.number << " g" << r.groupOffset << " [" << Str(r.key) << "|"
    << Str(r.group) << "|" << Str(r.text) << "|" << Str(r.first) << "|" << Str(r.second) << "] "
    << r.amounts.column6 << " " << r.amounts.column7 << " " << r.amounts.column8 << " "
    << r.amounts.column12;
  return s.str();
}

inline std::string Fields(const import::K8GoodsRecordView& r) {
  std::ostringstream s;
  s << r.offset << " g" << r.groupOffset << " [" << Str(r.key) << "|" << Str(r.group) << "|"
    << Str(r.text) << "|" << Str(r.column4) << "|" << Str(r.column5) << "|" << Str(r.column13)
    << "|" << Str(r.column14) << "] " << r.amounts.column6 << " " << r.amounts.column7 << " "
    << r.amounts.column8 << " " << r.amounts.column12;
  return s.str();
}

inline std::string Fields(const import::IndexRecordView& r) {
  std::ostringstream s;
  s << r.offset << " [" << Str(r.key) << "]";
  for (std::size_t i = 0; i < r.count; ++i) s << " " << r.Offset(i);
  return s.str();
}

inline std::string Fields(const import::LotRecordView& r) {
  std::ostringstream s;
  s << r.offset << " #" << r.goodsNumber << " g" << r.groupOffset << " " << r.amount << " ["
    << Str(r.code) << "|" << Str(r.firstText) << "|" << Str(r.secondText) << "]";
  return s.str();
}

inline std::string Fields(const import::BaseBlockView& b) {
  std::ostringstream s;
  s << "block " << b.offset << " code " << int{b.code} << " n " << b.count;
  for (const import::BaseRecordView& r : b.records)
    s << "\n  " << r.entryOffset << " @" << r.dataOffset << " c" << int{r.code} << " ["
      << Str(r.first) << "|" << Str(r.second) << "|" << Str(r.third) << "]";
  return s.str();
}

inline std::string Fields(const import::BillBlockView& b) {
  std::ostringstream s;
  s << "block " << b.offset << " code " << int{b.code} << " size " << b.size << " H "
    << b.headerSize << " n " << b.count << " tag " << int{b.tag} << " [" << Str(b.key) << "]";
  for (const import::BillRecordView& r : b.records)
    s << "\n  " << r.entryOffset << " @" << r.dataOffset << " [" << Str(r.first) << "|"
      << Str(r.second) << "|" << Str(r.third) << "|" << Str(r.joinedLeft) << "|"
      << Str(r.joinedRight) << "] " << r.value4 << " " << r.value5;
  return s.str();
}

// The texts a record points at, to hold them to the bytes it was read from.
inline std::vector<import::ByteView> Texts(const import::GoodsRecordView& r) {
  return {r.key, r.group, r.text, r.first, r.second};
}
inline std::vector<import::ByteView> Texts(const import::K8GoodsRecordView& r) {
  return {r.key, r.group, r.text, r.column4, r.column5, r.column13, r.column14};
}
inline std::vector<import::ByteView> Texts(const import::IndexRecordView& r) {
  return {r.key, r.offsets};
}
inline std::vector<import::ByteView> Texts(const import::LotRecordView& r) {
  return {r.code, r.firstText, r.secondText};
}
inline std::vector<import::ByteView> Texts(const import::BaseBlockView& b) {
  std::vector<import::ByteView> texts;
  for (const auto& r : b.records) texts.insert(texts.end(), {r.first, r.second, r.third});
  return texts;
}
inline std::vector<import::ByteView> Texts(const import::BillBlockView& b) {
  std::vector<import::ByteView> texts{b.key};
  for (const auto& r : b.records)
    texts.insert(texts.end(), {r.first, r.second, r.third, r.joinedLeft, r.joinedRight});
  return texts;
}

// Every text of every record lies within `bytes`.
template <class Reading>
void ExpectTextsWithin(const Reading& reading, import::ByteView bytes) {
  const std::uint8_t* begin = bytes.data();
  const std::uint8_t* end = bytes.data() + bytes.size();
  for (const auto& record : reading.records) {
    for (const import::ByteView text : Texts(record)) {
      if (text.empty()) continue;
      EXPECT_TRUE(text.data() >= begin && text.data() + text.size() <= end) << Fields(record);
    }
  }
}

// Random bytes of random lengths, each beginning with `start` so that the
// reader gets past its first check, read with `read`: nothing is read past
// the bytes, and no text points outside them.
template <class Read>
void ExpectRandomBytesReadSafely(const Bytes& start, Read read) {
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes(std::size_t{next()} * (round % 3 == 0 ? 40u : 1u));
    for (std::uint8_t& b : bytes) b = next();
    // Some lengths and offsets small enough to hold.
    for (std::size_t i = 0; i < bytes.size(); i += 5)
      bytes[i] = static_cast<std::uint8_t>(bytes[i] % 24);
    for (std::size_t i = 0; i < bytes.size() && i < start.size(); ++i) bytes[i] = start[i];
    ExpectTextsWithin(read(import::ByteView(bytes)), bytes);
  }
}

template <class Record>
std::vector<std::string> AllFields(const std::vector<Record>& records) {
  std::vector<std::string> out;
  for (const Record& r : records) out.push_back(Fields(r));
  return out;
}

// Where a reading stopped, readable ("well-formed" when it did not).
inline std::string Stop(const std::optional<import::Malformed>& m) {
  if (!m) return "well-formed";
  std::ostringstream s;
  s << "defect " << static_cast<int>(m->defect) << " at " << m->offset << " in block " << m->block;
  return s.str();
}

// What a reading of the first `cut` bytes of a file must give.
template <class Record>
struct ExpectedCut {
  std::vector<Record> records;  // from the reading of the whole file
  std::optional<import::Malformed> malformed;
};

// Reads every prefix of `whole` (0 to all but its last byte) with `read` and
// compares each reading with what `expect` says a file cut there must give.
template <class Read, class Expect>
void ExpectEveryCut(const Bytes& whole, Read read, Expect expect) {
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto reading = read(import::ByteView(prefix));
    const auto expected = expect(cut);
    ASSERT_EQ(AllFields(reading.records), AllFields(expected.records)) << "cut at " << cut;
    ASSERT_EQ(Stop(reading.malformed), Stop(expected.malformed)) << "cut at " << cut;
  }
}

// For the paged layout: a file cut at `cut` keeps the records that end at
// or before it. It reads whole when the cut falls at the end of its last
// kept record; otherwise it stops at the record the cut falls into, or,
// when the cut falls into the fill after a page's last record, where the
// fill begins.
template <class Record>
ExpectedCut<Record> PagedCut(const std::vector<Record>& whole, std::size_t cut,
                             std::size_t (*length)(import::ByteView), const Bytes& file) {
  ExpectedCut<Record> e;
  std::uint64_t keptEnd = 0;
  for (const Record& r : whole) {
    const std::uint64_t end = r.offset + length(import::BytesAt(file, r.offset, file.size()));
    if (end <= cut) {
      e.records.push_back(r);
      keptEnd = end;
    } else if (r.offset < cut) {
      e.malformed = import::Malformed{import::Defect::kNoRecord, r.offset};
      return e;
    }
  }
  if (keptEnd != cut) e.malformed = import::Malformed{import::Defect::kNoRecord, keptEnd};
  return e;
}

// A written file read back: whole, with these records (as Fields gives
// them), and every cut of it as cutOf(whole records, cut) says.
template <class Read, class CutOf>
void ExpectReadsBack(const Bytes& file, Read read, const std::vector<std::string>& records,
                     CutOf cutOf) {
  const auto whole = read(import::ByteView(file));
  EXPECT_TRUE(whole.WellFormed()) << Stop(whole.malformed);
  EXPECT_EQ(AllFields(whole.records), records);
  ExpectEveryCut(file, read, [&](std::size_t cut) { return cutOf(whole.records, cut); });
}

// The cuts of a file in the paged layout whose records have this length.
inline auto PagedCuts(const Bytes& file, std::size_t (*length)(import::ByteView)) {
  return [&file, length](const auto& whole, std::size_t cut) {
    return PagedCut(whole, cut, length, file);
  };
}

// How many records a reading holds (in the block layout: in all blocks).
template <class Record>
std::size_t RecordsIn(const std::vector<Record>& records) {
  return records.size();
}
inline std::size_t RecordsIn(const std::vector<import::BaseBlockView>& blocks) {
  return blocks.empty() ? 0 : blocks.front().records.size();
}
inline std::size_t RecordsIn(const std::vector<import::BillBlockView>& blocks) {
  std::size_t n = 0;
  for (const auto& b : blocks) n += b.records.size();
  return n;
}

// One byte of a written file set to another value, and where a reading of
// it must stop.
struct Corruption {
  const char* name;
  std::size_t at;
  std::uint8_t value;
  std::size_t records;  // read before the stop
  import::Malformed stop;
};

template <class Read>
void ExpectCorruptionsStop(const Bytes& file, std::initializer_list<Corruption> cases, Read read) {
  for (const Corruption& c : cases) {
    Bytes corrupt = file;
    corrupt.at(c.at) = c.value;
    const auto reading = read(import::ByteView(corrupt));
    EXPECT_EQ(RecordsIn(reading.records), c.records) << c.name;
    EXPECT_EQ(Stop(reading.malformed), Stop(c.stop)) << c.name;
  }
}

}  // namespace retaillink::testing
