// answer goods|goods3|lot: encodes the host's answer to a goods or lot
// query and prints it as hex, or sends it to the device.
#include <array>
#include <cstdio>

#include "commands.hpp"
#include "json_text.hpp"
#include "records/record_codec.hpp"

namespace retaillink::tool {
namespace {

struct AnswerOptions {
  std::array<std::string, 5> text;
  std::array<std::string, 4> value;
  std::int32_t extra = 0;
  bool send = false;
};

void Finish(Tool& tool, const AnswerOptions& o, const std::vector<std::uint8_t>& block) {
  if (!o.send) {
    std::printf("%s\n", HexString(block).c_str());
    return;
  }
  Connect(tool);
  link::TransmitToDevice(tool.Link().device, block);
  std::printf("sent %zu bytes: %s\n", block.size(), HexString(block).c_str());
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
                    int texts, int values) {
  auto* cmd = parent.add_subcommand(name, help);
  for (int i = 0; i < texts; ++i)
    cmd->add_option("--text" + std::to_string(i + 1), o.text[static_cast<std::size_t>(i)],
                    "text " + std::to_string(i + 1));
  for (int i = 0; i < values; ++i)
    cmd->add_option("--value" + std::to_string(i + 1), o.value[static_cast<std::size_t>(i)],
                    "amount " + std::to_string(i + 1) + " as a decimal, e.g. 19.99");
  cmd->add_flag("--send", o.send, "send the block to the device instead of printing it");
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
        records::GoodsInfo info{o.text[0], o.text[1], o.text[2], o.value[0], o.value[1], o.value[2]};
        Finish(tool, o, Encode(info, records::GoodsInfoSize, records::ReturnGoodsInfo));
      });

  auto goods3 = std::make_shared<AnswerOptions>();
  auto* g3 = AddAnswer(*answer, "goods3", "goods answer, third layout (21-byte head, four blocks)",
                       *goods3, 5, 4);
  g3->add_option("--extra", goods3->extra, "the extra byte (its low byte is written)");
  g3->callback([&tool, goods3] {
    const auto& o = *goods3;
    records::GoodsInfo3 info{o.text[0], o.text[1], o.text[2], o.text[3], o.text[4],
                             o.value[0], o.value[1], o.value[2], o.value[3], o.extra};
    Finish(tool, o, Encode(info, records::GoodsInfo3Size, records::ReturnGoodsInfo3));
  });

  auto lot = std::make_shared<AnswerOptions>();
  AddAnswer(*answer, "lot", "lot answer (length, amount, three texts)", *lot, 3, 1)
      ->callback([&tool, lot] {
        const auto& o = *lot;
        records::LotInfo2 info{o.text[0], o.text[1], o.text[2], o.value[0]};
        Finish(tool, o, Encode(info, records::LotInfo2Size, records::ReturnLotInfo2));
      });
}

}  // namespace retaillink::tool
