// AnalyseQueryData on any record: the record in a buffer of exactly the
// bytes the decoder may read and in one of exactly the fuzzer's bytes, the
// text in a buffer of exactly its promised size, core and export alike, a
// shorter text buffer getting the text cut. The head holds record bytes 0,
// 1, 2 and 4; an unrecognised kind leaves four zero bytes; the decimal
// fields and the dates stand where the kind puts them.
//
// Input: length (4 bytes, not used), text cut (2 bytes), then the record.
#include "decoder_support.hpp"
#include "retaillink.h"

using namespace retaillink;
using namespace retaillink::fuzzing;

namespace {

bool Recognised(std::uint8_t kind) {
  switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 24: return true;
    default: return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::int32_t length = in.I32();
  const std::size_t cut = in.U16() % (records::kQueryTextSize + 1);
  const auto rest = in.Rest();
  const Bytes exact(rest.begin(), rest.end());
  const Bytes bounded = Exactly(rest, records::kQueryRecordExtent);

  const auto decode = [&](const Bytes& record, std::size_t textSize) {
    Decoded d = Run(textSize, [&](records::HeadBytes head, std::span<std::uint8_t> text) {
      const auto n = records::AnalyseQueryData(record, length, head, text);
      return n.value_or(std::min<std::size_t>(4, textSize));
    });
    d.recognised = Recognised(At(record, 5));
    return d;
  };
  const Decoded full = decode(bounded, records::kQueryTextSize);
  const Decoded fromExact = decode(exact, records::kQueryTextSize);
  FUZZ_CHECK(fromExact.text == full.text && fromExact.head == full.head);
  FUZZ_CHECK(Equal(decode(bounded, cut).text,
                   std::span(full.text).first(std::min(cut, full.text.size()))));

  FUZZ_CHECK(full.head[0] == bounded[0] && full.head[1] == bounded[1] &&
             full.head[2] == bounded[2] && full.head[3] == bounded[4]);
  const std::uint8_t kind = bounded[5];
  if (!Recognised(kind)) {
    FUZZ_CHECK(full.text == Bytes(4, 0));
  } else if (kind == 1 || kind == 24) {
    const std::string k = std::to_string(kind);
    const std::string expected = "\x01\x01\x01" + k + '\x01' + k + '\x01' +
                                 std::to_string(bounded[2]) + '\x01' + std::to_string(bounded[6]) +
                                 "\x01\x01\x01\x01";
    FUZZ_CHECK(AsText(full.text) == expected);
  } else if (kind == 3) {
    // Its dates lie before the text: field 8 and 9, then text 4 is empty.
    std::string_view text = AsText(full.text);
    FUZZ_CHECK(PopField(text).empty());
    FUZZ_CHECK(PopField(text) == Date(bounded, 13));
    FUZZ_CHECK(PopField(text) == Date(bounded, 7));
    FUZZ_CHECK(PopField(text) == std::to_string(bounded[6]));
    FUZZ_CHECK(PopField(text) == std::to_string(bounded[2]));
    FUZZ_CHECK(PopField(text) == std::to_string(bounded[19]));
    FUZZ_CHECK(PopField(text) == "3");
  }

  Bytes out(records::kQueryTextSize, kUntouched);
  std::array<std::uint8_t, 4> head{};
  const int result =
      ::AnalyseQueryData(bounded.data(), length, head.data(), reinterpret_cast<char*>(out.data()));
  FUZZ_CHECK(result == (full.recognised ? 4 : -2));
  ExpectExportText(out, full.text);
  FUZZ_CHECK(head == full.head);
  return 0;
}
