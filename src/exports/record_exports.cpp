// Exports of the record exchange family: the record decoders and the answer
// encoders. The host sizes every buffer; each export hands the core exactly
// the extent it may read and the size it promises to write. They work on
// the caller's buffers alone and touch no shared state.
#include <cstdint>
#include <span>
#include <string_view>

#include "exports/runtime.hpp"
#include "records/record_codec.hpp"
#include "retaillink.h"

using retaillink::exports::Pure;
namespace core = retaillink::records;

// The sizes the public header promises hosts are the ones the codec uses.
static_assert(RETAILLINK_HEAD_SIZE == core::kHeadSize);
// The record size in the public header must equal the extent of layout 0 and be no smaller than
// that of layout 1, so one host buffer serves both. If a change to the codec breaks this, the
// build stops instead of the decoder reading past a host's buffer.
static_assert(RETAILLINK_TRANSACTION_RECORD_SIZE == core::TransactionRecordExtent(0));
static_assert(RETAILLINK_TRANSACTION_RECORD_SIZE >= core::TransactionRecordExtent(1));
static_assert(RETAILLINK_TRANSACTION_TEXT_SIZE == core::kTransactionTextSize);
// The same rule for the K8 decoder, whose extent also depends on the layout.
static_assert(RETAILLINK_K8_RECORD_SIZE == core::K8RecordExtent(0));
static_assert(RETAILLINK_K8_RECORD_SIZE >= core::K8RecordExtent(1));
static_assert(RETAILLINK_K8_TEXT_SIZE == core::kK8TextSize);
// These two decoders have one extent for every call, so a single equality is enough.
static_assert(RETAILLINK_525_RECORD_SIZE == core::kModel525RecordExtent);
static_assert(RETAILLINK_525_TEXT_SIZE == core::kModel525TextSize);
static_assert(RETAILLINK_QUERY_RECORD_SIZE == core::kQueryRecordExtent);
static_assert(RETAILLINK_QUERY_TEXT_SIZE == core::kQueryTextSize);

namespace {

using Bytes = std::span<const std::uint8_t>;
using OutBytes = std::span<std::uint8_t>;

// A view of the host's memory, not a copy. The extent comes from the codec and not from the host's
// length argument, so the buffer must really be that long even when length is smaller.
Bytes Record(const unsigned char* record, std::size_t extent) { return Bytes(record, extent); }

// The codec writes bytes while the host passes char; the cast changes only the element type, and
// the decoder writes straight into the host's buffer.
OutBytes Text(char* text, std::size_t size) {
  return OutBytes(reinterpret_cast<std::uint8_t*>(text), size);
}

core::HeadBytes Head(unsigned char* head) { return core::HeadBytes(head, core::kHeadSize); }

// A null text is the empty text.
std::string_view Narrow(const char* text) {
  // Building a string_view from a null pointer is undefined, hence the test. The view copies
  // nothing and finds its end by the terminating zero, so the host's string must have one.
  return text == nullptr ? std::string_view() : std::string_view(text);
}

using TransactionDecoder = std::size_t(Bytes, std::int32_t, std::int32_t, core::HeadBytes,
                                       OutBytes);

// Shared path of the decoders that fill both a head and a text. The result is 0 for a decoded
// record, a null buffer and an exception alike, so it tells the host nothing about the outcome.
int DecodeTransaction(TransactionDecoder* decode, std::size_t extent, std::size_t textSize,
                      const unsigned char* record, int length, int layout, unsigned char* head,
                      char* text) {
  return Pure(0, [&] {
    if (record == nullptr || head == nullptr || text == nullptr) return 0;
    // Length is passed beside the span without being checked against it, so judging it is left to
    // the decoder. The size the decoder returns is dropped.
    decode(Record(record, extent), length, layout, Head(head), Text(text, textSize));
    return 0;
  });
}

int DecodeK8(const unsigned char* record, int length, int layout, unsigned char* head, char* text) {
  return DecodeTransaction(core::AnalyseDataK8, core::K8RecordExtent(layout), core::kK8TextSize,
                           record, length, layout, head, text);
}

// The answer goes to buffer + offset, as the host gives them; the result
// is the offset just past it, in the host's 32-bit arithmetic.
template <typename Info>
int Encode(unsigned char* buffer, int offset, const Info& info, std::size_t (*size)(const Info&),
           std::size_t (*encode)(OutBytes, std::size_t, const Info&)) {
  return Pure(0, [&] {
    if (buffer == nullptr) return offset;
    const std::size_t n = size(info);
    const std::size_t written = encode(OutBytes(buffer + offset, n), 0, info);
    return static_cast<int>(static_cast<std::uint32_t>(offset) +
                            static_cast<std::uint32_t>(written));
  });
}

}  // namespace

