// AnalyseDataK8 (and its second name AnalyseDataT4) on any record, as the
// transaction decoder is fuzzed: the record in a buffer of exactly the bytes
// the decoder may read and in one of exactly the fuzzer's bytes, the text in
// a buffer of exactly its promised size, core and both exports alike, a
// shorter text buffer getting the text cut. The text ends with the text
// tail (text 7 after its first tab), after the fields that printf forms.
//
// Input: layout byte, length (4 bytes, not used), text cut (2 bytes), then
// the record.
#include "decoder_support.hpp"
#include "retaillink.h"

using namespace retaillink;
using namespace retaillink::fuzzing;

namespace {

// Text 7 after its first tab, as the record holds it: the tab is sought in
// the first 63 bytes up to a zero byte, the tail is at most 32 bytes.
std::string TextTail(std::span<const std::uint8_t> record, std::size_t body) {
  std::size_t pos = body + 28;
  for (std::size_t k = 1; k <= 6; ++k) pos += static_cast<std::size_t>(At(record, body + k) & 0x3F);
  const std::size_t length = std::min<std::size_t>(At(record, body + 7), 63);
  std::string seven;
  for (std::size_t i = 0; i < length && At(record, pos + i) != 0; ++i) {
    seven.push_back(static_cast<char>(At(record, pos + i)));
  }
  const std::size_t tab = seven.find('\t');
  return tab == std::string::npos ? std::string() : seven.substr(tab + 1, 32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::int32_t layout = in.Byte();
  const std::int32_t length = in.I32();
  const std::size_t cut = in.U16() % (records::kK8TextSize + 1);
  const auto rest = in.Rest();
  const Bytes exact(rest.begin(), rest.end());
  const Bytes bounded = Exactly(rest, records::K8RecordExtent(layout));

  const auto decode = [&](const Bytes& record, std::size_t textSize) {
    return Run(textSize, [&](records::HeadBytes head, std::span<std::uint8_t> text) {
      return records::AnalyseDataK8(record, length, layout, head, text);
    });
  };
  const Decoded full = decode(bounded, records::kK8TextSize);
  FUZZ_CHECK(decode(exact, records::kK8TextSize).text == full.text);
  FUZZ_CHECK(Equal(decode(bounded, cut).text,
                   std::span(full.text).first(std::min(cut, full.text.size()))));

  const std::size_t kind = layout == 0 ? 2 : 3;
  FUZZ_CHECK(full.head[0] == 0xFD && full.head[1] == 0xFA && full.head[2] == bounded[kind] &&
             full.head[3] == 0x01);
  const std::size_t body = records::BodyStart(layout);
  std::string_view text = AsText(full.text);
  const std::string tail = TextTail(bounded, body) + '\x01';
  FUZZ_CHECK(text.ends_with(tail));
  text.remove_suffix(tail.size());
  ExpectTransactionTail(text, bounded, kind, body, body + 10, body + 12, body + 20, body + 24);

  for (auto* exported : {&::AnalyseDataK8, &::AnalyseDataT4}) {
    Bytes out(records::kK8TextSize, kUntouched);
    std::array<std::uint8_t, 4> head{};
    FUZZ_CHECK(exported(bounded.data(), length, layout, head.data(),
                        reinterpret_cast<char*>(out.data())) == 0);
    ExpectExportText(out, full.text);
    FUZZ_CHECK(head == full.head);
  }
  return 0;
}
