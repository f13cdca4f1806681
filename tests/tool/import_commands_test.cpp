// import and inspect, run as processes on the example host files: what the
// import wrote is read back by inspect and checked against the text file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "tool/tool_runner.hpp"

namespace retaillink::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Row = std::vector<std::string>;

// The example's lines after the header, split at the separator.
std::vector<Row> Rows(const std::string& text, char separator) {
  std::vector<Row> rows;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    // getline stops at the line feed only, so the carriage return of a CRLF file would otherwise
    // stay in the last cell.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Row row;
    std::string cell;
    std::istringstream cells(line);
    while (std::getline(cells, cell, separator)) row.push_back(cell);
    // getline gives no cell after a final separator: "A,B," yields A and B, and the empty third is
    // added here. This keeps the column numbers valid for lines whose last cell is empty.
    if (!line.empty() && line.back() == separator) row.push_back("");
    // An empty line gives a row without cells, so the tests that index columns rely on example
    // files without blank lines.
    rows.push_back(row);
  }
  return rows;
}

// An amount as inspect shows it: two decimals.
std::string Amount(const std::string& text) {
  // An empty cell counts as zero.
  if (text.empty()) return "0.00";
  const auto dot = text.find('.');
  if (dot == std::string::npos) return text + ".00";
  // Pads or cuts, without rounding: "1.5" becomes 1.50, ".5" becomes 0.50 and "1.999" becomes
  // 1.99.
  return (text.substr(0, dot).empty() ? "0" : text.substr(0, dot)) + "." +
         (text.substr(dot + 1) + "00").substr(0, 2);
}

class ToolImportTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string device = "virtual:" + dir.path().string();

  // Works on a copy because the import writes its device files next to the text file. copy_file
  // throws when the target exists, so a test can take each example only once.
  std::string Example(const std::string& name) {
    const std::string path = dir.File(name);
    std::filesystem::copy_file(std::string(RETAILLINK_EXAMPLES) + "/" + name, path);
    return path;
  }
};

TEST_F(ToolImportTest, GoodsImportSummaryAndRoundTrip) {
  const std::string text = Example("goods.txt");
  const ToolRun run =
      RunTool(dir, {"--device", device, "import", "goods", text, "--header", "--separator", "tab"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("11 lines read"));
  for (const char* letter : {"G", "I", "L"}) {
    EXPECT_THAT(run.out, HasSubstr("goods.txt" + std::string(letter)));
    EXPECT_EQ(ReadBytes(text + letter), ReadBytes(dir.File(std::string("received/000") +
                                                           (letter[0] == 'G'   ? "1-c01"
                                                            : letter[0] == 'I' ? "2-c04"
                                                                               : "3-c05") +
                                                           ".bin")))
        << letter;
  }
  EXPECT_EQ(run.err, "");

  const ToolRun goods = RunTool(dir, {"inspect", "--json", text + "G"});
  ASSERT_EQ(goods.exitCode, 0) << goods.err;
  const auto records = Lines(goods.out);
  const auto rows = Rows(ReadText(text), '\t');
  // Every line that is not a repeat of the one before made a goods record.
  std::size_t r = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0 && rows[i][0] == rows[i - 1][0] && rows[i][1] == rows[i - 1][1]) continue;
    ASSERT_LT(r, records.size());
    EXPECT_THAT(records[r], HasSubstr("\"key\":\"" + rows[i][0] + "\""));
    EXPECT_THAT(records[r], HasSubstr("\"text3\":\"" + rows[i][2] + "\""));
    EXPECT_THAT(records[r], HasSubstr("\"amount6\":" + Amount(rows[i][5])));
    EXPECT_THAT(records[r], HasSubstr("\"record_number\":" + std::to_string(r + 1)));
    ++r;
  }
  EXPECT_EQ(r, records.size());

  // The index resolves to the goods records' keys; every lot is found.
  const ToolRun index = RunTool(dir, {"inspect", text + "I"});
  ASSERT_EQ(index.exitCode, 0) << index.err;
  EXPECT_THAT(index.out,
              HasSubstr("key=\"1001\"  count=2  offsets=0,502  goods_keys=\"1001\",\"1001\""));
  const ToolRun lots = RunTool(dir, {"inspect", text + "L"});
  ASSERT_EQ(lots.exitCode, 0) << lots.err;
  for (const Row& row : rows) {
    if (row[8].empty()) continue;
    EXPECT_THAT(lots.out, HasSubstr("goods_key=\"" + row[0] + "\"  group_offset="));
    EXPECT_THAT(lots.out, HasSubstr("lot_code=\"" + row[8] + "\"  lot_text1=\"" + row[9] + "\""));
  }
}

