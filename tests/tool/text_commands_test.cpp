// The tool's help with host text files and device texts, run as processes:
// files the device's import would read no line of are refused, --newline
// reads LF, CR LF and CR files, the separator is found, UTF-8 files and
// arguments are converted to code page 936 and device texts are shown
// decoded; no failure exits 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tool/tool_runner.hpp"

namespace retaillink::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Sets the locale's environment for the tool runs of a test.
class Locale {
 public:
  // The tool runs are child processes and inherit this environment, so the locale holds for every
  // run started while the object lives. LC_ALL overrides LANG and the other LC_ variables. The
  // destructor unsets the variable instead of restoring an earlier value, so after the first
  // Locale ends, LC_ALL is unset for the rest of the test process.
  explicit Locale(const char* name) { ::setenv("LC_ALL", name, 1); }
  ~Locale() { ::unsetenv("LC_ALL"); }
};

// Googletest builds a new fixture for each test, so each starts with its own TempDir object, which
// serves both as the virtual device's folder and as the place of the text files.
class ToolTextTest : public ::testing::Test {
 protected:
  // Must stay declared before device, whose initializer calls dir.path(): members are initialized
  // in the order of their declaration.
  TempDir dir;
  std::string device = "virtual:" + dir.path().string();

  // Takes the arguments by value because it puts the device and the command in front of them. What
  // a test passes therefore follows the word import: {"-q", "base", ...} runs as --device D import
  // -q base ....
  ToolRun Import(std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", device, "import"});
    return RunToolArgs(dir, args);
  }
  // Nothing reached the device: no file was received.
  bool NothingReceived() const { return !std::filesystem::exists(dir.File("received")); }
};

