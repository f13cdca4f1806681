#include "import/block_files.hpp"

#include <algorithm>

namespace retaillink::import {
namespace {

// Fills in place, so the header must already have its size.
void PutSignature(std::vector<std::uint8_t>& header) {
  std::fill_n(header.begin(), kBlockSignatureSize, kBlockSignature);
}

}  // namespace

// ---- Base data block --------------------------------------------------------

void BeginBaseBlock(BlockBuffer& block, std::int32_t code) {
  block.Clear();
  std::vector<std::uint8_t>& header = block.Header();
  header.assign(kBaseHeaderSize, 0);
  PutSignature(header);
  // One byte holds the code, so only its low eight bits are kept: 258 is stored as 2.
  header[3] = static_cast<std::uint8_t>(code);
}

void AddBaseRecord(BlockBuffer& block, std::int32_t code, const BaseRecordTexts& texts) {
  // Must come before the AddData calls, since bytes 0 to 3 take the current data size as the
  // record's offset. After a first record of 10 data bytes, the second entry holds 10.
  const std::span<std::uint8_t> entry = block.AddIndexEntry();
  entry[4] = static_cast<std::uint8_t>(code);
  entry[5] = LengthByte(texts.third);
  entry[6] = LengthByte(texts.first);
  entry[7] = LengthByte(texts.second);
  block.AddData(AsBytes(texts.third));
  block.AddData(AsBytes(texts.first));
  block.AddData(AsBytes(texts.second));
}

bool FinishBaseBlock(BlockBuffer& block) {
  if (!block.FitsThirtyTwoBits()) return false;
  StoreBigEndian32(std::span(block.Header()).subspan<4, 4>(), block.RecordCount());
  // With two records the shift is 8 + 2 * 8 = 24, so a data offset of 10 becomes 34. A second call
  // would shift again.
  block.FinishOffsets();
  return true;
}

FileReading<BaseBlockView> ReadBaseFile(ByteView file) {
  FileReading<BaseBlockView> reading;
  if (file.empty()) return reading;
  const std::optional<BaseBlockView> header = ReadBaseHeader(file);
  if (!header) {
    reading.malformed = Malformed{Defect::kNoBlock, 0};
    return reading;
  }
  BaseBlockView& block = reading.records.emplace_back(*header);
  if (!BaseIndexFits(block, file.size())) {
    reading.malformed = Malformed{Defect::kIndexPastEnd, kBaseHeaderSize};
    return reading;
  }
  for (std::uint32_t i = 0; i < block.count; ++i) {
    const std::uint64_t e = BaseEntryOffset(i);
    const BaseEntry entry = ReadBaseEntry(BytesAt(file, e, kBaseEntrySize));
    if (!Holds(file, entry.dataOffset, entry.DataLength())) {
      reading.malformed = Malformed{Defect::kRecordPastEnd, e};
      return reading;
    }
    block.records.push_back(
        ReadBaseRecord(entry, e, BytesAt(file, entry.dataOffset, entry.DataLength())));
  }
  return reading;
}

std::optional<BaseBlockView> ReadBaseHeader(ByteView head) {
  if (head.size() < kBaseHeaderSize || !BeginsWithBlockSignature(head)) return std::nullopt;
  BaseBlockView block;
  block.code = head[3];
  block.count = BigEndian32At(head, 4);
  return block;
}

bool BaseIndexFits(const BaseBlockView& block, std::uint64_t fileSize) {
  const std::uint64_t index = std::uint64_t{kBaseEntrySize} * block.count;
  return kBaseHeaderSize <= fileSize && index <= fileSize - kBaseHeaderSize;
}

BaseEntry ReadBaseEntry(ByteView entry) {
  BaseEntry e;
  e.dataOffset = BigEndian32At(entry, 0);
  e.code = ByteAt(entry, 4);
  e.thirdLength = ByteAt(entry, 5);
  e.firstLength = ByteAt(entry, 6);
  e.secondLength = ByteAt(entry, 7);
  return e;
}

BaseRecordView ReadBaseRecord(const BaseEntry& entry, std::uint64_t entryOffset, ByteView data) {
  TextCursor texts(data, 0);
  BaseRecordView record;
  record.entryOffset = entryOffset;
  record.dataOffset = entry.dataOffset;
  record.code = entry.code;
  record.third = texts.Plain(entry.thirdLength);
  record.first = texts.Plain(entry.firstLength);
  record.second = texts.Plain(entry.secondLength);
  return record;
}

// ---- Bill blocks --------------------------------------------------------------

void BeginBillBlock(BlockBuffer& block, std::int32_t code, std::int32_t tag, std::string_view key) {
  block.Clear();
  const std::size_t headerSize = BillHeaderSize(key.size());
  std::vector<std::uint8_t>& header = block.Header();
  header.assign(headerSize, kBillHeaderFill);
  std::fill_n(header.begin(), kBillFixedHeader, 0);
  PutSignature(header);
  header[3] = static_cast<std::uint8_t>(code);
  StoreBigEndian16(std::span(header).subspan<8, 2>(), static_cast<std::uint16_t>(headerSize));
  header[16] = static_cast<std::uint8_t>(tag);
  header[17] = LengthByte(key);
  std::copy(key.begin(), key.end(), header.begin() + kBillFixedHeader);
}

void AddBillRecord(BlockBuffer& block, const BillRecord& record) {
  // When both columns are empty nothing is stored, not even the tab. "ab" and "c" take 2 + 1 + 1 =
  // 4 bytes.
  const bool joined = !record.joinedLeft.empty() || !record.joinedRight.empty();
  const std::size_t joinedLength =
      joined ? record.joinedLeft.size() + 1 + record.joinedRight.size() : 0;

  const std::span<std::uint8_t> entry = block.AddIndexEntry();
  std::fill_n(entry.begin() + 4, 4, 0xFF);
  entry[8] = LengthByte(record.first);
  entry[9] = LengthByte(record.second);
  entry[10] = LengthByte(record.third);
  entry[11] = static_cast<std::uint8_t>(joinedLength);
  StoreBigEndian32(entry.subspan<12, 4>(), record.value5);
  StoreBigEndian32(entry.subspan<16, 4>(), record.value4);

  block.AddData(AsBytes(record.first));
  block.AddData(AsBytes(record.second));
  block.AddData(AsBytes(record.third));
  if (joined) {
    block.AddData(AsBytes(record.joinedLeft));
    block.AddData(std::span(&kBillJoin, 1));
    block.AddData(AsBytes(record.joinedRight));
  }
}

bool FinishBillBlock(BlockBuffer& block) {
  if (!block.FitsThirtyTwoBits()) return false;
  std::vector<std::uint8_t>& header = block.Header();
  StoreBigEndian32(std::span(header).subspan<4, 4>(),
                   static_cast<std::uint32_t>(block.BlockSize()));
  StoreBigEndian32(std::span(header).subspan<12, 4>(), block.RecordCount());
  block.FinishOffsets();
  return true;
}

FileReading<BillBlockView> ReadBillFile(ByteView file) {
  FileReading<BillBlockView> reading;
  std::uint64_t at = 0;
  while (at < file.size()) {
    const ByteView rest = BytesAt(file, at, file.size() - at);
    BillBlockView head;
    if (const std::optional<Defect> defect = ReadBillBlockHead(rest, at, rest.size(), head)) {
      reading.malformed = Malformed{*defect, at, at};
      return reading;
    }
    // The block's own bytes: no record reads beyond them.
    const ByteView bytes = rest.first(head.size);
    BillBlockView& block = reading.records.emplace_back(head);
    for (std::uint32_t i = 0; i < block.count; ++i) {
      const std::uint64_t e = BillEntryOffset(block, i);
      const BillEntry entry = ReadBillEntry(BytesAt(bytes, e, kBillEntrySize));
      if (!Holds(bytes, entry.dataOffset, entry.DataLength())) {
        reading.malformed = Malformed{Defect::kRecordPastEnd, at + e, at};
        return reading;
      }
      block.records.push_back(
          ReadBillRecord(entry, at + e, BytesAt(bytes, entry.dataOffset, entry.DataLength())));
    }
    at += block.size;
  }
  return reading;
}

std::optional<Defect> ReadBillBlockHead(ByteView head, std::uint64_t offset, std::uint64_t rest,
                                        BillBlockView& block) {
  if (rest < kBillFixedHeader || head.size() < kBillFixedHeader || !BeginsWithBlockSignature(head))
    return Defect::kNoBlock;
  const std::uint32_t size = BigEndian32At(head, 4);
  const std::uint16_t headerSize = BigEndian16At(head, 8);
  const std::uint32_t count = BigEndian32At(head, 12);
  const std::uint8_t keyLength = head[17];
  if (size > rest || headerSize < kBillFixedHeader + keyLength ||
      headerSize + std::uint64_t{kBillEntrySize} * count > size) {
    return Defect::kBlockPastEnd;
  }
  block = BillBlockView{};
  block.offset = offset;
  block.code = head[3];
  block.size = size;
  block.headerSize = headerSize;
  block.count = count;
  block.tag = head[16];
  // Within the block, since its header holds it.
  block.key = BytesAt(head, kBillFixedHeader, keyLength);
  return std::nullopt;
}

BillEntry ReadBillEntry(ByteView entry) {
  BillEntry e;
  e.dataOffset = BigEndian32At(entry, 0);
  e.firstLength = ByteAt(entry, 8);
  e.secondLength = ByteAt(entry, 9);
  e.thirdLength = ByteAt(entry, 10);
  e.joinedLength = ByteAt(entry, 11);
  e.value5 = SignedBigEndian32At(entry, 12);
  e.value4 = SignedBigEndian32At(entry, 16);
  return e;
}

BillRecordView ReadBillRecord(const BillEntry& entry, std::uint64_t entryOffset, ByteView data) {
  TextCursor texts(data, 0);
  BillRecordView record;
  record.entryOffset = entryOffset;
  record.dataOffset = entry.dataOffset;
  record.first = texts.Plain(entry.firstLength);
  record.second = texts.Plain(entry.secondLength);
  record.third = texts.Plain(entry.thirdLength);
  const SplitText joined = SplitAtFirst(texts.Plain(entry.joinedLength), kBillJoin);
  record.joinedLeft = joined.before;
  record.joinedRight = joined.after;
  record.value5 = entry.value5;
  record.value4 = entry.value4;
  return record;
}

}  // namespace retaillink::import
