// The host API's record decoders, answer encoders, frame check and control
// codes: the core's, with the caller's buffer sizes. They touch no device
// and no state but the calling thread's words for rl_error(NULL).
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/host_device.hpp"
#include "link/device_link.hpp"
#include "records/record_codec.hpp"
#include "retaillink_host.h"

using retaillink::host::Fail;
using retaillink::host::WithoutHandle;
namespace records = retaillink::records;
namespace core = retaillink::link;

static_assert(RL_HEAD_SIZE == records::kHeadSize);
static_assert(RL_TRANSACTION_TEXT_SIZE == records::kTransactionTextSize);
static_assert(RL_K8_TEXT_SIZE == records::kK8TextSize);
static_assert(RL_525_TEXT_SIZE == records::kModel525TextSize);
static_assert(RL_QUERY_TEXT_SIZE == records::kQueryTextSize);
static_assert(RL_CODE_SIZE == core::kOpenCode.size());

namespace {

using Bytes = std::span<const std::uint8_t>;

// The record's bytes: a null record of size 0 holds none.
Bytes RecordBytes(const unsigned char* record, std::size_t size, const char* function) {
  if (record == nullptr && size > 0)
    Fail(RL_BAD_INPUT, std::string(function) + ": the record is NULL");
  return record == nullptr ? Bytes() : Bytes(record, size);
}

void CheckTextPlace(const char* text, const std::size_t* textLength, const char* function) {
  if (text == nullptr || textLength == nullptr)
    Fail(RL_BAD_INPUT,
         std::string(function) + ": no place for the text (text or text_length is NULL)");
}

// A text decoded whole into `decoded` goes to the caller's buffer when it
// fits there, and only then.
rl_status GiveText(std::span<const std::uint8_t> decoded, char* text, std::size_t capacity,
                   std::size_t* textLength, const char* function) {
  *textLength = decoded.size();
  if (decoded.size() > capacity)
    Fail(RL_BUFFER_TOO_SMALL, std::string(function) + ": the text takes " +
                                  std::to_string(decoded.size()) + " bytes, the buffer holds " +
                                  std::to_string(capacity));
  std::copy(decoded.begin(), decoded.end(), text);
  return RL_OK;
}

using TransactionDecoder = std::size_t(Bytes, std::int32_t, std::int32_t, records::HeadBytes,
                                       std::span<std::uint8_t>);

template <std::size_t TextSize>
rl_status DecodeTransaction(TransactionDecoder* decode, const char* function,
                            const unsigned char* record, std::size_t size, int layout,
                            unsigned char* head, char* text, std::size_t capacity,
                            std::size_t* textLength) {
  return WithoutHandle([&] {
    CheckTextPlace(text, textLength, function);
    *textLength = 0;
    const Bytes bytes = RecordBytes(record, size, function);
    std::array<std::uint8_t, records::kHeadSize> ownHead{};
    std::array<std::uint8_t, TextSize> decoded{};
    const std::size_t n = decode(
        bytes, 0, layout, records::HeadBytes(head != nullptr ? head : ownHead.data(), 4), decoded);
    return GiveText(std::span(decoded).first(n), text, capacity, textLength, function);
  });
}

// An encoder's block at buffer + offset, when it fits below capacity.
template <typename Info>
rl_status Encode(unsigned char* buffer, std::size_t capacity, std::size_t offset,
                 const Info* answer, std::size_t* end, const char* function,
                 std::size_t (*size)(const Info&),
                 std::size_t (*encode)(std::span<std::uint8_t>, std::size_t, const Info&)) {
  return WithoutHandle([&] {
    if (buffer == nullptr || answer == nullptr || end == nullptr)
      Fail(RL_BAD_INPUT, std::string(function) + ": buffer, answer or end is NULL");
    if (offset > capacity)
      Fail(RL_BAD_INPUT, std::string(function) + ": the offset " + std::to_string(offset) +
                             " lies beyond the buffer's " + std::to_string(capacity) + " bytes");
    const std::size_t needed = size(*answer);
    *end = offset + needed;
    if (needed > capacity - offset)
      Fail(RL_BUFFER_TOO_SMALL, std::string(function) + ": the block takes " +
                                    std::to_string(needed) + " bytes from offset " +
                                    std::to_string(offset) + ", the buffer holds " +
                                    std::to_string(capacity));
    *end = encode(std::span<std::uint8_t>(buffer, capacity), offset, *answer);
    return RL_OK;
  });
}

// A null text is the empty text.
std::string_view Text(const char* text) {
  return text == nullptr ? std::string_view() : std::string_view(text);
}

std::size_t GoodsSize(const rl_goods_answer& a) {
  return records::GoodsInfoSize({Text(a.text1), Text(a.text2), Text(a.text3), Text(a.value1),
                                 Text(a.value2), Text(a.value3)});
}
std::size_t GoodsEncode(std::span<std::uint8_t> buffer, std::size_t offset,
                        const rl_goods_answer& a) {
  return records::ReturnGoodsInfo(buffer, offset,
                                  {Text(a.text1), Text(a.text2), Text(a.text3), Text(a.value1),
                                   Text(a.value2), Text(a.value3)});
}

records::GoodsInfo3 Goods3(const rl_goods_answer3& a) {
  return {Text(a.text1),  Text(a.text2),  Text(a.text3),  Text(a.text4),  Text(a.text5),
          Text(a.value1), Text(a.value2), Text(a.value3), Text(a.value4), a.extra};
}
std::size_t Goods3Size(const rl_goods_answer3& a) { return records::GoodsInfo3Size(Goods3(a)); }
std::size_t Goods3Encode(std::span<std::uint8_t> buffer, std::size_t offset,
                         const rl_goods_answer3& a) {
  return records::ReturnGoodsInfo3(buffer, offset, Goods3(a));
}

records::LotInfo2 Lot(const rl_lot_answer& a) {
  return {Text(a.text1), Text(a.text2), Text(a.text3), Text(a.value1)};
}
std::size_t LotSize(const rl_lot_answer& a) { return records::LotInfo2Size(Lot(a)); }
std::size_t LotEncode(std::span<std::uint8_t> buffer, std::size_t offset, const rl_lot_answer& a) {
  return records::ReturnLotInfo2(buffer, offset, Lot(a));
}

rl_status WriteCode(unsigned char* code, std::size_t capacity, const char* function,
                    void (*write)(std::span<std::uint8_t, 3>)) {
  return WithoutHandle([&] {
    if (code == nullptr) Fail(RL_BAD_INPUT, std::string(function) + ": code is NULL");
    if (capacity < RL_CODE_SIZE)
      Fail(RL_BUFFER_TOO_SMALL, std::string(function) +
                                    ": the code takes 3 bytes, the buffer holds " +
                                    std::to_string(capacity));
    write(std::span<std::uint8_t, 3>(code, 3));
    return RL_OK;
  });
}

}  // namespace

