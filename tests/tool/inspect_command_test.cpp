// inspect on device files that are cut short or do not hold together, run
// as a process on what the example host files import to: it names the
// offset and what is wrong, and exits with 4 (malformed input).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "tool/tool_runner.hpp"

namespace retaillink::testing {
namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

Bytes Cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

Bytes Put32(Bytes b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  return b;
}

Bytes Put16(Bytes b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<std::uint8_t>(v);
  return b;
}

Bytes Append(Bytes b, std::size_t n) {
  b.resize(b.size() + n, 0x41);
  return b;
}

class InspectTest : public ::testing::Test {
 protected:
  TempDir dir;

  // The example imported into the test's folder, its files built only.
  std::string Import(const std::string& example, const std::string& kind,
                     std::initializer_list<std::string> options) {
    const std::string path = dir.File(example);
    std::filesystem::copy_file(std::string(RETAILLINK_EXAMPLES) + "/" + example, path);
    std::vector<std::string> args{
        "--device",    "virtual:" + dir.path().string(), "-q", "import", kind, path, "--header",
        "--build-only"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = RunToolArgs(dir, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return path;
  }

  // The offsets at which inspect --json shows the records of a file.
  std::vector<std::size_t> RecordOffsets(const std::string& file) {
    const ToolRun run = RunTool(dir, {"inspect", "--json", file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::size_t> offsets;
    const std::regex at("\"at\":([0-9]+)");
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), at), end; it != end; ++it)
      offsets.push_back(std::stoul((*it)[1]));
    return offsets;
  }
};

TEST_F(InspectTest, FilesCutShortOrInconsistentAreNamedWithTheOffsetAndExit4) {
  const std::string goods = Import("goods.txt", "goods", {"--separator", "tab"});
  const std::string k8 = Import("goods-k8.txt", "goods-k8", {"--separator", "tab"});
  const std::string base = Import("base.txt", "base", {"--code", "7"});
  const std::string bill = Import("bill.txt", "bill", {"--code", "9"});
  const std::string G = goods + "G", I = goods + "I", L = goods + "L";
  const std::string D = base + "D", B = bill + "B";

  // The goods records: the last one (key 1001 again), and the seventh, the
  // first whose number a lot names after the lots of records 1 to 4.
  const std::vector<std::size_t> records = RecordOffsets(G);
  ASSERT_EQ(records.size(), 9u);
  const std::size_t last = records[8], seventh = records[6];
  const std::vector<std::size_t> k8Records = RecordOffsets(k8 + "G");
  ASSERT_GE(k8Records.size(), 2u);
  // The index records: the second (key 1002) lists one offset, after its
  // mark, its count, the key and a zero byte.
  const std::vector<std::size_t> index = RecordOffsets(I);
  ASSERT_GE(index.size(), 2u);
  const std::size_t secondOffset = index[1] + 2 + 4 + 1;
  const std::string at = " at offset ";

  struct Case {
    const char* name;
    std::string changed;
    std::function<Bytes(Bytes)> change;
    std::string inspected;
    std::string message;
  } const cases[] = {
      // A goods file cut short between two records reads whole on its own;
      // the index and lot files beside it point past its end.
      {"GoodsWithoutItsLastRecord", G, [&](Bytes b) { return Cut(b, last); }, G,
       I + ": the index record at offset 0 (key \"1001\") lists the goods record offset " +
           std::to_string(last) + ", past the end of " + G + " (" + std::to_string(last) +
           " bytes)"},
      {"IndexBesideAGoodsFileCutShort", G, [&](Bytes b) { return Cut(b, last); }, I,
       "lists the goods record offset " + std::to_string(last) + ", past the end of " + G},
      {"LotsBesideAGoodsFileCutShort", G, [&](Bytes b) { return Cut(b, seventh); }, L,
       L + ": the lot record" + at + "179 names goods record 7, but " + G + " holds 6"},
      {"GoodsCutWithinARecord", G, [&](Bytes b) { return Cut(b, last + 10); }, G,
       "no record can start at offset " + std::to_string(last)},
      {"GoodsNumberedWithAGap", G, [&](Bytes b) { return Put32(b, records[1] + 4, 5); }, G,
       "the goods record at offset " + std::to_string(records[1]) +
           " carries number 5 where 2 is due"},
      {"IndexOffsetIntoARecord", I, [&](Bytes b) { return Put32(b, secondOffset, records[1] + 1); },
       I,
       "(key \"1002\") lists the goods record offset " + std::to_string(records[1] + 1) +
           ", where no goods record of " + G + " begins"},
      {"IndexOffsetAtAnotherKey", I, [&](Bytes b) { return Put32(b, secondOffset, 0); }, G,
       "(key \"1002\") lists the goods record offset 0, whose goods record in " + G +
           " has the key \"1001\""},
      {"K8GoodsWithoutItsLastRecord", k8 + "G", [&](Bytes b) { return Cut(b, k8Records.back()); },
       k8 + "I", "past the end of " + k8 + "G"},
      // The base data file: 3 records, their data from offset 32 to 111.
      {"BaseWithBytesAfterItsRecords", D, [](Bytes b) { return Append(b, 3); }, D,
       "3 bytes follow the data of the 3 records" + at +
           "111: the file is 114 bytes, but the record "
           "count at offset 4 gives 111"},
      {"BaseCountingTooFewRecords", D, [](Bytes b) { return Put32(b, 4, 2); }, D,
       "record 1 (its index entry" + at + "8) has its data" + at +
           "32, but the data before it end" + at + "24"},
      {"BaseCutWithinItsData", D, [](Bytes b) { return Cut(b, 100); }, D,
       "record 3 runs past the end of the file"},
      // The bill file: blocks of 131, 138 and 72 bytes, each with a 5-byte
      // key (header size 28).
      {"BillBlockLongerThanItsRecords", B, [](Bytes b) { return Put32(Append(b, 3), 269 + 4, 75); },
       B,
       "the block" + at + "269 is 75 bytes" +
           " (at offset 273), but its header, its 1 index "
           "entries (count at offset 281) and their data make 72"},
      {"BillBlockCountingTooFewRecords", B, [](Bytes b) { return Put32(b, 12, 1); }, B,
       "record 1 of the block" + at + "0 (its index entry" + at + "28) has its data" + at +
           "68, but the data before it end" + at + "48"},
      {"BillHeaderSizeNotTheKeys", B, [](Bytes b) { return Put16(b, 8, 32); }, B,
       "the block" + at + "0 gives a header size of 32" + at +
           "8, but its key of 5 bytes makes it 28"},
      {"BillHeaderFillChanged", B, [](Bytes b) { return Put16(b, 26, 0x9000); }, B,
       "the block" + at + "0 has the byte 0" + at + "27 where its header's fill 0x90 should be"},
      {"BillCutWithinItsLastBlock", B, [](Bytes b) { return Cut(b, 300); }, B,
       "the block" + at + "269 does not fit in the file"},
  };
  for (const Case& c : cases) {
    const Bytes whole = ReadBytes(c.changed);
    dir.Write(std::filesystem::path(c.changed).filename().string(), c.change(whole));
    const ToolRun run = RunTool(dir, {"inspect", c.inspected});
    EXPECT_EQ(run.exitCode, 4) << c.name << "\n" << run.err;
    EXPECT_EQ(run.err.rfind("retaillink: inspect: ", 0), 0u) << c.name;
    EXPECT_THAT(run.err, HasSubstr(c.message)) << c.name;
    EXPECT_THAT(run.err, HasSubstr(c.inspected + " is not a well-formed")) << c.name;
    dir.Write(std::filesystem::path(c.changed).filename().string(), whole);
    // Whole again, it reads as before.
    EXPECT_EQ(RunTool(dir, {"inspect", c.inspected}).exitCode, 0) << c.name;
  }
}

// A lot shows the key of the goods record that carries its number, also in
// a goods file numbered out of order: the last such record, or "?".
TEST_F(InspectTest, ALotShowsTheGoodsRecordThatCarriesItsNumber) {
  const std::string goods = Import("goods.txt", "goods", {"--separator", "tab"});
  const std::string G = goods + "G", L = goods + "L";
  const std::vector<std::size_t> records = RecordOffsets(G);
  ASSERT_EQ(records.size(), 9u);
  // Records 3 and 4 (keys 1003, 2001) swap their numbers; record 7 (3001)
  // takes 9, and record 8 (3002) takes 1 after record 1 (1001).
  Bytes bytes = ReadBytes(G);
  for (const auto& [record, number] :
       {std::pair<std::size_t, std::uint32_t>{2, 4}, {3, 3}, {6, 9}, {7, 1}})
    bytes = Put32(bytes, records[record] + 4, number);
  dir.Write("goods.txtG", bytes);

  ToolRun run = RunTool(dir, {"inspect", L});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> shown;
  const std::regex pair("record_number=([0-9]+)  goods_key=(\"[^\"]*\")");
  for (std::sregex_iterator it(run.out.begin(), run.out.end(), pair), end; it != end; ++it)
    shown.push_back((*it)[1].str() + " " + (*it)[2].str());
  EXPECT_EQ(shown, (std::vector<std::string>{"1 \"3002\"", "1 \"3002\"", "3 \"2001\"", "4 \"1003\"",
                                             "7 \"?\"", "7 \"?\""}));
  run = RunTool(dir, {"inspect", "--json", L});
  EXPECT_THAT(run.out, HasSubstr("\"record_number\":7,\"goods_key\":\"?\",\"goods_key_hex\":null"));
  EXPECT_THAT(
      run.out,
      HasSubstr("\"record_number\":3,\"goods_key\":\"2001\",\"goods_key_hex\":\"32303031\""));
  // The goods file itself names the first record out of its place.
  run = RunTool(dir, {"inspect", G});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_THAT(run.err, HasSubstr("the goods record at offset " + std::to_string(records[2]) +
                                 " carries number 4 where 3 is due"));
}

}  // namespace
}  // namespace retaillink::testing
