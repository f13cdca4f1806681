// The command line as a user meets it: one table of exit codes, one line per
// error with the usage as a hint, global options before or after the
// subcommand, -q and -v.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tool/tool_runner.hpp"

namespace retaillink::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the tool with chosen arguments and checks its exit code, both output streams and the files
// it leaves behind. One temporary folder per test holds the input files and also serves as the
// virtual device: the tool writes trace and received/ there, and the tests set the number of
// attached devices through the file attached. Several tests make more than one run on the same
// folder, so later runs see what earlier ones left. The member dir must stay declared before
// device, whose initializer reads its path.
class ToolCommandLineTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string device = "virtual:" + dir.path().string();
};

// Each row must exit with 2, leave standard output empty and start standard error with exactly the
// given line. Once a subcommand is known the message names it, even when the bad option stands
// before it: --device foo check is reported as check: --device. A changed message or a new
// subcommand therefore means changing the table, whose first two rows spell out the list of
// subcommands.
TEST_F(ToolCommandLineTest, UsageErrorsAreOneLineAndExitTwo) {
  // A file that exists, so the rows for send fail on --code alone and not on their input.
  const std::string file = dir.Write("f.bin", "x");
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the first line of standard error
  } cases[] = {
      {{},
       "retaillink: a subcommand is required: connect, close, send, upload, import, trace, "
       "inspect, check, listen, answer, devices, feed, replay"},
      {{"bogus"},
       "retaillink: 'bogus' is not a subcommand (the subcommands: connect, close, send, "
       "upload, import, trace, inspect, check, listen, answer, devices, feed, replay)"},
      {{"imprt", "goods"}, "retaillink: 'imprt' is not a subcommand; did you mean 'import'?"},
      {{"lisen"}, "retaillink: 'lisen' is not a subcommand; did you mean 'listen'?"},
      {{"dev"}, "retaillink: 'dev' is not a subcommand; did you mean 'devices'?"},
      {{"answer", "godos"},
       "retaillink: answer: 'godos' is not a subcommand; did you mean 'goods'?"},
      {{"answer"}, "retaillink: answer: a subcommand is required: goods, goods3, lot"},
      {{"send"}, "retaillink: send: FILE is required"},
      {{"send", file}, "retaillink: send: --code is required"},
      {{"send", file, "--code", "x"}, "retaillink: send: --code: 'x' is not a whole number"},
      {{"send", file, "--code"}, "retaillink: send: --code needs a value (a whole number)"},
      {{"send", file, "--code", "1", "--bogus"}, "retaillink: send: unknown option --bogus"},
      {{"connect", "--devce", "x"},
       "retaillink: connect: unknown option --devce; did you mean '--device'?"},
      {{"connect", "extra"}, "retaillink: connect: unexpected argument 'extra'"},
      {{"listen", "--count", "0"}, "retaillink: listen: --count: 0 is too small: give 1 or more"},
      {{"listen", "--tries", "-1"}, "retaillink: listen: --tries: -1 is too small: give 0 or more"},
      {{"listen", "--listener", "7"}, "retaillink: listen: --listener: 7 not in {2,3t,usbcmd,pos}"},
      {{"-q", "-v", "check", "FDFCFF"}, "retaillink: check: -q and -v cannot be given together"},
      {{"--device", "foo", "check", "FDFCFF"},
       "retaillink: check: --device: 'foo' is no device: give hid or virtual:DIR"},
      {{"--device", "virtual", "connect"},
       "retaillink: connect: --device: virtual needs its folder: give virtual:DIR"},
      {{"--device", "Virtual:" + dir.path().string(), "connect"},
       "retaillink: connect: --device: 'Virtual:" + dir.path().string() +
           "' is written in lower case: hid or virtual:DIR"},
      {{"--device", "HID", "connect"},
       "retaillink: connect: --device: 'HID' is written in lower case: hid or virtual:DIR"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunToolArgs(dir, c.args);
    std::string shown;
    // The joined arguments label each check, since the rows share the same assertions.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(run.exitCode, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
    const auto lines = Lines(run.err);
    // Stops here when nothing was printed, because the next line reads lines[0].
    ASSERT_FALSE(lines.empty()) << shown;
    EXPECT_EQ(lines[0], c.error) << shown;
    // The usage hint may be absent, but nothing may follow it; when it is there, the next check
    // fixes its form.
    EXPECT_LE(lines.size(), 2u) << shown << run.err;
    if (lines.size() == 2) {
      EXPECT_THAT(lines[1], AllOf(StartsWith("Usage: retaillink"), HasSubstr("--help'")));
    }
    // Searches the whole of standard error, so unwanted text fails the row wherever it stands.
    EXPECT_THAT(run.err, AllOf(Not(HasSubstr("Error:")), Not(HasSubstr("ERROR")),
                               Not(HasSubstr("Options:")), Not(HasSubstr("179769313"))));
  }
  // The hint is the subcommand's own usage line.
  EXPECT_EQ(Lines(RunTool(dir, {"send"}).err).at(1),
            "Usage: retaillink send [OPTIONS] FILE; see 'retaillink send --help'");
}

