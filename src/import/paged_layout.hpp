// The paged layout of a device file: records packed into pages of 4096
// bytes. A record that does not fit into the rest of the current page begins
// the next one, the rest of the page filled with zero bytes; a record that
// exactly fills a page stays in it. No header, no fill after the last record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>

#include "import/device_file.hpp"
#include "import/record_fields.hpp"

namespace retaillink::import {

inline constexpr std::size_t kPageSize = 4096;

// Where the next record goes: the fill before it and its file offset.
struct PagePlacement {
  std::size_t fill = 0;
  std::uint64_t offset = 0;
};

// The writer's state: bytes used in the current page and the file offset of
// the next record.
class PageCursor {
 public:
  // Places a record of n bytes (1 to 4096) and moves past it.
  // Throws std::invalid_argument for a record larger than a page.
  PagePlacement Place(std::size_t n) {
    if (n > kPageSize) throw std::invalid_argument("a record larger than a page");
    PagePlacement placement;
    if (used_ + n <= kPageSize) {
      placement.offset = next_;
      used_ += n;
    } else {
      placement.fill = kPageSize - used_;
      placement.offset = next_ + placement.fill;
      used_ = n;
    }
    next_ = placement.offset + n;
    return placement;
  }

  std::size_t Used() const { return used_; }
  // The offset just after the last record placed (0 before the first).
  std::uint64_t NextOffset() const { return next_; }

 private:
  std::size_t used_ = 0;
  std::uint64_t next_ = 0;
};

// Where records go one at a time: the paged layout of a device file, or a
// test's memory.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // The file offset just after the last record appended (0 at the start).
  virtual std::uint32_t NextOffset() const = 0;
  // Appends one record; false on a write error.
  virtual bool Append(std::span<const std::uint8_t> record) = 0;
};

// The bytes of the fill before a record that begins a new page.
inline constexpr std::array<std::uint8_t, kPageSize> kPageFill{};

// Appends records to a device file in the paged layout: each record, with
// the fill before it when it begins a new page, goes to the device file,
// which gathers what it is given into large writes. Offsets in records are
// the low 32 bits of the file offset.
class PagedWriter final : public RecordSink {
 public:
  explicit PagedWriter(DeviceFile& file) : file_(file) {}

  // Writes the fill, if any, and the record. false on a write error. The
  // record's file offset is stored in offset.
  bool Append(std::span<const std::uint8_t> record, std::uint64_t& offset) {
    const PagePlacement placement = cursor_.Place(record.size());
    offset = placement.offset;
    if (placement.fill > 0 && !file_.Write(std::span(kPageFill).first(placement.fill)))
      return false;
    return file_.Write(record);
  }
  bool Append(std::span<const std::uint8_t> record) override {
    std::uint64_t offset = 0;
    return Append(record, offset);
  }

  // The running offset o: where the next record goes if it fits (0 before
  // the first).
  std::uint64_t FileOffset() const { return cursor_.NextOffset(); }
  std::uint32_t NextOffset() const override { return static_cast<std::uint32_t>(FileOffset()); }

 private:
  DeviceFile& file_;
  PageCursor cursor_;
};

// ---- Reading ----------------------------------------------------------------

// The length of the record of a format that begins at the start of `rest`
// (the file from there to its end), or 0 when none can begin there.
using PagedRecordLength = std::size_t (*)(ByteView rest);

// Walks the records of a file in the paged layout, in file order. Where the
// rest of a page is zero fill and a next page follows, the walk goes on
// there; elsewhere a record must begin, and end within its page and the
// file. Each record is handed to onRecord with its file offset. The walk
// stops at the first position where no record reads (kNoRecord) and says
// where: a file cut short within a record or within the fill stops there.
std::optional<Malformed> WalkPagedRecords(
    ByteView file, PagedRecordLength recordLength,
    const std::function<void(ByteView record, std::uint64_t offset)>& onRecord);

// The same walk over one window of a file of fileSize bytes, for a reader
// that holds only part of it: the file's bytes from windowOffset, a
// multiple of the page size, to a page boundary or to the file's end. A
// file read window after window, each beginning where the one before ends,
// gives the records and the stop that the walk of the whole file gives; a
// window that stops at a defect ends the walk. Throws std::invalid_argument
// for a window that does not begin and end so.
std::optional<Malformed> WalkPagedWindow(
    ByteView window, std::uint64_t windowOffset, std::uint64_t fileSize,
    PagedRecordLength recordLength,
    const std::function<void(ByteView record, std::uint64_t offset)>& onRecord);

}  // namespace retaillink::import
