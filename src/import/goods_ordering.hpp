// Goods ordering: the two files the goods imports write from the entries
// they collect while they read, walked in order: the lot file from the lot
// entries (lot_entries) in lot order, the index file from the index entries
// (index_entries) in index order. Their records are those of goods_files;
// the records go to a sink of the paged layout (paged_layout).
#pragma once

#include <cstddef>

#include "import/goods_files.hpp"
#include "import/index_entries.hpp"
#include "import/lot_entries.hpp"
#include "import/paged_layout.hpp"
#include "platform/seams/message_pump.hpp"

namespace retaillink::import {

// The walks call the host's message pump at every position that is a
// multiple of this, end position included.
inline constexpr std::size_t kWalkPumpInterval = 500;

// Sorts the lots in lot order and appends the lot records, merging
// consecutive lots of one goods record with byte-identical codes. false
// when the sink failed (the walk stops there).
bool WriteLotFile(const LotEntries& lots, RecordSink& lotFile, platform::MessagePump& pump);

// Sorts the entries in index order and appends one index record per run of
// byte-identical keys, a run longer than maxOffsets continuing in further
// records of the same key. false when the sink failed.
bool WriteIndexFile(IndexEntries& entries, RecordSink& indexFile, platform::MessagePump& pump,
                    std::size_t maxOffsets = kMaxIndexOffsets);

}  // namespace retaillink::import
