// AnalyseData525 on any record and length: the record in a buffer of
// exactly the bytes the decoder may read and in one of exactly the
// fuzzer's bytes, the text in a buffer of exactly its promised size, core
// and export alike, a shorter text buffer getting the text cut. The eight
// fields are whole: three texts of at most 63 printable bytes, the value as
// printf forms it, the number, the kind, the record number and Y or N.
//
// Input: length (4 bytes), spare (4 bytes, not used), text cut (2 bytes),
// then the record.
#include "decoder_support.hpp"
#include "retaillink.h"

using namespace retaillink;
using namespace retaillink::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::int32_t length = in.I32();
  const std::int32_t spare = in.I32();
  const std::size_t cut = in.U16() % (records::kModel525TextSize + 1);
  const auto rest = in.Rest();
  const Bytes exact(rest.begin(), rest.end());
  const Bytes bounded = Exactly(rest, records::kModel525RecordExtent);

  const auto decode = [&](const Bytes& record, std::size_t textSize) {
    return Run(textSize, [&](records::HeadBytes, std::span<std::uint8_t> text) {
      return records::AnalyseData525(record, length, spare, text);
    });
  };
  const Decoded full = decode(bounded, records::kModel525TextSize);
  FUZZ_CHECK(decode(exact, records::kModel525TextSize).text == full.text);
  FUZZ_CHECK(Equal(decode(bounded, cut).text,
                   std::span(full.text).first(std::min(cut, full.text.size()))));

  std::string_view text = AsText(full.text);
  const std::uint8_t flags = bounded[5];
  FUZZ_CHECK(PopField(text) == ((flags & 0x30) == 0x20 ? "Y" : "N"));
  FUZZ_CHECK(PopField(text) == std::to_string(bounded[11] << 8 | bounded[12]));
  FUZZ_CHECK(PopField(text) == std::to_string(bounded[3]));
  FUZZ_CHECK(PopField(text) == std::to_string(flags & 0x0F));
  double value = I32At(bounded, 7) / 1000.0;
  if ((flags & 0x80) == 0) value *= -1.0;
  FUZZ_CHECK(PopField(text) == Printf12(value));
  for (int k = 0; k < 3; ++k) {
    const std::string_view field = PopField(text);
    FUZZ_CHECK(field.size() <= 63);
    FUZZ_CHECK(
        std::all_of(field.begin(), field.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }));
  }
  FUZZ_CHECK(text.empty());

  Bytes out(records::kModel525TextSize, kUntouched);
  FUZZ_CHECK(::AnalyseData525(bounded.data(), length, spare, reinterpret_cast<char*>(out.data())) ==
             0);
  ExpectExportText(out, full.text);
  return 0;
}
