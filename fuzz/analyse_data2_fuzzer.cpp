// AnalyseData2 on any record. The record lies in a buffer of exactly the
// bytes the decoder may read, and in one of exactly the fuzzer's bytes; the
// text goes to a buffer of exactly its promised size. Both records give the
// same text (bytes beyond a record read as 0), the export gives it too, a
// shorter text buffer gets it cut, and the fields after the texts are
// exactly what printf gives.
//
// Input: layout byte, length (4 bytes, not used by the decoder), text cut
// (2 bytes), then the record.
#include "decoder_support.hpp"
#include "retaillink.h"

using namespace retaillink;
using namespace retaillink::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::int32_t layout = in.Byte();
  const std::int32_t length = in.I32();
  const std::size_t cut = in.U16() % (records::kTransactionTextSize + 1);
  const auto rest = in.Rest();
  const Bytes exact(rest.begin(), rest.end());
  const Bytes bounded = Exactly(rest, records::TransactionRecordExtent(layout));

  const auto decode = [&](const Bytes& record, std::size_t textSize) {
    return Run(textSize, [&](records::HeadBytes head, std::span<std::uint8_t> text) {
      return records::AnalyseData2(record, length, layout, head, text);
    });
  };
  const Decoded full = decode(bounded, records::kTransactionTextSize);
  FUZZ_CHECK(decode(exact, records::kTransactionTextSize).text == full.text);
  const Decoded shorter = decode(bounded, cut);
  FUZZ_CHECK(Equal(shorter.text, std::span(full.text).first(std::min(cut, full.text.size()))));

  const std::size_t kind = layout == 0 ? 2 : 3;
  FUZZ_CHECK(full.head[0] == 0xFD && full.head[1] == 0xFA && full.head[2] == bounded[kind] &&
             full.head[3] == 0x01);
  const std::size_t body = records::BodyStart(layout);
  std::string_view text = AsText(full.text);
  ExpectTransactionTail(text, bounded, kind, body, body + 7, body + 9, body + 15, body + 19);

  Bytes exported(records::kTransactionTextSize, kUntouched);
  std::array<std::uint8_t, 4> head{};
  FUZZ_CHECK(::AnalyseData2(bounded.data(), length, layout, head.data(),
                            reinterpret_cast<char*>(exported.data())) == 0);
  ExpectExportText(exported, full.text);
  FUZZ_CHECK(head == full.head);
  return 0;
}