TEST_F(ToolImportTest, K8BaseAndBillRoundTrip) {
  const std::string k8 = Example("goods-k8.txt");
  ToolRun run = RunTool(
      dir, {"--device", device, "import", "goods-k8", k8, "--header", "--separator", "tab"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ToolRun view = RunTool(dir, {"inspect", k8 + "G"});
  ASSERT_EQ(view.exitCode, 0) << view.err;
  EXPECT_THAT(view.out, HasSubstr("goods-k8 file"));
  for (const Row& row : Rows(ReadText(k8), '\t')) {
    EXPECT_THAT(view.out, HasSubstr("key=\"" + row[0] + "\""));
    EXPECT_THAT(view.out, HasSubstr("text3=\"" + row[2] + "\""));
  }
  // The repeated milk line made no record.
  EXPECT_THAT(view.out, Not(HasSubstr("amount6=1.19")));

  const std::string base = Example("base.txt");
  run = RunTool(dir, {"--device", device, "import", "base", base, "--header", "--code", "7"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  view = RunTool(dir, {"inspect", base + "D"});
  ASSERT_EQ(view.exitCode, 0) << view.err;
  for (const Row& row : Rows(ReadText(base), ','))
    EXPECT_THAT(view.out, HasSubstr("text1=\"" + row[0] + "\"  text2=\"" + row[1] + "\"  text3=\"" +
                                    row[2] + "\""));

  const std::string bill = Example("bill.txt");
  run = RunTool(
      dir, {"--device", device, "import", "bill", bill, "--header", "--code", "9", "--tag", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  view = RunTool(dir, {"inspect", bill + "B"});
  ASSERT_EQ(view.exitCode, 0) << view.err;
  for (const Row& row : Rows(ReadText(bill), ',')) {
    EXPECT_THAT(view.out, HasSubstr("key=\"" + row[0] + "\""));
    EXPECT_THAT(view.out, HasSubstr("text2=\"" + row[1] + "\"  text3=\"" + row[2] +
                                    "\"  value4=" + Amount(row[3]) + "  value5=" + Amount(row[4])));
  }
}

TEST_F(ToolImportTest, BuildOnlyDownloadsNothing) {
  const std::string text = Example("goods.txt");
  const ToolRun run = RunTool(dir, {"--device", device, "import", "goods", text, "--header",
                                    "--separator", "tab", "--build-only"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("nothing downloaded"));
  EXPECT_THAT(run.out, HasSubstr("11 lines read from " + text +
                                 "; the device files are built (nothing downloaded)"));
  EXPECT_THAT(run.out, HasSubstr("goods.txtG  575 bytes  code 1  not sent"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("received")));
  // Only the pump points of the reading and of the lot and index walks.
  for (const std::string& line : Lines(ReadText(dir.File("trace")))) EXPECT_EQ(line, "pump");
}

TEST_F(ToolImportTest, ReadsTheBytesAfterTheLastLineEndAsALine) {
  // A last line without a line end is what its owner meant as a line.
  const std::string text = dir.Write("t.txt", "A,BB,CCC\r\nD,E,F\r\ntail");
  const ToolRun run = RunTool(dir, {"--device", device, "import", "base", text, "--code", "7"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("3 lines read"));
  EXPECT_THAT(RunTool(dir, {"inspect", text + "D"}).out, HasSubstr("text1=\"tail\""));
  EXPECT_THAT(run.err, Not(HasSubstr("warning")));
  EXPECT_EQ(RunTool(dir, {"--device", device, "import", "base", dir.Write("u.txt", "A\r\n"),
                          "--code", "7"})
                .err,
            "");
}

TEST_F(ToolImportTest, FailuresAreExplained) {
  const std::string text = Example("base.txt");
  dir.Write("attached", "0");
  ToolRun run = RunTool(dir, {"--device", device, "import", "base", text, "--code", "7"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_THAT(run.err, HasSubstr("the device cannot be opened"));
  run = RunTool(dir, {"--device", device, "import", "goods", text, "--code", "1"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_THAT(run.err, HasSubstr("takes 3 command code(s)"));
  std::filesystem::create_directory(dir.File("base.txtD.dir"));
  std::filesystem::remove(dir.File("base.txtD"));
  std::filesystem::create_directory(dir.File("base.txtD"));
  dir.Write("attached", "1");
  run = RunTool(dir, {"--device", device, "import", "base", text, "--code", "7"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_THAT(run.err, HasSubstr("cannot be deleted"));
  // The file and the system's reason.
  EXPECT_THAT(
      run.err,
      HasSubstr(text + "D cannot be deleted: " + std::generic_category().message(EISDIR) + "\n"));
}

}  // namespace
}  // namespace retaillink::testing
