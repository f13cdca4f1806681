// Goods lists as spreadsheets save them, imported as a user imports them:
// each gives the device what its owner meant (the device files of the same
// list written in the device's own form), or is refused with the line, the
// column and the flag that changes it, leaving no device file and sending
// nothing. The lists of tests/data/lists were saved by a spreadsheet
// program (comma and semicolon CSV with decimal commas, "Unicode text"),
// or made from those as other programs write them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>

#include "tool/tool_runner.hpp"

namespace retaillink::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Imports goods lists through the tool and compares the device files built from them, byte for
// byte, with those of a reference list. Fixture copies a list into the temporary directory, Import
// runs the tool on it, and Meant builds the reference files without sending. Device files appear
// beside the list under its name plus a letter, while what the device received lies in the
// received directory. Tests that import several lists remove that directory after a sent import,
// since both the file number 0001 and NothingReceived depend on a fresh one.
class SpreadsheetListTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string device = "virtual:" + dir.path().string();

  // Overwriting is needed because one test asks for the same list again: meant.txt serves six of
  // its cases.
  std::string Fixture(const std::string& name) {
    const std::string path = dir.File(name);
    std::filesystem::copy_file(std::string(RETAILLINK_TEST_DATA) + "/lists/" + name, path,
                               std::filesystem::copy_options::overwrite_existing);
    return path;
  }
  ToolRun Import(const std::string& file, std::vector<std::string> options) {
    std::vector<std::string> args{"--device", device, "import", "goods", file};
    args.insert(args.end(), options.begin(), options.end());
    return RunToolArgs(dir, args);
  }
  // The device files of a list in the device's own form (tabs, CR LF, code
  // page 936), built only.
  std::string Meant(const std::string& name) {
    const std::string path = Fixture(name);
    // The separator is given outright, so the reference does not depend on the detection that the
    // other lists are testing.
    const ToolRun run = Import(path, {"--header", "--separator", "tab", "--build-only"});
    // EXPECT and not ASSERT: the fatal form returns without a value, which does not compile in a
    // function that returns a string.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return path;
  }
  // Looks for the directory itself, so it holds only if no earlier import in the test has left one
  // behind.
  bool NothingReceived() const { return !std::filesystem::exists(dir.File("received")); }
};

TEST_F(SpreadsheetListTest, EachListGivesTheDeviceWhatItsOwnerMeant) {
  struct Case {
    std::string file;
    std::vector<std::string> options;
    std::string meant;
    std::string said;  // on standard error, "" for nothing in particular
  } cases[] = {
      {"calc-comma.csv", {"--header"}, "meant.txt", "quoted fields: found in line 2"},
      {"calc-semicolon-decimal-comma.csv",
       {"--header", "--decimal-comma"},
       "meant.txt",
       "separator: semicolon"},
      {"decimal-comma-thousands.csv", {"--header", "--decimal-comma"}, "meant.txt", ""},
      {"calc-unicode-text.txt", {"--header"}, "meant.txt", "encoding: UTF-16 LE"},
      {"unicode-text-big-endian.txt", {"--header"}, "meant.txt", "encoding: UTF-16 BE"},
      {"utf8-bom-crlf-no-last-line-end.csv", {"--header"}, "meant.txt", "encoding: UTF-8"},
      {"tab-list-commas-in-names.txt", {"--header"}, "meant-pear-williams.txt", "separator: tab"},
  };
  for (const Case& c : cases) {
    const std::string meant = Meant(c.meant);
    const std::string list = Fixture(c.file);
    const ToolRun run = Import(list, c.options);
    ASSERT_EQ(run.exitCode, 0) << c.file << "\n" << run.err;
    EXPECT_THAT(run.out, HasSubstr("4 lines read from " + list)) << c.file;
    EXPECT_THAT(run.err, HasSubstr(c.said)) << c.file;
    // The letters are added to the list's full name, extension included: calc-comma.csvG is
    // compared with meant.txtG.
    for (const char* letter : {"G", "I", "L"})
      EXPECT_EQ(ReadBytes(list + letter), ReadBytes(meant + letter)) << c.file << " " << letter;
    // What was sent is what was built.
    EXPECT_EQ(ReadBytes(dir.File("received/0001-c01.bin")), ReadBytes(list + "G")) << c.file;
    // Without this the next list would not arrive as file 0001, and the comparison above would
    // read the wrong one.
    std::filesystem::remove_all(dir.File("received"));
  }
}

