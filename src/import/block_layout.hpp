// The block layout of a device file: blocks back to back, each a header, an
// index of one fixed-size entry per record (each entry beginning with the
// 32-bit offset of its record's data) and the records' data.
//
// A block is gathered in pieces of memory that are never moved once
// written, so a block of any size takes little more than its own bytes;
// while records are added, each
// index entry holds its record's offset from the start of the data area.
// Finishing the block adds the header and index sizes to every offset, so
// that they count from the block's first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "import/device_file.hpp"
#include "import/growing_storage.hpp"

namespace retaillink::import {

inline constexpr std::uint8_t kBlockSignature = 0x99;  // three of them open every block
inline constexpr std::size_t kBlockSignatureSize = 3;

// Whether the bytes begin with the block signature.
inline bool BeginsWithBlockSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kBlockSignatureSize && bytes[0] == kBlockSignature &&
         bytes[1] == kBlockSignature && bytes[2] == kBlockSignature;
}

class BlockBuffer {
 public:
  explicit BlockBuffer(std::size_t indexEntrySize);

  // Empties the block, keeping its buffers' room for the next one.
  void Clear();

  // The header bytes; the import sizes and fills them.
  std::vector<std::uint8_t>& Header() { return header_; }
  const std::vector<std::uint8_t>& Header() const { return header_; }

  // Appends a zeroed index entry whose offset is the current data size and
  // returns the entry (offset included) for the import to fill in the rest.
  std::span<std::uint8_t> AddIndexEntry();
  // Appends bytes to the data area.
  void AddData(std::span<const std::uint8_t> bytes) { data_.Append(bytes); }

  std::uint32_t RecordCount() const { return count_; }
  std::size_t IndexSize() const { return index_.size(); }
  std::size_t DataSize() const { return data_.size(); }
  // Header, index and data together.
  std::uint64_t BlockSize() const;
  // Whether every offset and size of the block fits its 32-bit field.
  bool FitsThirtyTwoBits() const;

  // Adds the header and index sizes to every entry's offset. Once only.
  void FinishOffsets();

  const PiecedBytes& IndexBytes() const { return index_; }
  const PiecedBytes& DataBytes() const { return data_; }

 private:
  std::size_t entrySize_;
  std::vector<std::uint8_t> header_;
  PiecedBytes index_;
  PiecedBytes data_;
  std::uint32_t count_ = 0;
};

// Writes the header, the index and the data area, back to back. false on a
// write error.
bool WriteBlock(DeviceFile& file, const BlockBuffer& block);

}  // namespace retaillink::import