TEST_F(ToolTextTest, AFileTheImportReadsNoLineOfIsRefused) {
  // A carriage return that the given line ends do not take would end a
  // line of the device's import: the file is refused.
  struct Case {
    std::string file, content;
    std::vector<std::string> options;
    std::string error, hint;
  } cases[] = {
      {"cr.txt",
       "a,b\nc\rd\n",
       {"--newline", "lf"},
       "cr.txt, line 2, column 2: a carriage return inside a line",
       "hint: nothing is imported"},
      {"lone.txt",
       "a\r\nb\rc\r\n",
       {"--newline", "crlf"},
       "lone.txt, line 2, column 2: a carriage return without a line feed",
       "hint: nothing is imported"},
  };
  for (const Case& c : cases) {
    const std::string text = dir.Write(c.file, c.content);
    std::vector<std::string> args{"base", text, "--code", "7"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = Import(args);
    EXPECT_EQ(run.exitCode, 4) << c.file << run.err;
    const auto lines = Lines(run.err);
    // A fatal check, since lines[0] and lines[1] are indexed below: the refusal is exactly one
    // error line and one hint line.
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_THAT(lines[0], AllOf(StartsWith("retaillink: import: "), HasSubstr(c.error))) << c.file;
    EXPECT_THAT(lines[1], StartsWith(c.hint)) << c.file;
    EXPECT_EQ(run.out, "") << c.file;
    // The import builds its device file beside the text file, under the text file's name with a
    // letter appended: D for base data, so cr.txt gives cr.txtD. A refusal must leave no such file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(text + "D")) << c.file;
    EXPECT_TRUE(NothingReceived()) << c.file;
  }
}

// Files that the device's import would read no line of, or not every line
// of, as spreadsheets and editors save them: LF line ends, a last line
// without a line end. They are read as their owner meant, the LF ends
// named on standard error.
TEST_F(ToolTextTest, LinesThatTheDevicesImportWouldMissAreRead) {
  struct Case {
    // asTheDeviceReadsIt holds the same lines with CR LF after each one. It is imported as the
    // reference, so the expected device file comes from the tool itself and no bytes are spelled
    // out here.
    std::string file, content;
    std::vector<std::string> options;
    std::string asTheDeviceReadsIt;
    // Data lines only: head.txt has two lines in the file, but --header takes the first, which
    // leaves 1.
    int lines;
    std::string note;  // "" for none
  } cases[] = {
      {"lf.txt",
       "a,b\nc,d\n",
       {},
       "a,b\r\nc,d\r\n",
       2,
       "line ends: LF, found in the first 2 lines"},
      {"one.txt", "a,b,c", {}, "a,b,c\r\n", 1, ""},
      {"head.txt", "key,name\r\n1,x", {"--header"}, "key,name\r\n1,x\r\n", 1, ""},
      {"tail.txt", "A,BB,CCC\r\nD,E,F\r\ntail", {}, "A,BB,CCC\r\nD,E,F\r\ntail\r\n", 3, ""},
  };
  for (const Case& c : cases) {
    const std::string text = dir.Write(c.file, c.content);
    const std::string reference = dir.Write("ref-" + c.file, c.asTheDeviceReadsIt);
    // The separator is given so that no note about a found separator joins standard error, which
    // is compared as a whole below.
    std::vector<std::string> args{"base", text, "--code", "7", "--separator", ","};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The reference is only built, not sent, so the run under test is the one whose file arrives
    // as received/0001-c07.bin.
    std::vector<std::string> referenceArgs{"base",        reference, "--code",      "7",
                                           "--separator", ",",       "--build-only"};
    referenceArgs.insert(referenceArgs.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Import(referenceArgs).exitCode, 0) << c.file;
    const ToolRun run = Import(args);
    ASSERT_EQ(run.exitCode, 0) << c.file << run.err;
    EXPECT_THAT(run.out, HasSubstr(std::to_string(c.lines) + " lines read from " + text + "\n"));
    // The two text files have different names and line ends, yet the device files must be equal
    // byte for byte; the next check then shows that what was built is also what was sent.
    EXPECT_EQ(ReadBytes(text + "D"), ReadBytes(reference + "D")) << c.file;
    EXPECT_EQ(ReadBytes(dir.File("received/0001-c07.bin")), ReadBytes(text + "D")) << c.file;
    if (c.note.empty())
      EXPECT_EQ(run.err, "") << c.file;
    else
      EXPECT_EQ(run.err,
                "retaillink: import: " + c.note + " of " + text + " (--newline sets another)\n");
    // Received files carry a running number. Without this the next case would not find its file
    // under 0001.
    std::filesystem::remove_all(dir.File("received"));
  }
}

TEST_F(ToolTextTest, NewlineReadsTheLinesAsTheyAreWritten) {
  struct Case {
    // The modes differ in what ends a line. lf takes LF and drops a CR right before it; auto takes
    // CR LF, LF and CR mixed in one file, which makes 4 lines of the third case; crlf keeps a lone
    // LF as data, so C, LF, D,E is one line and the fourth case has 3. In each mode a last line
    // without a line end still counts.
    std::string mode, content, asTheDeviceReadsIt;
    int lines;
  } cases[] = {
      {"lf", "A,BB,CCC\nD,E,F\nG,H,I", "A,BB,CCC\r\nD,E,F\r\nG,H,I\r\n", 3},
      {"lf", "A,B\r\nC,D\n", "A,B\r\nC,D\r\n", 2},
      {"auto", "A,B\r\nC,D\nE,F\rG", "A,B\r\nC,D\r\nE,F\r\nG\r\n", 4},
      {"crlf", "A,B\r\nC\nD,E\r\nF", "A,B\r\nC\nD,E\r\nF\r\n", 3},
      {"cr", "A,B\rC,D\rE", "A,B\r\nC,D\r\nE\r\n", 3},
  };
  // Numbers the files, so each case has its own text, reference and device files and cannot pass
  // on those of the case before.
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "in" + std::to_string(++n) + ".txt";
    const std::string text = dir.Write(name, c.content);
    const std::string reference =
        dir.Write("ref" + std::to_string(n) + ".txt", c.asTheDeviceReadsIt);
    ToolRun run = Import({"base", reference, "--code", "7", "--separator", ",", "--build-only"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Clears the folder before the run that sends, so that its file has number 0001 in every case.
    std::filesystem::remove_all(dir.File("received"));
    run = Import({"base", text, "--code", "7", "--separator", ",", "--newline", c.mode});
    ASSERT_EQ(run.exitCode, 0) << c.mode << run.err;
    EXPECT_THAT(run.out, HasSubstr(std::to_string(c.lines) + " lines read from " + text +
                                   " (read with --newline " + c.mode + ")"));
    // Holds for the crlf case too: its lone line feed is data there because the mode was named.
    // The same shape of file without --newline gets the warning tested in
    // WarnsWhereTheImportReadsLineFeedsAsData.
    EXPECT_EQ(run.err, "") << c.mode;
    // Named after the text file, as the device's import reads the reference.
    EXPECT_EQ(ReadBytes(text + "D"), ReadBytes(reference + "D")) << c.mode << " " << c.content;
    EXPECT_EQ(ReadBytes(dir.File("received/0001-c07.bin")), ReadBytes(text + "D")) << c.mode;
  }
}

TEST_F(ToolTextTest, WarnsWhereTheImportReadsLineFeedsAsData) {
  const std::string text = dir.Write("mixed.txt", "A,B\r\nC\nD,E\r\n");
  const ToolRun run = Import({"base", text, "--code", "7"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("2 lines read"));
  // Matched as a part of standard error, not the whole: no --separator is given here, so a note on
  // the separator may stand there as well.
  EXPECT_THAT(run.err,
              HasSubstr("retaillink: import: warning: line 2 of " + text +
                        " holds a line feed without a carriage return before it, which the "
                        "device's import reads as a data byte: if line feeds end its lines, "
                        "give --newline lf (or auto)\n"));
}

TEST_F(ToolTextTest, TheSeparatorIsFoundInTheFirstLines) {
  struct Case {
    // What counts is a separator that stands equally often on the lines. In the second case
    // semicolons come 2, 2, 2 times and commas 1, 1, 0; in the fourth commas come 1, 1 and
    // semicolons 1, 0, so the comma wins and b;c stays one text. With no candidate at all, as in
    // abc, the whole line becomes text 1 and no note is written.
    std::string content;
    std::string note;  // "" when nothing is said
    std::string record;
  } cases[] = {
      {"a\tb\tc\r\nd\te\tf\r\n", "separator: tab, found in the first 2 lines",
       "text1=\"a\"  text2=\"b\"  text3=\"c\""},
      // Decimal commas do not fool it: the semicolons stand evenly.
      {"a;b;1,5\r\nc;d;2,25\r\nx;y;3\r\n", "separator: semicolon, found in the first 3 lines",
       "text1=\"a\"  text2=\"b\"  text3=\"1,5\""},
      {"a|b|c\r\n", "separator: bar, found in the first line",
       "text1=\"a\"  text2=\"b\"  text3=\"c\""},
      {"a,b;c\r\nd,e\r\n", "separator: comma, found in the first 2 lines",
       "text1=\"a\"  text2=\"b;c\""},
      {"abc\r\n", "", "text1=\"abc\"  text2=\"\""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string text = dir.Write("s" + std::to_string(++n) + ".txt", c.content);
    ToolRun run = Import({"base", text, "--code", "7"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    if (c.note.empty()) {
      EXPECT_EQ(run.err, "") << c.content;
    } else {
      EXPECT_EQ(run.err,
                "retaillink: import: " + c.note + " of " + text + " (--separator sets another)\n");
      // -q leaves the note out.
      EXPECT_EQ(Import({"-q", "base", text, "--code", "7"}).err, "") << c.content;
    }
    // Reads back the built file, which shows that the separator named in the note is also the one
    // that split the columns.
    run = RunTool(dir, {"inspect", text + "D"});
    EXPECT_THAT(run.out, HasSubstr(c.record)) << c.content;
  }
}

TEST_F(ToolTextTest, AGivenSeparatorThatSeparatesNothingIsRefused) {
  const std::string text = dir.File("goods.txt");
  // The example is copied into the temporary folder because the import builds its files next to
  // the text file; run on the original, it would write into the examples folder.
  std::filesystem::copy_file(std::string(RETAILLINK_EXAMPLES) + "/goods.txt", text);
  // A separator can be given as a character or by name, and the message repeats it as given. The
  // hint names the tab because that is what all 12 lines hold.
  for (const std::string given : {",", "comma", ";"}) {
    const ToolRun run = Import({"goods", text, "--header", "--separator", given});
    EXPECT_EQ(run.exitCode, 2) << given;
    EXPECT_EQ(run.err, "retaillink: import: --separator " + given +
                           " separates no column in the first 12 "
                           "lines of " +
                           text +
                           ", which hold tabs on every line\nhint: give --separator tab, "
                           "or leave --separator out to have the separator found\n");
    EXPECT_FALSE(std::filesystem::exists(text + "G"));
  }
  // One check after the loop covers all three runs, since nothing removes the received folder in
  // between.
  EXPECT_TRUE(NothingReceived());
  // A separator that separates is used as given, even where another would too.
  const std::string both = dir.Write("both.txt", "a,b\tc\r\n");
  // Split at the tab, the line gives a,b and c; split at the comma it would give a and b, tab, c.
  // The inspect below tells the two apart.
  ASSERT_EQ(Import({"base", both, "--code", "7", "--separator", "tab"}).exitCode, 0);
  EXPECT_THAT(RunTool(dir, {"inspect", both + "D"}).out, HasSubstr("text1=\"a,b\"  text2=\"c\""));
}

TEST_F(ToolTextTest, TheExampleGoodsListNeedsNoSeparatorOption) {
  const std::string text = dir.File("goods.txt");
  std::filesystem::copy_file(std::string(RETAILLINK_EXAMPLES) + "/goods.txt", text);
  // A second copy under another name, because the built files are named after the text file: two
  // imports of one file would overwrite each other's output and leave nothing to compare.
  const std::string tab = dir.File("tab.txt");
  std::filesystem::copy_file(text, tab);
  ASSERT_EQ(Import({"goods", tab, "--header", "--separator", "tab", "--build-only"}).exitCode, 0);
  const ToolRun run = Import({"goods", text, "--header", "--build-only"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "retaillink: import: separator: tab, found in the first 12 lines of " + text +
                         " (--separator sets another)\n");
  // A goods import builds three files, one for each of these letters.
  for (const char* letter : {"G", "I", "L"})
    EXPECT_EQ(ReadBytes(text + letter), ReadBytes(tab + letter)) << letter;
}

// The words of the goods list in UTF-8 and in code page 936.
struct Word {
  // The same word in both encodings. These characters take three bytes each in UTF-8 and two in
  // code page 936, so the first word is 6 bytes long in one and 4 in the other.
  const char* utf8;
  const char* cp936;
};
constexpr Word kWords[] = {
    {"\xe8\x8b\xb9\xe6\x9e\x9c", "\xc6\xbb\xb9\xfb"},                      // 苹果
    {"\xe9\xa6\x99\xe8\x95\x89", "\xcf\xe3\xbd\xb6"},                      // 香蕉
    {"\xe7\x9f\xbf\xe6\xb3\x89\xe6\xb0\xb4", "\xbf\xf3\xc8\xaa\xcb\xae"},  // 矿泉水
};
constexpr Word kFruit{"\xe6\xb0\xb4\xe6\x9e\x9c", "\xcb\xae\xb9\xfb"};  // 水果
constexpr Word kStore{"\xe5\x86\xb7\xe5\xba\x93", "\xc0\xe4\xbf\xe2"};  // 冷库

// A goods list as a Linux user writes it (LF, tabs, UTF-8) and as the
// device's import reads it (CR LF, code page 936): long enough for many
// 4096-byte reads.
std::pair<std::string, std::string> ChineseGoodsList() {
  std::string linux =
      "key\tgroup\tname\torigin\tunit\tprice\tmember price\tcost\tlot\tlot text 1\tlot text "
      "2\tdeposit\n";
  // The header is plain ASCII and so the same in both encodings; only its line feed is replaced by
  // CR LF.
  std::string device = linux.substr(0, linux.size() - 1) + "\r\n";
  for (int i = 0; i < 600; ++i) {
    const Word& w = kWords[i % 3];
    const std::string key = std::to_string(3000 + i / 2);  // pairs of lines share a key
    // Every fourth line has a lot: L0, L4, L8 and so on. The other lines leave the lot code and,
    // in the lambda below, its text empty.
    const std::string lot = i % 4 == 0 ? "L" + std::to_string(i) : "";
    const auto line = [&](const char* name, const char* group, const char* store, const char* end) {
      return key + "\t" + group + "\t" + name + " " + std::to_string(i) + "\t\t\t1." +
             std::to_string(i % 100) + "\t\t\t" + lot + "\t" + (lot.empty() ? "" : store) +
             "\t\t0" + end;
    };
    linux += line(w.utf8, kFruit.utf8, kStore.utf8, "\n");
    device += line(w.cp936, kFruit.cp936, kStore.cp936, "\r\n");
  }
  return {linux, device};
}

TEST_F(ToolTextTest, AUtf8ListWithLfLineEndsImportsAsItsCodePage936Form) {
  const auto [linux, cp936] = ChineseGoodsList();
  const std::string text = dir.Write("goods.txt", linux);
  const std::string reference = dir.Write("reference.txt", cp936);
  // Built only, so that the files received below come from the UTF-8 list alone.
  ToolRun run = Import({"goods", reference, "--header", "--build-only"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = Import({"goods", text, "--header", "--newline", "lf", "--encoding", "utf-8"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("600 lines read from " + text +
                                 " (read with --newline lf, --encoding utf-8)"));
  EXPECT_EQ(run.err, "retaillink: import: separator: tab, found in the first 20 lines of " + text +
                         " (--separator sets another)\n");
  const char* received[] = {"received/0001-c01.bin", "received/0002-c04.bin",
                            "received/0003-c05.bin"};
  for (int i = 0; i < 3; ++i) {
    const std::string letter(1, "GIL"[i]);
    // Two empty files would compare equal, so the comparison below proves something only once this
    // holds.
    ASSERT_FALSE(ReadBytes(text + letter).empty()) << letter;
    EXPECT_EQ(ReadBytes(text + letter), ReadBytes(reference + letter)) << letter;
    EXPECT_EQ(ReadBytes(dir.File(received[i])), ReadBytes(text + letter)) << letter;
  }

  // The names, readable in a UTF-8 terminal and in JSON.
  {
    // The tool shows texts according to its locale: the same file gives readable characters here
    // and \x escapes under the C locale at the end of the test.
    const Locale utf8("C.UTF-8");
    run = RunTool(dir, {"inspect", text + "G"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("key=\"3000\"  group=\"" + std::string(kFruit.utf8) +
                                   "\"  group_offset=0  text3=\"" + kWords[0].utf8 + " 0\""));
    // The hex fields show the bytes in the file, whatever the text beside them looks like:
    // c0e4bfe2 is the code page 936 form of the store word, although lot_text1 is printed in
    // UTF-8. Likewise 33303030 is the key 3000 and 4c30 is L0 in ASCII.
    run = RunTool(dir, {"inspect", "--json", text + "L"});
    EXPECT_THAT(
        Lines(run.out).at(0),
        HasSubstr("\"goods_key\":\"3000\",\"goods_key_hex\":\"33303030\",\"group_offset\":0,"
                  "\"amount\":1.00,\"lot_code\":\"L0\",\"lot_code_hex\":\"4c30\",\"lot_text1\":\"" +
                  std::string(kStore.utf8) + "\",\"lot_text1_hex\":\"c0e4bfe2\""));
  }
  // A terminal without the characters shows their bytes.
  const Locale c("C");
  run = RunTool(dir, {"inspect", text + "G"});
  EXPECT_THAT(run.out, HasSubstr("text3=\"\\xc6\\xbb\\xb9\\xfb 0\""));
}

TEST_F(ToolTextTest, WithoutEncodingAUtf8FileIsNamedForWhatItIs) {
  // Found in its first lines, said, and converted as with --encoding utf-8.
  const auto [linux, cp936] = ChineseGoodsList();
  const std::string text = dir.Write("u.txt", linux);
  const std::string reference = dir.Write("reference.txt", cp936);
  // The expected files, built from the list that is already in code page 936.
  ASSERT_EQ(Import({"goods", reference, "--header", "--build-only"}).exitCode, 0);
  const ToolRun run = Import({"goods", text, "--header", "--newline", "lf", "--build-only"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr("retaillink: import: encoding: UTF-8, found in the first 20 lines "
                        "of " +
                        text + " (converted to code page 936; --encoding sets another)\n"));
  for (const char* letter : {"G", "I", "L"})
    EXPECT_EQ(ReadBytes(text + letter), ReadBytes(reference + letter)) << letter;
  // --encoding cp936 takes the bytes as they are.
  const ToolRun bytes = Import({"goods", text, "--header", "--newline", "lf", "--build-only",
                                "--encoding", "cp936", "--cut"});
  // Taken as they are, the UTF-8 words are longer than their converted forms. With --cut a text
  // that outgrows its column is shortened, where it would otherwise stop the import with exit code
  // 4.
  EXPECT_EQ(bytes.exitCode, 0) << bytes.err;
  // The counterpart of the comparison above: if --encoding cp936 still converted, the two files
  // would be equal.
  EXPECT_NE(ReadBytes(text + "G"), ReadBytes(reference + "G"));
}

TEST_F(ToolTextTest, ACharacterWithoutACodePage936FormStopsTheImport) {
  struct Case {
    std::string content, error;
  } cases[] = {
      {"key\tname\n1\tab\xf0\x9f\x98\x80\n", "line 2, column 5: the character U+1F600"},
      {"key\tname\n1\tab\n2\t\xff\n", "line 3, column 3: the byte ff is not UTF-8"},
      {"key\tname\n1\t\xe6\xb5", "line 2, column 3: a UTF-8 character is cut short (bytes e6 b5)"},
  };
  for (const Case& c : cases) {
    const std::string text = dir.Write("bad.txt", c.content);
    const ToolRun run =
        Import({"goods", text, "--header", "--newline", "lf", "--encoding", "utf-8"});
    EXPECT_EQ(run.exitCode, 4) << c.error;
    EXPECT_THAT(Lines(run.err).at(0), StartsWith("retaillink: import: " + text + ", " + c.error));
    EXPECT_EQ(run.out, "");
    // Each case writes the same bad.txt, so this also relies on no earlier case having built a
    // file.
    EXPECT_FALSE(std::filesystem::exists(text + "G"));
    EXPECT_TRUE(NothingReceived());
  }
}

TEST_F(ToolTextTest, ColumnLimitsApplyToTheConvertedBytes) {
  // Text 3 of the base data keeps 19 bytes: nine characters and the first
  // byte of the tenth, in code page 936. That is refused; with --cut it
  // keeps the nine characters. A byte order mark is dropped.
  const std::string name = "\xe6\xb5\x8b\xe8\xaf\x95\xe6\x88\x90\xe5\x8a\x9f";  // 测试成功
  // Text 3 is the four-character word three times: 12 characters, 24 bytes in code page 936.
  // Column 3 in the messages below is the third field, not a character position, which would be 5.
  const std::string text = dir.Write("b.txt",
                                     "\xef\xbb\xbf"
                                     "a,b," +
                                         name + name + name + "\n");
  ToolRun run = Import({"base", text, "--code", "7", "--newline", "lf", "--encoding", "utf-8"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_THAT(Lines(run.err).at(0),
              StartsWith("retaillink: import: " + text +
                         ", line 1, column 3: text3 is 24 bytes long in code page 936, more than "
                         "the 19 the device keeps"));
  EXPECT_THAT(Lines(run.err).at(1), StartsWith("hint: give --cut"));
  EXPECT_FALSE(std::filesystem::exists(text + "D"));
  // The limit of 19 falls inside the tenth character, so the cut goes back to 18 bytes, the end of
  // the ninth.
  run = Import({"base", text, "--code", "7", "--newline", "lf", "--encoding", "utf-8", "--cut"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("warning: " + text +
                                 ", line 1, column 3: text3 is cut from 24 "
                                 "bytes to 18 (the device keeps 19)"));
  const Locale utf8("C.UTF-8");
  run = RunTool(dir, {"inspect", "--json", text + "D"});
  // A byte order mark left in place would be part of text 1, the first column; the hex 61 shows
  // that only the a is there.
  EXPECT_THAT(run.out, HasSubstr("\"text1\":\"a\",\"text1_hex\":\"61\""));
  // Nine characters are the word twice and its first character: substr(0, 3) takes the three UTF-8
  // bytes of that one. The hex has 8 + 8 + 2 = 18 bytes.
  EXPECT_THAT(run.out, HasSubstr("\"text3\":\"" + name + name + name.substr(0, 3) +
                                 "\",\"text3_hex\":\"b2e2cad4b3c9b9a6b2e2cad4b3c9b9a6b2e2\""));
  run = RunTool(dir, {"inspect", text + "D"});
  EXPECT_THAT(run.out, HasSubstr("text3=\"" + name + name + name.substr(0, 3) + "\""));
}

TEST_F(ToolTextTest, BytesThatDoNotDecodeStayVisible) {
  // Text 1 is the bytes 61 ff 5c, a real backslash after a byte that does not decode; text 2 is a
  // first byte with no second one.
  const std::string text = dir.Write("x.txt", "a\xff\\,\xb2\r\n");
  ASSERT_EQ(Import({"base", text, "--code", "7"}).exitCode, 0);
  const Locale utf8("C.UTF-8");
  ToolRun run = RunTool(dir, {"inspect", text + "D"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The data's own backslash is shown doubled, which tells it from the one that starts \xff.
  EXPECT_THAT(run.out, HasSubstr("text1=\"a\\xff\\\\\"  text2=\"\\xb2\""));
  run = RunTool(dir, {"inspect", "--json", text + "D"});
  EXPECT_THAT(run.out, HasSubstr("\"text1\":\"a\\\\xff\\\\\",\"text1_hex\":\"61ff5c\",\"text2\":"
                                 "\"\\\\xb2\",\"text2_hex\":\"b2\""));
}

// A transaction record of layout 1 with text 1 in code page 936: 苹果.
std::string TransactionWithChineseText() {
  // The first argument is the record's length byte, 41; the JSON output in the test below gives
  // the length as 43, two more.
  return TransactionReportHex(41, {"\xc6\xbb\xb9\xfb", "xy", "", "", "QZ"});
}

TEST_F(ToolTextTest, ListenDecodesTheRecordsTexts) {
  const Locale utf8("C.UTF-8");
  // The virtual device reads its input from the file named input in its folder, one record in hex
  // per line; the helper already ends each record with a line feed.
  dir.Write("input", TransactionWithChineseText() + TransactionWithChineseText());
  ToolRun run = RunTool(dir, {"--device", device, "listen"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith(std::string(kWords[0].utf8) + "\txy\t"));
  run = RunTool(dir, {"--device", device, "listen", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith("{\"decode\":\"transaction\",\"length\":43,\"text1\":\"" +
                                  std::string(kWords[0].utf8) +
                                  "\",\"text1_hex\":\"c6bbb9fb\",\"text2\":\"xy\","
                                  "\"text2_hex\":\"7879\""));
}

TEST_F(ToolTextTest, AnswerEncodesUtf8ArgumentsAndShowsTheTexts) {
  const Locale utf8("C.UTF-8");
  ToolRun run = RunTool(dir, {"answer", "goods", "--text1", kWords[0].utf8, "--value1", "1.5",
                              "--encoding", "utf-8", "--explain"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // In the block, c6bbb9fb is text 1 after conversion, and 96 is 150 in hex, the hundredths of
  // 1.5. The 4 bytes that --explain gives are likewise counted after conversion, not the 6 of the
  // UTF-8 argument.
  EXPECT_EQ(run.out,
            "0700000000960000000000000000c6bbb9fb200700\n"
            "text1=\"" +
                std::string(kWords[0].utf8) +
                "\"  4 bytes\ntext2=\"\"  0 bytes\n"
                "text3=\"\"  0 bytes\nvalue1=1.50  150 hundredths\nvalue2=0.00  0 hundredths\n"
                "value3=0.00  0 hundredths\n");
  EXPECT_EQ(run.err, "");
  // Without --encoding the bytes are taken as they are.
  run = RunTool(dir, {"answer", "lot", "--text3", kWords[0].utf8});
  EXPECT_EQ(run.out,
            "0600000000"
            "0909e88bb9e69e9c\n");

  run = RunTool(
      dir, {"answer", "goods", "--text2", "ab\xf0\x9f\x98\x80", "--encoding", "utf-8", "--send"});
  // The problem is found before any output, so no part of a block is printed. Column 3 counts the
  // a and b before the character.
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(
      run.err,
      "retaillink: answer goods: --text2, column 3: the character U+1F600 '\xf0\x9f\x98\x80' has "
      "no form in code page 936\nhint: nothing is encoded or sent\n");
  EXPECT_EQ(run.out, "");
}

TEST_F(ToolTextTest, AnswerWarnsWhereASizeByteOrAnAmountWraps) {
  const auto x = [](std::size_t n) { return std::string(n, 'x'); };
  struct Case {
    // The cases sit on both sides of each limit. The name block is its texts plus 3 bytes: 126 +
    // 126 + 3 = 255 still fits, 126 + 127 + 3 = 256 does not. The joined block also adds 3 (200 +
    // 53 + 3 = 256), and the text3 and text5 blocks of goods and goods3 add 1. For lot, text3 is
    // counted alone, so 255 fits. The last amount is -3000000000 hundredths; adding 2^32 gives
    // 1294967296, read as 12949672.96.
    std::vector<std::string> args;
    std::string warning;  // "" for none
  } cases[] = {
      {{"goods", "--text1", x(126), "--text2", x(126)}, ""},
      {{"goods", "--text1", x(126), "--text2", x(127)},
       "the name block (--text1, --text2) is 256 bytes, more than its size byte holds: it is "
       "written "
       "as 0 (256 mod 256), and the device misreads the answer"},
      {{"goods", "--text3", x(254)}, ""},
      {{"goods", "--text3", x(300)}, "the text3 block is 301 bytes"},
      {{"goods3", "--text3", x(200), "--text4", x(53)},
       "the joined block (--text3, --text4) is 256 bytes"},
      {{"goods3", "--text5", x(255)}, "the text5 block is 256 bytes"},
      {{"lot", "--text3", x(255)}, ""},
      {{"lot", "--text3", x(256)}, "--text3 is 256 bytes"},
      {{"goods", "--value1", "21474836.47", "--value2", "-21474836.48"}, ""},
      {{"goods", "--value2", "21474836.48"},
       "--value2 21474836.48 is 2147483648 hundredths, beyond the field's range (-21474836.48 to "
       "21474836.47): only its low 32 bits are written, which the device reads as -21474836.48"},
      {{"lot", "--value1", "-30000000"}, "which the device reads as 12949672.96"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"answer"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunToolArgs(dir, args);
    // A value that wraps is a warning, not a failure: the block is still printed and the exit code
    // stays 0.
    EXPECT_EQ(run.exitCode, 0) << c.warning;
    EXPECT_EQ(Lines(run.out).size(), 1u) << c.warning;  // the block, as ever
    if (c.warning.empty()) {
      EXPECT_EQ(run.err, "") << c.args[0];
    } else {
      EXPECT_THAT(run.err, AllOf(StartsWith("retaillink: answer " + c.args[0] + ": warning: "),
                                 HasSubstr(c.warning)));
      EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    }
  }
}

// The tool's heap allocations in one run, counted by a preloaded
// allocator (only the tool's own process reports).
std::uint64_t Allocations(const TempDir& dir, const std::vector<std::string>& args) {
#ifdef RETAILLINK_ALLOCATION_COUNTER
  const std::string count = dir.File("allocations");
  // Removes the count of an earlier call, so that a run that reports nothing cannot pass with an
  // old number.
  std::filesystem::remove(count);
  ::setenv("RETAILLINK_ALLOCATION_COUNT", count.c_str(), 1);
  ::setenv("LD_PRELOAD", RETAILLINK_ALLOCATION_COUNTER, 1);
  // LD_PRELOAD and the count's path are set just around this run, so that no other process the
  // test starts is counted.
  const ToolRun run = RunToolArgs(dir, args);
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("RETAILLINK_ALLOCATION_COUNT");
  // EXPECT and not ASSERT, which returns without a value and so does not compile in a function
  // that returns one.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Throws, and so fails the test, when the file holds no number.
  return std::stoull(ReadText(count));
#else
  (void)dir, (void)args;
  return 0;
#endif
}

// Every read of the text file and of the device files goes through the
// tool's seams (the conversion, the progress bar's watch): none allocates,
// so a list a hundred times longer costs about the same allocations, not
// one or more per 4096-byte read.
TEST_F(ToolTextTest, AnImportAllocatesNothingPerRead) {
#ifndef RETAILLINK_ALLOCATION_COUNTER
  GTEST_SKIP() << "the sanitizers replace the allocator";
#endif
  // A long folder name: labels and paths do not fit a short string's own room.
  const std::filesystem::path folder =
      dir.path() / "a folder with a rather long name for the lists";
  std::filesystem::create_directories(folder);
  // Writes a goods list and returns its path. Short and long lists have lines of the same form, so
  // their counts differ by the number of lines alone.
  const auto list = [&](const std::string& name, int lines, const char* end) {
    std::string text = std::string("key\tgroup\tname\tt4\tt5\tprice") + end;
    for (int i = 0; i < lines; ++i)
      text += std::to_string(100000 + i) + "\tG" + std::to_string(i % 40) + "\t" +
              kWords[i % 3].utf8 + "\t\t\t1.50" + end;
    // The stream is a temporary: it is closed, and its buffer written out, at the end of this
    // statement, before the tool reads the file.
    std::ofstream((folder / name).string(), std::ios::binary) << text;
    return (folder / name).string();
  };
  struct Run {
    const char* name;
    // --build-only must stay the first option where it is used: the sum of bytes below looks at
    // options[0] to tell whether the device files are sent.
    std::vector<std::string> options;
    const char* lineEnd;
  } runs[] = {
      {"as written, building only", {"--build-only"}, "\r\n"},
      {"converted, building only",
       {"--build-only", "--newline", "lf", "--encoding", "utf-8"},
       "\n"},
      {"downloaded", {"--trace", "/dev/null"}, "\r\n"},
  };
  for (const Run& r : runs) {
    const std::string small = list("small.txt", 100, r.lineEnd);
    const std::string large = list("large.txt", 60000, r.lineEnd);
    // Filled in the order of the loop: counts[0] for 100 lines, counts[1] for 60000. The counts
    // are unsigned, so the comparison below subtracts the smaller of the two, which gives 0
    // instead of wrapping if the long list needs fewer.
    std::vector<std::uint64_t> counts;
    for (const std::string& file : {small, large}) {
      std::vector<std::string> args{"--device", device,     "import",      "goods",
                                    file,       "--header", "--separator", "tab"};
      args.insert(args.end(), r.options.begin(), r.options.end());
      counts.push_back(Allocations(dir, args));
    }
    // The reads of the large list, and of its device files when they are sent.
    std::uint64_t bytes = std::filesystem::file_size(large);
    if (r.options[0] != "--build-only")
      for (const char* letter : {"G", "I", "L"})
        bytes += std::filesystem::file_size(large + letter);
    const std::uint64_t reads = bytes / 4096;
    // Keeps the limit meaningful: with more than 250 reads, reads / 8 is at least 31, room for the
    // tables' growth, while one allocation per read would exceed it about eightfold.
    ASSERT_GT(reads, 250u);
    // A count of 0 would mean that nothing was counted, and the comparison below could then pass
    // without proving anything.
    EXPECT_GT(counts[0], 0u) << r.name;
    // What grows is the import's own tables, by doubling: a few dozen.
    EXPECT_LT(counts[1] - std::min(counts[1], counts[0]), reads / 8)
        << r.name << ": " << counts[0] << " allocations for 100 lines, " << counts[1]
        << " for 60000 lines (" << reads << " reads)";
  }
}

}  // namespace
}  // namespace retaillink::testing