extern "C" {

RL_API rl_status RL_CALL rl_decode_transaction(const unsigned char* record, size_t size, int layout,
                                               unsigned char* head, char* text, size_t capacity,
                                               size_t* text_length) {
  return DecodeTransaction<records::kTransactionTextSize>(
      records::AnalyseData2, "rl_decode_transaction", record, size, layout, head, text, capacity,
      text_length);
}

RL_API rl_status RL_CALL rl_decode_k8(const unsigned char* record, size_t size, int layout,
                                      unsigned char* head, char* text, size_t capacity,
                                      size_t* text_length) {
  return DecodeTransaction<records::kK8TextSize>(records::AnalyseDataK8, "rl_decode_k8", record,
                                                 size, layout, head, text, capacity, text_length);
}

RL_API rl_status RL_CALL rl_decode_525(const unsigned char* record, size_t size, int length,
                                       char* text, size_t capacity, size_t* text_length) {
  return WithoutHandle([&] {
    CheckTextPlace(text, text_length, "rl_decode_525");
    *text_length = 0;
    const Bytes bytes = RecordBytes(record, size, "rl_decode_525");
    std::array<std::uint8_t, records::kModel525TextSize> decoded{};
    const std::size_t n = records::AnalyseData525(bytes, length, 0, decoded);
    return GiveText(std::span(decoded).first(n), text, capacity, text_length, "rl_decode_525");
  });
}

RL_API rl_status RL_CALL rl_decode_query(const unsigned char* record, size_t size,
                                         unsigned char* head, char* text, size_t capacity,
                                         size_t* text_length) {
  return WithoutHandle([&] {
    CheckTextPlace(text, text_length, "rl_decode_query");
    *text_length = 0;
    const Bytes bytes = RecordBytes(record, size, "rl_decode_query");
    std::array<std::uint8_t, records::kHeadSize> ownHead{};
    std::array<std::uint8_t, records::kQueryTextSize> decoded{};
    const auto n = records::AnalyseQueryData(
        bytes, 0, records::HeadBytes(head != nullptr ? head : ownHead.data(), 4), decoded);
    if (!n) {
      const unsigned kind = bytes.size() > 5 ? bytes[5] : 0;
      Fail(RL_BAD_INPUT, "rl_decode_query: the query kind " + std::to_string(kind) +
                             " (record byte 5) is not one the library knows");
    }
    return GiveText(std::span(decoded).first(*n), text, capacity, text_length, "rl_decode_query");
  });
}

RL_API rl_status RL_CALL rl_encode_goods(unsigned char* buffer, size_t capacity, size_t offset,
                                         const rl_goods_answer* answer, size_t* end) {
  return Encode(buffer, capacity, offset, answer, end, "rl_encode_goods", GoodsSize, GoodsEncode);
}

RL_API rl_status RL_CALL rl_encode_goods3(unsigned char* buffer, size_t capacity, size_t offset,
                                          const rl_goods_answer3* answer, size_t* end) {
  return Encode(buffer, capacity, offset, answer, end, "rl_encode_goods3", Goods3Size,
                Goods3Encode);
}

RL_API rl_status RL_CALL rl_encode_lot(unsigned char* buffer, size_t capacity, size_t offset,
                                       const rl_lot_answer* answer, size_t* end) {
  return Encode(buffer, capacity, offset, answer, end, "rl_encode_lot", LotSize, LotEncode);
}

RL_API rl_status RL_CALL rl_check_frame(const unsigned char* frame, size_t length, int* kind) {
  return WithoutHandle([&] {
    if (kind == nullptr) Fail(RL_BAD_INPUT, "rl_check_frame: kind is NULL");
    if (frame == nullptr && length > 0) Fail(RL_BAD_INPUT, "rl_check_frame: the frame is NULL");
    *kind = core::CheckData(frame == nullptr ? Bytes() : Bytes(frame, length));
    return RL_OK;
  });
}

RL_API const char* RL_CALL rl_frame_text(int kind) {
  for (const auto& row : core::kFrameKinds) {
    // Each text is a whole literal, so it ends with its zero byte.
    if (row.code == kind) return row.words.data();
  }
  return "not a kind of frame";
}

RL_API rl_status RL_CALL rl_open_code(unsigned char* code, size_t capacity) {
  return WriteCode(code, capacity, "rl_open_code", core::GetOpenCode);
}

RL_API rl_status RL_CALL rl_close_code(unsigned char* code, size_t capacity) {
  return WriteCode(code, capacity, "rl_close_code", core::GetCloseCode);
}

}  // extern "C"
