#include "import/block_files.hpp"

#include <algorithm>

namespace retaillink::import {
namespace {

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
  header[3] = static_cast<std::uint8_t>(code);
}

void AddBaseRecord(BlockBuffer& block, std::int32_t code, const BaseRecordTexts& texts) {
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
  block.FinishOffsets();
  return true;
}

FileReading<BaseBlockView> ReadBaseFile(ByteView file) {
  FileReading<BaseBlockView> reading;
  if (file.empty()) return reading;
  if (file.size() < kBaseHeaderSize || !BeginsWithBlockSignature(file)) {
    reading.malformed = Malformed{Defect::kNoBlock, 0};
    return reading;
  }
  BaseBlockView& block = reading.records.emplace_back();
  block.code = file[3];
  block.count = BigEndian32At(file, 4);
  if (!Holds(file, kBaseHeaderSize, std::uint64_t{kBaseEntrySize} * block.count)) {
    reading.malformed = Malformed{Defect::kIndexPastEnd, kBaseHeaderSize};
    return reading;
  }
  for (std::uint32_t i = 0; i < block.count; ++i) {
    const std::uint64_t e = kBaseHeaderSize + std::uint64_t{kBaseEntrySize} * i;
    const std::uint32_t at = BigEndian32At(file, e);
    const std::uint8_t l3 = ByteAt(file, e + 5), l1 = ByteAt(file, e + 6), l2 = ByteAt(file, e + 7);
    if (!Holds(file, at, std::uint64_t{l3} + l1 + l2)) {
      reading.malformed = Malformed{Defect::kRecordPastEnd, e};
      return reading;
    }
    TextCursor data(file, at);
    BaseRecordView& record = block.records.emplace_back();
    record.entryOffset = e;
    record.dataOffset = at;
    record.code = ByteAt(file, e + 4);
    record.third = data.Plain(l3);
    record.first = data.Plain(l1);
    record.second = data.Plain(l2);
  }
  return reading;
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
    if (rest.size() < kBillFixedHeader || !BeginsWithBlockSignature(rest)) {
      reading.malformed = Malformed{Defect::kNoBlock, at, at};
      return reading;
    }
    const std::uint32_t size = BigEndian32At(rest, 4);
    const std::uint16_t headerSize = BigEndian16At(rest, 8);
    const std::uint32_t count = BigEndian32At(rest, 12);
    const std::uint8_t keyLength = rest[17];
    if (size > rest.size() || headerSize < kBillFixedHeader + keyLength ||
        headerSize + std::uint64_t{kBillEntrySize} * count > size) {
      reading.malformed = Malformed{Defect::kBlockPastEnd, at, at};
      return reading;
    }
    // The block's own bytes: no record reads beyond them.
    const ByteView bytes = rest.first(size);
    BillBlockView& block = reading.records.emplace_back();
    block.offset = at;
    block.code = bytes[3];
    block.size = size;
    block.headerSize = headerSize;
    block.count = count;
    block.tag = bytes[16];
    block.key = BytesAt(bytes, kBillFixedHeader, keyLength);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t e = headerSize + std::uint64_t{kBillEntrySize} * i;
      const std::uint32_t data = BigEndian32At(bytes, e);
      const std::uint8_t l3 = ByteAt(bytes, e + 8), l2 = ByteAt(bytes, e + 9);
      const std::uint8_t l6 = ByteAt(bytes, e + 10), l78 = ByteAt(bytes, e + 11);
      if (!Holds(bytes, data, std::uint64_t{l3} + l2 + l6 + l78)) {
        reading.malformed = Malformed{Defect::kRecordPastEnd, at + e, at};
        return reading;
      }
      TextCursor texts(bytes, data);
      BillRecordView& record = block.records.emplace_back();
      record.entryOffset = at + e;
      record.dataOffset = data;
      record.first = texts.Plain(l3);
      record.second = texts.Plain(l2);
      record.third = texts.Plain(l6);
      const SplitText joined = SplitAtFirst(texts.Plain(l78), kBillJoin);
      record.joinedLeft = joined.before;
      record.joinedRight = joined.after;
      record.value5 = SignedBigEndian32At(bytes, e + 12);
      record.value4 = SignedBigEndian32At(bytes, e + 16);
    }
    at += size;
  }
  return reading;
}

}  // namespace retaillink::import