extern "C" {

RETAILLINK_API int RETAILLINK_CALL AnalyseData2(const unsigned char* record, int length, int layout,
                                                unsigned char* head, char* text) {
  return DecodeTransaction(core::AnalyseData2, core::TransactionRecordExtent(layout),
                           core::kTransactionTextSize, record, length, layout, head, text);
}

RETAILLINK_API int RETAILLINK_CALL AnalyseDataK8(const unsigned char* record, int length,
                                                 int layout, unsigned char* head, char* text) {
  return DecodeK8(record, length, layout, head, text);
}
RETAILLINK_API int RETAILLINK_CALL AnalyseDataT4(const unsigned char* record, int length,
                                                 int layout, unsigned char* head, char* text) {
  return DecodeK8(record, length, layout, head, text);
}

// This decoder has no head buffer, so it cannot go through DecodeTransaction. The result is 0 in
// every case.
RETAILLINK_API int RETAILLINK_CALL AnalyseData525(const unsigned char* record, int length,
                                                  int spare, char* text) {
  return Pure(0, [&] {
    if (record == nullptr || text == nullptr) return 0;
    core::AnalyseData525(Record(record, core::kModel525RecordExtent), length, spare,
                         Text(text, core::kModel525TextSize));
    return 0;
  });
}

RETAILLINK_API int RETAILLINK_CALL AnalyseQueryData(const unsigned char* record, int length,
                                                    unsigned char* head, char* text) {
  // Unlike the other decoders, the result carries the outcome: a null buffer and an exception both
  // count as not recognised, and otherwise QueryResultOf turns the decoder's answer into the code.
  return Pure<int>(core::kQueryNotRecognised, [&] {
    if (record == nullptr || head == nullptr || text == nullptr) return core::kQueryNotRecognised;
    return core::QueryResultOf(core::AnalyseQueryData(Record(record, core::kQueryRecordExtent),
                                                      length, Head(head),
                                                      Text(text, core::kQueryTextSize)));
  });
}

RETAILLINK_API int RETAILLINK_CALL ReturnGoodsInfo(unsigned char* buffer, int offset,
                                                   const char* text1, const char* text2,
                                                   const char* text3, const char* value3,
                                                   const char* value1, const char* value2) {
  // The host passes value3 ahead of value1 and value2, but GoodsInfo takes it last. All six fields
  // are built from the same type, so the compiler would not notice a swapped pair.
  const core::GoodsInfo info{Narrow(text1),  Narrow(text2),  Narrow(text3),
                             Narrow(value1), Narrow(value2), Narrow(value3)};
  return Encode(buffer, offset, info, core::GoodsInfoSize, core::ReturnGoodsInfo);
}

RETAILLINK_API int RETAILLINK_CALL ReturnGoodsInfo3(unsigned char* buffer, int offset,
                                                    const char* text1, const char* text2,
                                                    const char* text3, const char* text4,
                                                    const char* text5, const char* value4,
                                                    const char* value1, const char* value2,
                                                    const char* value3, int extra) {
  // Here value4 arrives before value1 and is moved behind value3; extra is passed on as a number.
  const core::GoodsInfo3 info{Narrow(text1),  Narrow(text2),  Narrow(text3),  Narrow(text4),
                              Narrow(text5),  Narrow(value1), Narrow(value2), Narrow(value3),
                              Narrow(value4), extra};
  return Encode(buffer, offset, info, core::GoodsInfo3Size, core::ReturnGoodsInfo3);
}

RETAILLINK_API int RETAILLINK_CALL ReturnLotInfo2(unsigned char* buffer, int offset,
                                                  const char* text1, const char* text2,
                                                  const char* text3, const char* value1) {
  // The arguments already arrive in the order LotInfo2 takes them, so nothing is moved.
  const core::LotInfo2 info{Narrow(text1), Narrow(text2), Narrow(text3), Narrow(value1)};
  return Encode(buffer, offset, info, core::LotInfo2Size, core::ReturnLotInfo2);
}

}  // extern "C"