// Help that was asked for is a success: it exits with 0 and, for the main help, leaves standard
// error empty. The texts are matched in pieces, so layout and wording between them may change
// freely.
TEST_F(ToolCommandLineTest, HelpShowsTheExitCodesAndWhatIsRequired) {
  ToolRun run = RunTool(dir, {"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.out, AllOf(HasSubstr("Usage: retaillink [OPTIONS] SUBCOMMAND"),
                             HasSubstr("Exit codes:"), HasSubstr("  0  success"),
                             HasSubstr("  2  usage error"), HasSubstr("  3  no device is attached"),
                             HasSubstr("  4  the input"), HasSubstr("devices"), HasSubstr("feed"),
                             HasSubstr("-q,--quiet"), HasSubstr("-v,--verbose"),
                             HasSubstr("may be given before or after the subcommand")));
  run = RunTool(dir, {"import", "--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, AllOf(HasSubstr("base and bill: 1, REQUIRED"), HasSubstr("Exit codes:")));
  run = RunTool(dir, {"check", "--help"});
  EXPECT_THAT(run.out, HasSubstr("check exits with 0 for a data frame with a good sum"));
  // import base and bill without --code: a usage error that says so.
  const std::string base = dir.Write("b.txt", "a,b,c\r\n");
  for (const char* kind : {"base", "bill"}) {
    run = RunTool(dir, {"--device", device, "import", kind, base});
    EXPECT_EQ(run.exitCode, 2) << kind;
    EXPECT_THAT(run.err, HasSubstr("takes 1 command code(s) with --code")) << kind;
    // The second letter tells the kinds apart: base has an a and would have written b.txtD, bill
    // has an i and would have written b.txtB. Neither may exist, so the missing code has to be
    // noticed before the device file is made.
    EXPECT_FALSE(std::filesystem::exists(base + (kind[1] == 'a' ? "D" : "B")));
  }
}

TEST_F(ToolCommandLineTest, GlobalOptionsMayFollowTheSubcommand) {
  ToolRun run = RunTool(dir, {"connect", "--device", device});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "connected: the device is open\n");
  // Without --trace the events go to the file trace in the device's folder. The comparison is
  // exact, so connect may log these two events and no others.
  EXPECT_EQ(ReadText(dir.File("trace")), "count 1\nopen 0\n");
  const std::string file = dir.Write("data.bin", "abc");
  run = RunTool(dir, {"send", file, "--device", device, "--code", "9", "--trace", dir.File("t2")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The name holds the running number of the transfer and its command code: the first transfer
  // with --code 9 gives 0001-c09.bin. The same code is the second byte of the trace's out 0409.
  EXPECT_EQ(ReadText(dir.File("received/0001-c09.bin")), "abc");
  EXPECT_THAT(ReadText(dir.File("t2")), HasSubstr("out 0409"));
}

// Each bad setting is tried with connect, which only opens the device, and with import, which
// would also write device files beside its input. Both must be refused with exit code 2 before
// either leaves a trace of work.
TEST_F(ToolCommandLineTest, OptionsThatCannotWorkFailBeforeAnyWork) {
  const std::string text = dir.Write("goods.txt", "k\tg\tn\r\n1\tG\tA\r\n");
  // Only a path: nothing creates it, and the last check in the loop makes sure the tool does not
  // create it either.
  const std::string missing = dir.File("missing");
  struct Case {
    std::vector<std::string> options;
    std::string error;
  } cases[] = {
      {{"--device", "virtual:" + missing},
       "--device virtual:" + missing + ": the virtual device's folder " + missing +
           " does not exist"},
      {{"--device", "virtual:" + text},
       "--device virtual:" + text + ": " + text + " is not a folder"},
      {{"--device", device, "--trace", missing + "/t"},
       "--trace: the trace file " + missing +
           "/t cannot be opened for appending: No such file or directory"},
      {{"--device", device, "--trace", dir.path().string()},
       "--trace: the trace file " + dir.path().string() +
           " cannot be opened for appending: Is a directory"},
      // It opens, but takes no write: every event would be lost.
      {{"--device", device, "--trace", "/dev/full"},
       "--trace: the trace file /dev/full cannot be written: No space left on device"},
  };
  for (const Case& c : cases) {
    for (const char* sub : {"connect", "import"}) {
      std::vector<std::string> args = c.options;
      args.push_back(sub);
      // Only import takes these arguments; the first letter is enough to tell it from connect.
      if (sub[0] == 'i') args.insert(args.end(), {"goods", text, "--header", "--separator", "tab"});
      const ToolRun run = RunToolArgs(dir, args);
      EXPECT_EQ(run.exitCode, 2) << c.error;
      // The line starts with the tool's and the subcommand's names, which differ between the two
      // runs, so only the part they share is compared.
      EXPECT_THAT(Lines(run.err).at(0), HasSubstr(c.error));
      EXPECT_EQ(run.out, "");
      // Nothing was done: no device files, no received files, no trace.
      EXPECT_FALSE(std::filesystem::exists(text + "G")) << c.error;
      EXPECT_FALSE(std::filesystem::exists(dir.File("received")));
      EXPECT_FALSE(std::filesystem::exists(dir.File("trace")));
      EXPECT_FALSE(std::filesystem::exists(missing));
    }
  }
  // A folder this user may not write: the system's reason.
  const std::string locked = ::geteuid() == 0 ? "/proc/1" : dir.File("locked");
  // Root is not held back by permission bits, so it gets /proc/1, where the system refuses new
  // files even to root. Other users get a folder made here that lacks the write bit; read and
  // execute stay, so it can still be opened and entered and only writing fails.
  if (locked != "/proc/1") {
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(
        locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  const ToolRun run = RunTool(dir, {"--device", "virtual:" + locked, "import", "goods", text,
                                    "--header", "--separator", "tab"});
  EXPECT_EQ(run.exitCode, 2);
  // The system's words: root meets the refusal of /proc as "not permitted".
  EXPECT_THAT(run.err,
              HasSubstr("the virtual device's folder " + locked + " cannot be written: " +
                        (::geteuid() == 0 ? "Operation not permitted" : "Permission denied")));
  EXPECT_FALSE(std::filesystem::exists(text + "G"));
}

// A bad variable is treated more mildly than a bad --device: check succeeds here with foo in the
// variable, while the table of usage errors expects --device foo check to fail. The variable is
// set in the test's own process, so it has to be unset before the end or later tests in that
// process would start with it.
TEST_F(ToolCommandLineTest, TheEnvironmentsDeviceIsCheckedToo) {
  ::setenv("RETAILLINK_DEVICE", "foo", 1);
  ToolRun run = RunTool(dir, {"connect"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(Lines(run.err).at(0),
            "retaillink: connect: RETAILLINK_DEVICE is 'foo', which is no device");
  EXPECT_THAT(run.err, HasSubstr("hint: give hid or virtual:DIR"));
  // A subcommand that needs no device does not care; --device wins.
  EXPECT_EQ(RunTool(dir, {"check", "FD FA 00 06 01 00 00 07"}).exitCode, 0);
  // The variable still holds foo, so this run can only succeed if the option takes its place.
  EXPECT_EQ(RunTool(dir, {"--device", device, "connect"}).exitCode, 0);
  ::setenv("RETAILLINK_DEVICE", device.c_str(), 1);
  // No --device here, so the variable is the only source of the device, and -v has to name it as
  // such.
  run = RunTool(dir, {"-v", "connect"});
  ::unsetenv("RETAILLINK_DEVICE");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("retaillink: device: " + device + " (from RETAILLINK_DEVICE)"));
}

TEST_F(ToolCommandLineTest, QuietLeavesOnlyErrorsVerboseNamesDeviceAndTrace) {
  const std::string text = dir.Write("base.txt", "A,BB,CCC\r\nD,E,F\r\n");
  ToolRun run = RunTool(dir, {"-q", "--device", device, "import", "base", text, "--code", "7"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // Shows that -q silenced the import without stopping it: the file arrived under code 7.
  EXPECT_TRUE(std::filesystem::exists(dir.File("received/0001-c07.bin")));
  for (auto args : {std::vector<std::string>{"connect"},
                    {"close"},
                    {"upload", "--code", "3"},
                    {"feed", "--record", "0102"}}) {
    // Puts three arguments in front, so the subcommand is args[3] in the messages below.
    args.insert(args.begin(), {"--quiet", "--device", device});
    run = RunToolArgs(dir, args);
    EXPECT_EQ(run.exitCode, 0) << args[3] << run.err;
    EXPECT_EQ(run.out, "") << args[3];
  }
  // What a subcommand exists to print is still printed; errors still show.
  run = RunTool(dir, {"-q", "--device", device, "listen", "--decode", "raw"});
  // These bytes come from the record that feed left with the device in the loop above, so listen
  // has to run after it.
  EXPECT_EQ(run.out, "4\t01020102\n");
  // With 0 in attached the device counts as absent and connect exits with 3. The 1 written
  // afterwards brings it back for the verbose runs below.
  dir.Write("attached", "0");
  run = RunTool(dir, {"-q", "--device", device, "connect"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.err, HasSubstr("not exactly one device is attached"));
  dir.Write("attached", "1");

  run = RunTool(dir, {"-v", "--device", device, "connect"});
  EXPECT_EQ(run.exitCode, 0);
  // The whole of standard error is compared: -v adds these two lines and no more. The trace has no
  // option of its own here, so its source is given as the --device that implied it.
  EXPECT_EQ(run.err, "retaillink: device: " + device + " (from --device)\nretaillink: trace: " +
                         dir.File("trace") + " (from --device " + device + ")\n");
  run = RunTool(dir, {"--verbose", "--device", device, "--trace", dir.File("t"), "connect"});
  EXPECT_THAT(run.err, HasSubstr("retaillink: trace: " + dir.File("t") + " (from --trace)\n"));
}

// Memory that runs out is said in words, whatever the subcommand: here a
// goods list of 100,000 lines imported within about 16 MB of address space,
// where the example list imports.
TEST_F(ToolCommandLineTest, UnderAMemoryLimitTheToolSaysItRanOutOfMemory) {
#ifdef RETAILLINK_TOOL_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
  // Import writes its device files beside its input, so the example is copied and the examples
  // folder stays as it is.
  const std::string example = dir.File("example.txt");
  std::filesystem::copy_file(std::string(RETAILLINK_EXAMPLES) + "/goods.txt", example);
  std::string list = "key,group,text\r\n";
  // Each line has its own key of 13 digits, from 6900000000000 up to 6900791892081 for i = 99999.
  // Twenty lines share a group, which makes 5,000 groups, and the lots repeat after 40 lines.
  for (int i = 0; i < 100000; ++i)
    list += std::to_string(6900000000000 + 7919LL * i) + ",Group " + std::to_string(i / 20) +
            ",Article " + std::to_string(i) + ",a,b,1.25,2,3,LOT" + std::to_string(i % 40) + "\r\n";
  const std::string big = dir.Write("big.txt", list);
  std::string limit;
  // Captures limit by reference, so each call runs under the value it has at that moment.
  const auto import = [&](const std::string& file) {
    return RunToolArgs(
        dir, std::vector<std::string>{"-q", "import", "goods", file, "--header", "--build-only"},
        limit);
  };
  // The tool itself, its libraries and its reading thread's stack take
  // most of 16 MB, and a little more as the tool grows: the limit is the
  // first one from 16 MB on, in steps of 1 MB, where the example imports.
  ToolRun small;
  // ulimit -v counts in units of 1024 bytes, so 16 MB becomes 16384. The loop stops at the first
  // limit that works and leaves it in limit for the large import; if even 24 MB is too little,
  // small keeps the last failure for the assertion below to print.
  for (int megabytes = 16; megabytes <= 24; ++megabytes) {
    limit = "ulimit -v " + std::to_string(megabytes * 1024) + ";";
    small = import(example);
    if (small.exitCode == 0) break;
  }
  ASSERT_EQ(small.exitCode, 0) << "the limit leaves too little for the tool itself: " << small.err;
  // Runs under the limit just found, with the same options as the example, so the size of the list
  // is what makes the difference.
  const ToolRun run = import(big);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, StartsWith("retaillink: import: out of memory\nhint: "));
  // The name of the C++ exception must not reach the user in place of the plain words.
  EXPECT_THAT(run.err, Not(HasSubstr("bad_alloc")));
  // The import ran out of memory while it built the device files: it left
  // none of them, and no partial file.
  for (const char letter : {'G', 'I', 'L'}) {
    EXPECT_FALSE(std::filesystem::exists(big + letter)) << letter;
    // For the letter G the two names are big.txtG and big.txtG~.
    EXPECT_FALSE(std::filesystem::exists(big + letter + "~")) << letter;
  }
#endif
}

}  // namespace
}  // namespace retaillink::testing