TEST_F(SpreadsheetListTest, WhatWouldNotReachTheDeviceAsMeantIsRefused) {
  const std::string head = "key,group,name,origin,unit,price\r\n";
  // 60 bytes, six more than the 54 that the name column holds.
  const std::string longName(60, 'n');
  // Exactly the 31 bytes a key may have. With A or B added it is 32 long, so --cut takes off the
  // only byte in which the two keys differ, and the import must refuse them instead of merging two
  // goods.
  const std::string key(31, 'k');
  struct Case {
    std::string name, content;
    std::vector<std::string> options;
    std::string error;  // after "FILE, "
    std::string hint;
    // Empty where no flag helps and the list itself has to be changed; the second import is then
    // left out.
    std::vector<std::string> fix;  // the options that import it
  } cases[] = {
      {"decimal comma",
       "",
       {"--header"},
       "line 2, column 6: amount6 '2,8' has a decimal comma: the device would read 0.02",
       "hint: give --decimal-comma",
       {"--header", "--decimal-comma"}},
      {"thousands commas",
       head + "1,G,n,,,\"1,234.50\"\r\n",
       {"--header"},
       "line 2, column 6: amount6 '1,234.50' has commas between its thousands",
       "hint: give --thousands ,",
       {"--header", "--thousands", ","}},
      {"three decimals",
       head + "1,G,n,,,12.345\r\n",
       {"--header"},
       "line 2, column 6: amount6 '12.345' has more than two decimals",
       "hint: give --decimals round to round it to 12.35",
       {"--header", "--decimals", "round"}},
      {"no amount",
       head + "1,G,n,,,EUR 3\r\n",
       {"--header"},
       "line 2, column 6: amount6 'EUR 3' is no amount",
       "hint: write the amount in digits",
       {}},
      {"a name too long",
       head + "1,G," + longName + ",,,1\r\n",
       {"--header"},
       "line 2, column 3: text3 is 60 bytes long in code page 936, more than the 54",
       "hint: give --cut",
       {"--header", "--cut"}},
      {"keys that become one",
       head + key + "A,G,n,,,1\r\n" + key + "B,G,n,,,1\r\n",
       {"--header", "--cut"},
       "line 3, column 1: key becomes '" + key + "'",
       "hint: make the keys differ within their first 31 bytes",
       {}},
      {"a blank line",
       head + "1,G,n,,,1\r\n,,,,,\r\n2,G,n,,,1\r\n",
       {"--header"},
       "line 3: the line is blank",
       "hint: give --skip-blank",
       {"--header", "--skip-blank"}},
      {"a short line",
       head + "1,G,n\r\n",
       {"--header"},
       "line 2: the line has 3 columns, but a goods line needs at least 6",
       "hint: fill in the missing columns",
       {}},
      {"a header only",
       head,
       {"--header"},
       "yields no record",
       "hint: give --allow-empty",
       {"--header", "--allow-empty"}},
      {"a byte order mark only",
       "\xef\xbb\xbf",
       {},
       "yields no record",
       "hint: give --allow-empty",
       {"--allow-empty"}},
  };
  // A new file name for each written list, so device files left by one case cannot be taken for
  // those of the next.
  int n = 0;
  for (const Case& c : cases) {
    // An empty content stands for the saved spreadsheet list, not for an empty file.
    const std::string list = c.content.empty()
                                 ? Fixture("calc-semicolon-decimal-comma.csv")
                                 : dir.Write("list" + std::to_string(++n) + ".csv", c.content);
    ToolRun run = Import(list, c.options);
    EXPECT_EQ(run.exitCode, 4) << c.name << "\n" << run.err;
    const auto lines = Lines(run.err);
    ASSERT_GE(lines.size(), 2u) << c.name << "\n" << run.err;
    // A finding of the file as a whole follows its name; others their place.
    const std::string where = c.error.starts_with("yields") ? " " : ", ";
    EXPECT_THAT(lines[0], StartsWith("retaillink: import: " + list + where + c.error)) << c.name;
    EXPECT_THAT(lines[1], StartsWith(c.hint)) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    // A refusal must come before any output: not one of the three files may exist, even if the bad
    // line is the last.
    for (const char* letter : {"G", "I", "L"})
      EXPECT_FALSE(std::filesystem::exists(list + letter)) << c.name << " " << letter;
    EXPECT_TRUE(NothingReceived()) << c.name;
    if (c.fix.empty()) continue;
    // The same file goes in again with the hinted flag added, which proves that following the hint
    // is enough.
    run = Import(list, c.fix);
    EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.err;
    // The repaired list was sent, so its traces must go before the next case checks that nothing
    // was received.
    std::filesystem::remove_all(dir.File("received"));
  }
}

