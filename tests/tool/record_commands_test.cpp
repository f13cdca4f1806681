// check, answer, listen and inspect, run as processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/tool_runner.hpp"

namespace retaillink::testing {
namespace {

using ::testing::HasSubstr;

// Runs the check, answer and listen commands as processes and compares exit codes, output and
// messages with expected text. A test makes its own temporary directory, so no state passes
// between tests. For listen, and for answer with --send, that directory is also the virtual
// device: records go into its input file before the run, and the reports sent are read from its
// trace file afterwards. The other runs name no device.
TEST(ToolCheckTest, PrintsTheResultAndItsMeaning) {
  TempDir dir;
  // Only a data frame with a good sum exits 0; a wrong sum or no frame 4,
  // another kind of frame 5.
  struct Case {
    std::initializer_list<std::string> hex;
    // In the first frame bytes 2 to 5 are 00 06 01 00, and their sum 7 stands as 00 07 in bytes 6
    // and 7. With 7 in byte 3 the sum moves to bytes 7 and 8, one past the end of an 8-byte frame.
    std::string out;
    int exitCode;
  } cases[] = {
      {{"FD", "FA", "00", "06", "01", "00", "00", "07"},
       "65 (0x41): data frame of kind 0x01 with a good sum\n",
       0},
      {{"fdfa000601000008"},
       "254 (0xFE): data frame with a wrong sum, or with its sum bytes beyond the length\n"
       "expected sum 00 07 (the sum of bytes 2 to 5) in bytes 6 and 7, found 00 08\n",
       4},
      {{"FD FA 00 09 01 00 00 07"},
       "254 (0xFE): data frame with a wrong sum, or with its sum bytes beyond the length\n"
       "the sum belongs in bytes 9 and 10 (byte 3 is 9), beyond the frame's 8 bytes\n",
       4},
      {{"FD FA 00 07 01 00 00 07"},
       "254 (0xFE): data frame with a wrong sum, or with its sum bytes beyond the length\n"
       "the sum belongs in bytes 7 and 8 (byte 3 is 7), beyond the frame's 8 bytes; the sum of "
       "bytes 2 to 6 is 00 08\n",
       4},
      {{"0xFD", "0xFA", "0x0", "0x6", "0x01", "00", "00", "0x07"},
       "65 (0x41): data frame of kind 0x01 with a good sum\n",
       0},
      {{"0xfd,0xfa,0x00,0x06,0x01,0x00,0x00,0x07"},
       "65 (0x41): data frame of kind 0x01 with a good sum\n",
       0},
      {{"01 3B 03"}, "131 (0x83): 03 frame\n", 5},
      {{"FDFC00"}, "0 (0x00): control frame FD FC 00: the close code\n", 5},
      {{"FDFA"}, "245 (0xF5): not a recognised frame (or fewer than 3 bytes)\n", 4},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"check"};
    args.insert(args.end(), c.hex);
    const ToolRun run = RunToolArgs(dir, args);
    EXPECT_EQ(run.exitCode, c.exitCode) << args[1];
    EXPECT_EQ(run.out, c.out);
    // A wrong sum is a result, not a failure of the tool, so standard error stays empty even at
    // exit code 4 or 5.
    EXPECT_EQ(run.err, "");
  }
  // Text that is no byte string is a usage error, exit code 2. The first element spells out its
  // type because the bare braces after it give auto nothing to deduce.
  for (auto bad : {std::initializer_list<std::string>{"xyz"}, {"FD", "F"}, {"F", "0xFA"}}) {
    std::vector<std::string> args{"check"};
    args.insert(args.end(), bad);
    const ToolRun run = RunToolArgs(dir, args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr("retaillink: check: "));
  }
  EXPECT_THAT(RunTool(dir, {"check", "xyz"}).err, HasSubstr("not a hexadecimal byte string"));
}

TEST(ToolCheckTest, JsonGivesTheResultAndTheSums) {
  TempDir dir;
  ToolRun run = RunTool(dir, {"check", "--json", "FD FA 00 06 01 00 00 08"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out,
            "{\"frame\":\"fdfa000601000008\",\"result\":254,\"hex\":\"0xFE\","
            "\"meaning\":\"data frame with a wrong sum, or with its sum bytes beyond the length\","
            "\"data_frame\":true,\"sum_ok\":false,\"sum_index\":6,\"expected_sum\":\"0007\","
            "\"sum\":\"0008\"}\n");
  run = RunTool(dir, {"check", "--json", "FD FC FF"});
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(run.out,
            "{\"frame\":\"fdfcff\",\"result\":255,\"hex\":\"0xFF\","
            "\"meaning\":\"control frame FD FC FF: the open code\",\"data_frame\":false}\n");
}

TEST(ToolAnswerTest, EncodesEachAnswerAsHex) {
  TempDir dir;
  // Amounts go out as hundredths in two's complement: -1.15 is -115, ffffff8d. The size 0C counts
  // Apple, 20, 07, Gala and 00, which is 12 bytes.
  ToolRun run = RunTool(dir, {"answer", "goods", "--text1", "Apple", "--text2", "Gala", "--text3",
                              "NZ", "--value1", "19.99", "--value2", "1.15", "--value3", "-1.15"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Sizes 0C and 03, the three amounts exactly, the name block, the text block.
  EXPECT_EQ(run.out, "0c03000007cf00000073ffffff8d4170706c65200747616c61004e5a00\n");
  run = RunTool(
      dir, {"answer", "lot", "--text1", "L1", "--text2", "x", "--text3", "yy", "--value1", "2.50"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "02000000fa4c310978097979\n");
  run = RunTool(dir, {"answer", "goods3", "--text1", "A", "--extra", "258"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "020000000200000000000000000000000000000000"
            "4100\n");
}

TEST(ToolAnswerTest, SendTransmitsTheBlock) {
  TempDir dir;
  const ToolRun run = RunTool(dir, {"--device", "virtual:" + dir.path().string(), "answer", "lot",
                                    "--text1", "L", "--value1", "1", "--send"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The report starts with 02 and the block's length 08. In the block, 1 becomes 100 hundredths,
  // 00000064, and the two empty texts leave only their 09 separators.
  EXPECT_THAT(ReadText(dir.File("trace")), HasSubstr("out 020800000000644c0909"));
}

// A transaction record of layout 1 as the device sends it: kind 7, record
// number 42, texts ABC, xy, a<tab>b and QZ, values 123.45 and -1.00.
std::string TransactionReport() {
  // The amounts are in hundredths. The empty fourth text has to stay in the list, or QZ would move
  // up to fourth.
  return TransactionReportHex(40, {"ABC", "xy", "a\tb", "", "QZ"}, 12345, -100);
}

TEST(ToolListenTest, DecodesAcknowledgesAndPrints) {
  TempDir dir;
  const std::string device = "virtual:" + dir.path().string();
  // One record for each of the two listen commands below: without --count a run takes a single
  // record, so the JSON run needs the second copy.
  dir.Write("input", TransactionReport() + TransactionReport());
  ToolRun run = RunTool(dir, {"--device", device, "listen"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The tab inside the third text is printed as it is, which adds a column to this line; the JSON
  // form escapes it instead.
  EXPECT_EQ(run.out,
            "ABC\txy\ta\tb\t\tQZ\t       -1.00\t      123.45\t5\t7\t42\t2026-12-22 15:30:00\n");
  EXPECT_THAT(ReadText(dir.File("trace")), HasSubstr("sleep 1\nout 02041007002a"));

  // Each text decoded from code page 936, with its bytes as hex beside it.
  run = RunTool(dir, {"--device", device, "listen", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"decode\":\"transaction\",\"length\":42,\"text1\":\"ABC\",\"text1_hex\":\"414243\","
            "\"text2\":\"xy\",\"text2_hex\":\"7879\",\"text3\":\"a\\tb\",\"text3_hex\":\"610962\","
            "\"text4\":\"\",\"text4_hex\":\"\",\"text5\":\"QZ\",\"text5_hex\":\"515a\","
            "\"value2\":-1.00,\"value1\":123.45,"
            "\"number\":5,\"kind\":7,\"record_number\":42,\"date\":\"2026-12-22 15:30:00\","
            "\"head\":\"fdfa0701\"}\n");
}

TEST(ToolListenTest, GivesUpAfterTheTriesAndSaysSo) {
  TempDir dir;
  const ToolRun run = RunTool(dir, {"--device", "virtual:" + dir.path().string(), "listen",
                                    "--count", "2", "--tries", "3"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_THAT(run.err, HasSubstr("0 of 2 records read"));
  const std::string trace = ReadText(dir.File("trace"));
  // Three of the five trace lines belong to the tries. The second record gets no tries of its own
  // once the first has failed, or there would be more lines.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 2 + 3);
}

// The pos listener acknowledges with the record bytes at position and
// position + 1: both must lie in its 1801-byte buffer.
TEST(ToolListenTest, APositionOutsideTheRecordBufferIsAUsageError) {
  TempDir dir;
  const std::string device = "virtual:" + dir.path().string();
  const std::string record = "01 05 aa bb cc dd ee\n";
  // 1800 fails because position + 1 would be 1801, one past the last index. 2147483647 is the case
  // where adding 1 overflows a 32-bit int, and 99999999999 does not fit one at all.
  for (const std::string position :
       {"-1", "1800", "1801", "100000000", "2147483647", "-2147483648", "99999999999", "3x", ""}) {
    dir.Write("input", record);
    const ToolRun run = RunTool(dir, {"--device", device, "listen", "--listener", "pos",
                                      "--position", position, "--decode", "raw"});
    EXPECT_EQ(run.exitCode, 2) << position;
    EXPECT_EQ(run.err,
              "retaillink: listen: --position must be a number from 0 to 1799: position and "
              "position + 1 must lie in the 1801-byte record buffer (got " +
                  position + ")\n");
    EXPECT_EQ(run.out, "");
    // Refused before the device is touched.
    EXPECT_EQ(ReadText(dir.File("input")), record) << position;
    EXPECT_EQ(ReadText(dir.File("trace")), "") << position;
  }

  // The acknowledgement is record bytes 2 and 3, aabb, followed by the two bytes at the position:
  // 0105 at 0, ccdd at 4. Position 1799 is allowed but lies beyond this 7-byte record, where the
  // buffer holds zeros.
  struct Case {
    std::string position;
    std::string ack;
  } cases[] = {{"0", "aabb0105"}, {"4", "aabbccdd"}, {"1799", "aabb0000"}};
  for (const Case& c : cases) {
    dir.Write("input", record);
    // Emptied so that a match below cannot come from an earlier case.
    dir.Write("trace", "");
    const ToolRun run = RunTool(dir, {"--device", device, "listen", "--listener", "pos",
                                      "--position", c.position, "--decode", "raw"});
    ASSERT_EQ(run.exitCode, 0) << c.position << run.err;
    EXPECT_EQ(run.out, "7\t0105aabbccddee\n");
    // The 110 zeros are 55 bytes of padding; with 02, 04 and the four acknowledgement bytes the
    // report is 61 bytes long.
    EXPECT_THAT(ReadText(dir.File("trace")),
                HasSubstr("\nout 0204" + c.ack + std::string(110, '0') + "\n"))
        << c.position;
  }
}

TEST(ToolListenTest, RawPrintsTheRecordBytes) {
  TempDir dir;
  dir.Write("input", "01 03 aa bb cc\n");
  const ToolRun run = RunTool(dir, {"--device", "virtual:" + dir.path().string(), "listen",
                                    "--listener", "usbcmd", "--decode", "raw"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "5\t0103aabbcc\n");
}

}  // namespace
}  // namespace retaillink::testing
