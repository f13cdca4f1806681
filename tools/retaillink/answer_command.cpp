// answer goods|goods3|lot: encodes the host's answer to a goods or lot
// query and prints it as hex, or sends it to the device. Its amounts are
// read by the rules of the import (a decimal comma, thousands marks and
// more than two decimals are refused unless an option says how to read
// them). It warns where the block cannot carry what was given: a block
// longer than its size byte holds, an amount beyond its 32-bit field.
#include <array>
#include <cstdio>
#include <limits>

#include "amount_options.hpp"
#include "commands.hpp"
#include "device_file_view.hpp"
#include "json_text.hpp"
#include "records/record_codec.hpp"
#include "text_encoding.hpp"

namespace retaillink::tool {
namespace {

struct AnswerOptions {
  std::string name;  // goods, goods3 or lot
  std::array<std::string, 5> text;
  std::array<std::string, 4> value;
  std::size_t texts = 0, values = 0;  // of this answer
  std::int32_t extra = 0;
  bool send = false;
  std::string encoding;  // "" or cp936: the texts' bytes as given; utf-8: converted
  bool explain = false;
  AmountOptions amounts;
};

void Warn(const AnswerOptions& o, const std::string& text) {
  std::fprintf(stderr, "retaillink: answer %s: warning: %s\n", o.name.c_str(), text.c_str());
}

// The texts as the device receives them: with --encoding utf-8 in code
// page 936, which changes their byte lengths.
std::array<std::string, 5> DeviceTexts(const AnswerOptions& o) {
  if (o.encoding != "utf-8") return o.text;
  std::array<std::string, 5> texts;
  for (std::size_t i = 0; i < o.texts; ++i) {
    EncodedText encoded = EncodeForDevice(o.text[i]);
    if (encoded.problem)
      throw Failure{"--text" + std::to_string(i + 1) + ", column " +
                        std::to_string(encoded.problem->column) + ": " + encoded.problem->what,
                    kExitBadData, "nothing is encoded or sent"};
    texts[i] = std::move(encoded.bytes);
  }
  return texts;
}

// The amounts as the encoder takes them: in the dot form, as the rules read
// what was given. An amount beyond the field's range stays as it is given
// (the warning below says what the device reads of it); anything else the
// rules do not read is refused.
std::array<std::string, 4> DeviceValues(const AmountOptions& amounts, const AnswerOptions& o) {
  const prepare::AmountRules rules = AmountRulesOf(amounts);
  std::array<std::string, 4> values = o.value;
  for (std::size_t i = 0; i < o.values; ++i) {
    const prepare::AmountReading r = prepare::ReadAmount(o.value[i], rules);
    if (r.problem == prepare::AmountProblem::kOutOfRange) continue;
    if (r.problem != prepare::AmountProblem::kNone) {
      const std::int64_t reads = records::DecimalToHundredths(o.value[i]);
      throw Failure{
          "--value" + std::to_string(i + 1) + " " +
              prepare::AmountProblemWords(r, o.value[i], rules, reads),
          kExitBadData,
          prepare::AmountProblemHint(r, o.value[i], rules) + "; nothing is encoded or sent"};
    }
    if (r.changed) values[i] = std::string(r.Form());
  }
  return values;
}

// A block of the answer and the size its size byte should hold.
struct SizedBlock {
  std::string what;
  std::size_t size;
};

// A size byte holds its value modulo 256: a longer block is announced as a
// short one, and the device reads the answer wrongly.
void WarnAboutSizes(const AnswerOptions& o, const std::vector<SizedBlock>& blocks) {
  for (const SizedBlock& b : blocks) {
    if (b.size <= 255) continue;
    Warn(o, b.what + " is " + std::to_string(b.size) +
                " bytes, more than its size byte holds: it is "
                "written as " +
                std::to_string(b.size % 256) + " (" + std::to_string(b.size) +
                " mod 256), and the device misreads the answer");
  }
}

// An amount is written as the low 32 bits of its hundredths.
void WarnAboutAmounts(const AnswerOptions& o, const std::array<std::string, 4>& values) {
  for (std::size_t i = 0; i < o.values; ++i) {
    const std::int64_t h = records::DecimalToHundredths(values[i]);
    if (h >= std::numeric_limits<std::int32_t>::min() &&
        h <= std::numeric_limits<std::int32_t>::max())
      continue;
    const auto written = static_cast<std::int32_t>(static_cast<std::uint32_t>(h));
    Warn(o, "--value" + std::to_string(i + 1) + " " + o.value[i] + " is " + std::to_string(h) +
                " hundredths, beyond the field's range (-21474836.48 to 21474836.47): only its low "
                "32 bits are written, which the device reads as " +
                Hundredths(written));
  }
}

std::size_t Block(const std::string& text, std::size_t extra) {
  return text.empty() ? 0 : text.size() + extra;
}
std::size_t Joined(const std::string& a, const std::string& b) {
  return a.empty() && b.empty() ? 0 : a.size() + b.size() + 3;
}

void Finish(Tool& tool, const AnswerOptions& o, const std::array<std::string, 5>& texts,
            const std::array<std::string, 4>& values, const std::vector<std::uint8_t>& block) {
  if (!o.send) {
    std::printf("%s\n", HexString(block).c_str());
  } else {
    Connect(tool);
    link::LinkWatch watch;
    if (link::TransmitToDevice(tool.Link().device, block, &watch) != link::kBlockSent)
      throw Failure{"answer: the device did not take data report " +
                    std::to_string(watch.Current().reportsTaken + 1) + " of " +
                    std::to_string(watch.Current().reports) + " (it took " +
                    std::to_string(watch.Current().bytesTaken) + " of " +
                    std::to_string(block.size()) + " bytes); the rest was not sent"};
    std::printf("sent %zu bytes: %s\n", block.size(), HexString(block).c_str());
  }
  if (!o.explain) return;
  // What the block carries, texts in the terminal's character set.
  for (std::size_t i = 0; i < o.texts; ++i)
    std::printf("text%zu=\"%s\"  %zu bytes\n", i + 1, TerminalText(texts[i]).c_str(),
                texts[i].size());
  for (std::size_t i = 0; i < o.values; ++i) {
    const std::int64_t h = records::DecimalToHundredths(values[i]);
    const auto written = static_cast<std::int32_t>(static_cast<std::uint32_t>(h));
    std::printf("value%zu=%s  %d hundredths\n", i + 1, Hundredths(written).c_str(), written);
  }
}

template <typename Info>
std::vector<std::uint8_t> Encode(const Info& info, std::size_t (*size)(const Info&),
                                 std::size_t (*encode)(std::span<std::uint8_t>, std::size_t,
                                                       const Info&)) {
  std::vector<std::uint8_t> block(size(info));
  block.resize(encode(block, 0, info));
  return block;
}

CLI::App* AddAnswer(CLI::App& parent, const char* name, const char* help, AnswerOptions& o,
                    std::size_t texts, std::size_t values) {
  o.name = name;
  o.texts = texts;
  o.values = values;
  auto* cmd = parent.add_subcommand(name, help);
  for (std::size_t i = 0; i < texts; ++i)
    cmd->add_option("--text" + std::to_string(i + 1), o.text[i], "text " + std::to_string(i + 1));
  for (std::size_t i = 0; i < values; ++i)
    cmd->add_option("--value" + std::to_string(i + 1), o.value[i],
                    "amount " + std::to_string(i + 1) + " as a decimal, e.g. 19.99");
  AddAmountOptions(*cmd, o.amounts);
  cmd->add_flag("--send", o.send, "send the block to the device instead of printing it");
  cmd->add_option("--encoding", o.encoding,
                  "the texts' character set: utf-8 is converted to the device's code page 936; "
                  "cp936 (the default) is taken as it is")
      ->check(CLI::IsMember({"utf-8", "cp936"}));
  cmd->add_flag("--explain", o.explain,
                "after the block, each text as the device reads it (decoded from code page 936) "
                "with its length in bytes, and each amount in hundredths");
  return cmd;
}

}  // namespace

void RegisterAnswerCommand(CLI::App& app, Tool& tool) {
  auto* answer = app.add_subcommand("answer", "Encode an answer to a goods or lot query");
  answer->require_subcommand(1);

  auto goods = std::make_shared<AnswerOptions>();
  AddAnswer(*answer, "goods", "goods answer (14-byte head, name and text blocks)", *goods, 3, 3)
      ->callback([&tool, goods] {
        const auto& o = *goods;
        const auto v = DeviceValues(o.amounts, o);
        const auto t = DeviceTexts(o);
        WarnAboutSizes(o, {{"the name block (--text1, --text2)", Joined(t[0], t[1])},
                           {"the text3 block", Block(t[2], 1)}});
        WarnAboutAmounts(o, v);
        records::GoodsInfo info{t[0], t[1], t[2], v[0], v[1], v[2]};
        Finish(tool, o, t, v, Encode(info, records::GoodsInfoSize, records::ReturnGoodsInfo));
      });

  auto goods3 = std::make_shared<AnswerOptions>();
  auto* g3 = AddAnswer(*answer, "goods3", "goods answer, third layout (21-byte head, four blocks)",
                       *goods3, 5, 4);
  g3->add_option("--extra", goods3->extra, "the extra byte (its low byte is written)");
  g3->callback([&tool, goods3] {
    const auto& o = *goods3;
    const auto v = DeviceValues(o.amounts, o);
    const auto t = DeviceTexts(o);
    WarnAboutSizes(o, {{"the text1 block", Block(t[0], 1)},
                       {"the text2 block", Block(t[1], 1)},
                       {"the joined block (--text3, --text4)", Joined(t[2], t[3])},
                       {"the text5 block", Block(t[4], 1)}});
    WarnAboutAmounts(o, v);
    records::GoodsInfo3 info{t[0], t[1], t[2], t[3], t[4], v[0], v[1], v[2], v[3], o.extra};
    Finish(tool, o, t, v, Encode(info, records::GoodsInfo3Size, records::ReturnGoodsInfo3));
  });

  auto lot = std::make_shared<AnswerOptions>();
  AddAnswer(*answer, "lot", "lot answer (length, amount, three texts)", *lot, 3, 1)
      ->callback([&tool, lot] {
        const auto& o = *lot;
        const auto v = DeviceValues(o.amounts, o);
        const auto t = DeviceTexts(o);
        // Byte 0 holds the length of text3 alone.
        WarnAboutSizes(o, {{"--text3", t[2].size()}});
        WarnAboutAmounts(o, v);
        records::LotInfo2 info{t[0], t[1], t[2], v[0]};
        Finish(tool, o, t, v, Encode(info, records::LotInfo2Size, records::ReturnLotInfo2));
      });
}

}  // namespace retaillink::tool