TEST_F(SpreadsheetListTest, TheFlagsGiveWhatTheyPromise) {
  const std::string head = "key,group,name,origin,unit,price\r\n";
  // Rounded and cut decimals, a name cut before the character it would
  // split, a blank line left out and counted.
  const std::string name = std::string(53, 'n') + "\xe8\x8b\xb9";  // 53 bytes and 苹
  const std::string list =
      dir.Write("l.csv", head + "1,G,n,,,12.345\r\n2,G," + name + ",,,1.005\r\n,,,,,\r\n");
  ToolRun run = Import(
      list, {"--header", "--decimals", "round", "--cut", "--skip-blank", "--encoding", "utf-8"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The blank line is not among the lines read: two goods lines are counted, and the one left out
  // is reported on its own.
  EXPECT_THAT(run.out, HasSubstr("2 lines read from " + list +
                                 " (read with --encoding utf-8, --decimals round, --cut, "
                                 "--skip-blank); 1 blank line left out"));
  EXPECT_THAT(run.err, HasSubstr("warning: " + list +
                                 ", line 3, column 3: text3 is cut from 55 bytes to 53"));
  // Reads back the built file, so the values checked are those the device gets and not those the
  // import reports.
  run = RunTool(dir, {"inspect", list + "G"});
  EXPECT_THAT(run.out, HasSubstr("amount6=12.35"));
  // The closing quote right after the 53 letters shows that no half character was left behind.
  EXPECT_THAT(run.out, HasSubstr("text3=\"" + std::string(53, 'n') + "\"  text4"));
  // 1.005 lies exactly between 1.00 and 1.01 and must go up. A binary double holds it slightly
  // below that, so rounding through one would give 1.00.
  EXPECT_THAT(run.out, HasSubstr("amount6=1.01"));
}

TEST_F(SpreadsheetListTest, CheckListsEveryFindingAndJsonSaysItAll) {
  std::string content = "key,group,name,origin,unit,price\r\n";
  for (int i = 1; i <= 25; ++i) content += std::to_string(i) + ",G,n,,,1,5\r\n";
  content += "26,G," + std::string(60, 'n') + ",,,1\r\n";
  const std::string list = dir.Write("many.csv", content);
  // "1,5" splits into two columns: the amount is 1, the seventh column 5.
  // What --check finds is a name too long; the rest imports.
  ToolRun run = Import(list, {"--header", "--check"});
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_THAT(run.out, HasSubstr("refused: " + list + ", line 27, column 3: text3 is 60 bytes"));
  EXPECT_THAT(run.out, HasSubstr("check: 26 lines of " + list + " would be read: 1 refusal"));
  // With --check the list is read and judged to its end, but neither sent nor built.
  EXPECT_TRUE(NothingReceived());
  EXPECT_FALSE(std::filesystem::exists(list + "G"));

  // Twenty of a kind, then a count.
  std::string semicolons = "key;group;name;origin;unit;price\r\n";
  // With semicolons as separators, 1,5 stays in one column and is seen as a decimal comma, unlike
  // in the list above.
  for (int i = 1; i <= 25; ++i) semicolons += std::to_string(i) + ";G;n;;;1,5\r\n";
  const std::string many = dir.Write("semicolons.csv", semicolons);
  run = Import(many, {"--header", "--check"});
  EXPECT_EQ(run.exitCode, 4);
  // Twenty findings of two lines each, then two closing lines, make 42; the other five findings
  // appear only in the count.
  EXPECT_EQ(Lines(run.out).size(), 20u * 2 + 2);  // each with its hint, the count, the summary
  EXPECT_THAT(run.out, HasSubstr("... and 5 more like it (decimal-comma)"));

  run = Import(many, {"--header", "--decimal-comma", "--json", "--build-only"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string json = run.out;
  EXPECT_THAT(json,
              StartsWith("{\"file\":\"" + many +
                         "\",\"kind\":\"goods\",\"check\":false,"
                         "\"refused\":false,\"lines_read\":25,\"records\":25,\"skipped\":0,"));
  EXPECT_THAT(json, HasSubstr("\"separator\":\"semicolon\""));
  EXPECT_THAT(json, HasSubstr("{\"name\":\"" + many + "G\",\"bytes\":"));
  EXPECT_THAT(json, HasSubstr("\"state\":\"not sent\""));
  EXPECT_THAT(json, HasSubstr("\"sent\":false}"));
  // The whole result is one object on one line, so a reader can take it line by line.
  EXPECT_EQ(Lines(json).size(), 1u);

  // The flag for the decimal comma is missing this time: the refusal still gives its JSON on
  // standard output, together with exit code 4.
  run = Import(many, {"--header", "--json"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_THAT(run.out, HasSubstr("\"refused\":true"));
  EXPECT_THAT(run.out, HasSubstr("{\"kind\":\"decimal-comma\",\"severity\":\"refusal\",\"line\":2,"
                                 "\"column\":6,"));
  // Names the harm in numbers: an amount meant as 1.50 would reach the device as 0.01.
  EXPECT_THAT(run.out, HasSubstr("\"device_gets\":\"0.01\""));
}

TEST_F(SpreadsheetListTest, WhatIsNoRegularFileIsRefusedAtOnce) {
  const std::string fifo = dir.File("list.fifo");
  // Opening a FIFO to read blocks until a writer opens it, so a tool that opened first and looked
  // at the kind later would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // No writer: the import must not wait for one.
  ToolRun run = Import(fifo, {"--header"});
  EXPECT_EQ(run.exitCode, 4);
  // at() throws if there was no message at all, which fails the test instead of reading past an
  // empty list.
  EXPECT_EQ(Lines(run.err).at(0),
            "retaillink: import: " + fifo + " is a FIFO (named pipe), not a regular file");
  run = Import(dir.path().string(), {});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_THAT(run.err, HasSubstr("is a directory, not a regular file"));
  // This device never reaches an end of file, so reading it in full would not finish.
  run = Import("/dev/zero", {});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_THAT(run.err, HasSubstr("is a character device, not a regular file"));
  EXPECT_TRUE(NothingReceived());
}

TEST_F(SpreadsheetListTest, AnswerReadsItsAmountsByTheSameRules) {
  // Amounts end up in hundredths: 12,80 is 1280, 00000500, and 1.234,5 is 123450, 0001e23a, the
  // dot counting as a thousands mark under --decimal-comma. 1.999 gives 200, c8, when rounded and
  // 199, c7, when cut. The 0909 at the end of a lot block is two separators around empty texts.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // the block, or the first line of the refusal
  } cases[] = {
      {{"goods", "--value1", "12,80"},
       4,
       "retaillink: answer goods: --value1 '12,80' has a decimal comma: the device would read "
       "12.00"},
      {{"goods", "--value1", "12,80", "--decimal-comma"}, 0, "0000000005000000000000000000"},
      {{"lot", "--value1", "1.234,5", "--decimal-comma"}, 0, "000001e23a0909"},
      {{"lot", "--value1", "1,234.50", "--thousands", ","}, 0, "000001e23a0909"},
      {{"lot", "--value1", "1.999"},
       4,
       "retaillink: answer lot: --value1 '1.999' has more than two"},
      {{"lot", "--value1", "1.999", "--decimals", "round"}, 0, "00000000c80909"},
      {{"lot", "--value1", "1.999", "--decimals", "cut"}, 0, "00000000c70909"},
      {{"lot", "--value1", "abc"}, 4, "retaillink: answer lot: --value1 'abc' is no amount"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"answer"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunToolArgs(dir, args);
    // Index 2 is the amount, after the kind of answer and --value1, so each row needs at least
    // three arguments.
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args[2] << run.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(run.out, c.out + "\n") << c.args[2];
    } else {
      EXPECT_THAT(Lines(run.err).at(0), StartsWith(c.out));
      EXPECT_EQ(run.out, "");
    }
  }
}

// The bytes of a hex fixture: pairs of hex digits, lines from # on left out.
std::vector<std::uint8_t> HexBytes(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::string digits;
  bool comment = false;
  for (const char c : text) {
    // The line end is looked at first, so a comment reaches no further than its own line.
    if (c == '\n') comment = false;
    if (c == '#') comment = true;
    // Whatever is no hex digit is skipped. The cast is needed because isxdigit is undefined for a
    // negative char, which a byte from 0x80 up can be.
    if (comment || !std::isxdigit(static_cast<unsigned char>(c))) continue;
    digits += c;
    // Digits pair up across spaces and line ends, so F at one line's end and D on the next give
    // 0xFD. A single digit left over at the end of the text is dropped.
    if (digits.size() == 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return bytes;
}

// The library's own form (CR LF, one separator byte, no quotes, amounts with
// a dot) reaches the device byte for byte as the library builds it from
// the documented examples.
TEST_F(SpreadsheetListTest, TheLibrarysOwnFormImportsByteForByte) {
  const std::string data = RETAILLINK_TEST_DATA;
  std::filesystem::copy_file(data + "/base_data.txt", dir.File("base.txt"));
  // The base and bill lists build one file each, with the letter D or B, and are given their code
  // and separator outright.
  ToolRun run = RunTool(dir, {"--device", device, "import", "base", dir.File("base.txt"), "--code",
                              "7", "--separator", ","});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir.File("base.txtD")), ReadBytes(data + "/base_data_expected.bin"));
  std::filesystem::copy_file(data + "/bill_data.txt", dir.File("bill.txt"));
  run = RunTool(dir, {"--device", device, "import", "bill", dir.File("bill.txt"), "--code", "9",
                      "--tag", "1", "--separator", ","});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir.File("bill.txtB")), ReadBytes(data + "/bill_data_expected.bin"));
  std::filesystem::copy_file(data + "/goods_example.txt", dir.File("goods.txt"));
  // Only --header is given here, so the tool has to find the separator itself.
  run = Import(dir.File("goods.txt"), {"--header"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* letter : {"G", "I", "L"})
    EXPECT_EQ(ReadBytes(dir.File(std::string("goods.txt") + letter)),
              HexBytes(ReadText(data + "/goods_example." + letter + ".hex")))
        << letter;
  std::filesystem::copy_file(data + "/k8_example.txt", dir.File("k8.txt"));
  run = RunTool(dir, {"--device", device, "import", "goods-k8", dir.File("k8.txt"), "--header"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // A k8 list is compared in two files, G and I; there is no L as for the goods list above.
  for (const char* letter : {"G", "I"})
    EXPECT_EQ(ReadBytes(dir.File(std::string("k8.txt") + letter)),
              HexBytes(ReadText(data + "/k8_example." + letter + ".hex")))
        << letter;
}

}  // namespace
}  // namespace retaillink::testing
