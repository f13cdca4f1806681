// The record decoders and answer encoders of the built shared library,
// called as a host calls them: records in heap blocks of exactly the size
// they need (or of the most a decoder may read), texts and answers in
// blocks of exactly the promised size, so that the sanitizer build catches
// any access past them; nothing reaches the device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exports/library_loader.hpp"

namespace retaillink::testing {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

using TransactionFn = int(const unsigned char*, int, int, unsigned char*, char*);
using Model525Fn = int(const unsigned char*, int, int, char*);
using QueryFn = int(const unsigned char*, int, unsigned char*, char*);
using GoodsFn = int(unsigned char*, int, const char*, const char*, const char*, const char*,
                    const char*, const char*);
using Goods3Fn = int(unsigned char*, int, const char*, const char*, const char*, const char*,
                     const char*, const char*, const char*, const char*, const char*, int);
using LotFn = int(unsigned char*, int, const char*, const char*, const char*, const char*);

constexpr char kUntouched = '\xEE';

std::string Letters(std::size_t n, char first = 'A') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
  return s;
}

std::string Fields(std::initializer_list<std::string> fields) {
  std::string text;
  // The separator follows each field, the last and the empty ones too, so an empty field still
  // adds one byte.
  for (const std::string& f : fields) text += f + '\x01';
  return text;
}

// A text buffer of exactly `size` bytes; what the decoder wrote is the
// part before the first untouched byte, and everything after it must be
// untouched.
class TextBuffer {
 public:
  explicit TextBuffer(std::size_t size) : bytes_(size, kUntouched) {}
  char* data() { return bytes_.data(); }
  std::string Written() const {
    // If no untouched byte is left, end is the end of the buffer and the whole of it is returned.
    // The decoders add no closing zero; it would show up here as part of the text.
    const auto end = std::find(bytes_.begin(), bytes_.end(), kUntouched);
    EXPECT_TRUE(std::all_of(end, bytes_.end(), [](char c) { return c == kUntouched; }));
    return std::string(bytes_.begin(), end);
  }

 private:
  std::vector<char> bytes_;
};

class RecordExportsTest : public ::testing::Test {
 protected:
  LoadedLibrary& lib = LoadedLibrary::Get();

  void SetUp() override {
    lib.Resolve<int()>("USB_Close")();
    lib.ResetFolder();
  }
  // A report to a closed device would still be traced, so an empty trace shows that none was sent.
  // The line of the close in SetUp is gone with the reset.
  void TearDown() override { EXPECT_TRUE(lib.TraceLines().empty()) << "the device was used"; }
};

// A transaction record, layout 1: kind at 3, body from 4.
Bytes TransactionRecord() {
  // Numbers are stored high byte first, 0x1234 for 4660, and dates keep their decimal digits as
  // hex digits, 0x17 for 2017. Values are hundredths: 0xFFFFFF9C is -100, shown as -1.00.
  Bytes r = {0x01, 0x2A, 0x00, 0x35,  // report id, length byte, not examined, kind
             0xA7, 0x05, 0x04, 0x03, 0x02, 0x04, 0x00,  // number, lengths 5 4 3 2 4, unused
             0x12, 0x34,                                // record number
             0x17, 0x07, 0x13, 0x09, 0x05, 0x00,        // date
             0xFF, 0xFF, 0xFF, 0x9C,                    // value 1
             0x00, 0x00, 0x30, 0x39};                   // value 2
  // The literal is split after \x01 because a hex escape takes in all hex digits that follow:
  // joined, the text would end in the single byte 0x1E.
  for (char c : std::string("GOODS" "4711" "a\tb" "KG" "no\x01" "e")) r.push_back(static_cast<std::uint8_t>(c));
  return r;
}

TEST_F(RecordExportsTest, AnalyseData2) {
  const Bytes record = TransactionRecord();  // exactly its own size
  TextBuffer text(324);
  std::array<unsigned char, 5> head{0, 0, 0, 0, 0x77};
  EXPECT_EQ(lib.Resolve<TransactionFn>("AnalyseData2")(record.data(), 0, 1, head.data(), text.data()),
            0);
  // The tab in the third text comes out as a separator, the 01 byte in the fifth as a space. Value
  // 2 is written before value 1, and the number byte 0xA7 shows as 7, without its high bits.
  EXPECT_EQ(text.Written(), "GOODS\x01" "4711\x01" "a\x01" "b\x01" "KG\x01" "no e\x01"
                            "      123.45\x01" "       -1.00\x01" "7\x01" "53\x01" "4660\x01"
                            "2017-07-13 09:05:00\x01");
  EXPECT_THAT(head, ElementsAre(0xFD, 0xFA, 0x35, 0x01, 0x77));
}

TEST_F(RecordExportsTest, AnalyseData2LongestRecordInItsExtent) {
  for (int layout : {0, 1}) {
    const std::size_t body = layout == 0 ? 5 : 4;
    Bytes record(body + 283, 0);  // exactly what the decoder may read
    record[layout == 0 ? 2 : 3] = 255;
    // The extent is 23 fixed bytes and 260 of text. The five length bytes at 0xFF ask for 1275, so
    // the decoder has to cut them to stay in the block, and the result still fills the text buffer
    // to its last byte.
    for (std::size_t k = 0; k <= 5; ++k) record[body + k] = 0xFF;
    record[body + 7] = record[body + 8] = 0xFF;
    record[body + 15] = 0x80;
    record[body + 19] = 0x80;
    for (std::size_t i = body + 23; i < record.size(); ++i) record[i] = 'a' + i % 26;
    TextBuffer text(324);
    std::array<unsigned char, 4> head{};
    lib.Resolve<TransactionFn>("AnalyseData2")(record.data(), 0, layout, head.data(), text.data());
    EXPECT_EQ(text.Written().size(), 324u) << layout;
  }
}

TEST_F(RecordExportsTest, AnalyseDataK8AndT4AreOneDecoder) {
  Bytes r = {0x01, 0x2A, 0x00, 0x42, 0x03, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x09, 0x01, 0x00,
             0x00, 0x07, 0x21, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00,
             0x00, 0x00, 0x00, 0x96, 0xFF, 0xFF, 0xFF, 0x38};
  for (char c : std::string("T1" "T2" "HEAD\tTAIL" "E")) r.push_back(static_cast<std::uint8_t>(c));
  // The empty third text still gives three separators. What follows the tab in the seventh text
  // moves to the end, after the date, and here too the second value comes first: 0xFFFFFF38 is
  // -200, shown as -2.00.
  const std::string expected = Fields({"T1", "T2", "\x01\x01", "", "", "", "HEAD", "E",
                                       "       -2.00", "        1.50", "3", "66", "7",
                                       "2021-01-02 03:04:05", "TAIL"});
  for (const char* name : {"AnalyseDataK8", "AnalyseDataT4"}) {
    TextBuffer text(581);
    std::array<unsigned char, 4> head{};
    EXPECT_EQ(lib.Resolve<TransactionFn>(name)(r.data(), 0, 1, head.data(), text.data()), 0);
    EXPECT_EQ(text.Written(), expected) << name;
    EXPECT_THAT(head, ElementsAre(0xFD, 0xFA, 0x42, 0x01)) << name;
  }
}

TEST_F(RecordExportsTest, AnalyseDataK8LongestRecordInItsExtent) {
  Bytes record(5 + 724, 0);
  record[2] = 1;
  for (std::size_t k = 1; k <= 8; ++k) record[5 + k] = 0xFF;
  for (std::size_t i = 5 + 28; i < record.size(); ++i) record[i] = 'a' + i % 26;
  // The first six texts count 63 bytes each despite their length bytes of 0xFF, so the seventh
  // starts at 28 + 6 * 63 in the body and the tab stands behind its first 40 bytes.
  record[5 + 28 + 6 * 63 + 40] = '\t';
  TextBuffer text(581);
  std::array<unsigned char, 4> head{};
  lib.Resolve<TransactionFn>("AnalyseDataK8")(record.data(), 0, 0, head.data(), text.data());
  EXPECT_EQ(text.Written().size(), 6 * 63 + 40 + 63 + 24 + 1 + 1 + 1 + 19 + 22 + 15u);
}

TEST_F(RecordExportsTest, AnalyseData525) {
  Bytes r = {0x01, 0x20, 0x00, 0x10, 20, 0xA3, 20, 0x00, 0x00, 0x05, 0xDC, 0x01, 0x02};
  // The length 7 is needed, as the string would otherwise end at the first zero, after AB. Each
  // zero ends a text, and the E behind the second is dropped.
  for (char c : std::string("AB\0CD\0E", 7)) r.push_back(static_cast<std::uint8_t>(c));
  r.resize(26, 0);
  for (char c : std::string("TAIL")) r.push_back(static_cast<std::uint8_t>(c));
  r.push_back(0x55);  // the last two bytes are never tail text
  r.push_back(0x66);
  TextBuffer text(220);
  EXPECT_EQ(lib.Resolve<Model525Fn>("AnalyseData525")(r.data(), static_cast<int>(r.size()), 0,
                                                      text.data()),
            0);
  // Values are thousandths in this decoder: 0x05DC is 1500, shown as 1.50.
  EXPECT_EQ(text.Written(), Fields({"AB", "CD", "TAIL", "        1.50", "3", "16", "258", "Y"}));
}

TEST_F(RecordExportsTest, AnalyseData525LongestRecordInItsExtent) {
  Bytes record(324, 'p');
  record[3] = 1;
  record[4] = 255;
  record[5] = 0x80;
  record[6] = 255;
  record[100] = 0;  // ends area text 1; area text 2 runs to the scan's end
  TextBuffer text(220);
  // The size argument claims 1000 bytes but the block has 324, so the decoder must keep to its own
  // limits. Texts stop at 63 characters. The value is four p bytes, 0x70707070 or 1886417008,
  // rounded to 1886417.01.
  lib.Resolve<Model525Fn>("AnalyseData525")(record.data(), 1000, 0, text.data());
  EXPECT_EQ(text.Written(), Fields({std::string(63, 'p'), std::string(63, 'p'),
                                    std::string(63, 'p'), "  1886417.01", "0", "1", "28784", "N"}));
}

TEST_F(RecordExportsTest, AnalyseQueryData) {
  auto query = lib.Resolve<QueryFn>("AnalyseQueryData");
  const Bytes kindOne = {0x01, 0x07, 0x05, 0x00, 0x09, 0x01, 0x03};
  TextBuffer text(204);
  std::array<unsigned char, 5> head{0, 0, 0, 0, 0x77};
  // This record ends at byte 6, so the field that kind 16 takes from byte 7 has to be filled
  // without reading it; it shows 1. The head gets bytes 0, 1, 2 and 4.
  EXPECT_EQ(query(kindOne.data(), 7, head.data(), text.data()), 4);
  EXPECT_EQ(text.Written(), std::string("\x01\x01\x01" "1\x01" "1\x01" "5\x01" "3\x01\x01\x01\x01"));
  EXPECT_THAT(head, ElementsAre(0x01, 0x07, 0x05, 0x09, 0x77));

  Bytes kindSixteen = {0x01, 0x07, 0x05, 0x00, 0x09, 16, 0x03, 0x2A, 50, 2, 1};
  for (char c : Letters(50) + "BC" + "D") kindSixteen.push_back(static_cast<std::uint8_t>(c));
  TextBuffer sixteen(204);
  EXPECT_EQ(query(kindSixteen.data(), 0, head.data(), sixteen.data()), 4);
  // The first text is cut to 40 characters, yet the next is looked for after all 50, so BC and D
  // come out whole. The size argument of 0 does not stop the decoding.
  EXPECT_EQ(sixteen.Written(), Fields({Letters(40), "BC", "D", "16", "42", "5", "3", "", "", ""}));

  const Bytes kindSeven = {0x01, 0x07, 0x05, 0x00, 0x09, 0x07};
  TextBuffer seven(204);
  EXPECT_EQ(query(kindSeven.data(), 6, head.data(), seven.data()), -2);
  EXPECT_EQ(seven.Written(), std::string(4, '\0'));
}

TEST_F(RecordExportsTest, NullBuffersWriteNothing) {
  const Bytes record = TransactionRecord();
  TextBuffer text(324);
  std::array<unsigned char, 4> head{};
  // One null buffer keeps a decoder from writing to the other one as well. The return value need
  // not show it: the transaction and 525 decoders still give 0, and ReturnGoodsInfo gives back the
  // offset it was passed.
  EXPECT_EQ(lib.Resolve<TransactionFn>("AnalyseData2")(nullptr, 0, 1, head.data(), text.data()), 0);
  EXPECT_EQ(lib.Resolve<TransactionFn>("AnalyseDataK8")(record.data(), 0, 1, nullptr, text.data()), 0);
  EXPECT_EQ(lib.Resolve<Model525Fn>("AnalyseData525")(record.data(), 10, 0, nullptr), 0);
  EXPECT_EQ(lib.Resolve<QueryFn>("AnalyseQueryData")(record.data(), 0, head.data(), nullptr), -2);
  EXPECT_EQ(text.Written(), "");
  EXPECT_THAT(head, ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(lib.Resolve<GoodsFn>("ReturnGoodsInfo")(nullptr, 5, "A", "", "", "", "", ""), 5);
}

// An answer buffer with a margin before and after the block.
class AnswerBuffer {
 public:
  AnswerBuffer(int offset, std::size_t block) : offset_(offset), bytes_(offset + block, 0xEE) {}
  unsigned char* data() { return bytes_.data(); }
  int offset() const { return offset_; }
  Bytes Block() const {
    // The answer starts at the offset, and the bytes before it must stay as they were. The vector
    // ends with the block, so a write past it leaves the allocation.
    EXPECT_TRUE(std::all_of(bytes_.begin(), bytes_.begin() + offset_,
                            [](std::uint8_t b) { return b == 0xEE; }));
    return Bytes(bytes_.begin() + offset_, bytes_.end());
  }

 private:
  int offset_;
  Bytes bytes_;
};

TEST_F(RecordExportsTest, ReturnGoodsInfo) {
  auto goods = lib.Resolve<GoodsFn>("ReturnGoodsInfo");
  AnswerBuffer example(4, 23);  // exactly the block after the offset
  // The block is two length bytes, three four-byte values, then the texts: ABC, 20 07, the empty
  // fourth argument and 00 make 6 bytes, XY and 00 make 3. 19.99 must be rounded to 1999, 0x07CF,
  // as 19.99 * 100 in double is just below it. The result is 4 + 23, the offset behind the block.
  EXPECT_EQ(goods(example.data(), 4, "ABC", "", "XY", "", "19.99", ""), 27);
  EXPECT_EQ(example.Block(), Bytes({0x06, 0x03, 0x00, 0x00, 0x07, 0xCF, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0x41, 0x42, 0x43, 0x20, 0x07, 0x00, 0x58, 0x59, 0x00}));
  AnswerBuffer empty(0, 14);
  // Null counts as an empty text, and empty texts add nothing here, not even a closing zero.
  EXPECT_EQ(goods(empty.data(), 0, "", nullptr, "", "", "", ""), 14);
  EXPECT_EQ(empty.Block(), Bytes(14, 0));
  // value3 is the sixth argument, before value1 and value2.
  AnswerBuffer order(0, 14);
  EXPECT_EQ(goods(order.data(), 0, "", "", "", "3", "1", "2"), 14);
  EXPECT_EQ(order.Block(), Bytes({0, 0, 0, 0, 0, 100, 0, 0, 0, 200, 0, 0, 1, 44}));
}

TEST_F(RecordExportsTest, ReturnGoodsInfo3) {
  AnswerBuffer answer(2, 25);
  EXPECT_EQ(lib.Resolve<Goods3Fn>("ReturnGoodsInfo3")(answer.data(), 2, "", "", "", "Q", "", "4",
                                                      "1.15", "-1.15", "", 0x1FF),
            27);
  // Four length bytes and the low byte of 0x1FF come first, then four values, with the "4" put
  // last as 400, 0x190. The empty text, 20 07, Q and 00 form one part of 4 bytes. -1.15 is -115,
  // 0xFFFFFF8D.
  EXPECT_EQ(answer.Block(), Bytes({0x00, 0x00, 0x04, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x73, 0xFF, 0xFF,
                                   0xFF, 0x8D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x90,
                                   0x20, 0x07, 0x51, 0x00}));
}

TEST_F(RecordExportsTest, ReturnLotInfo2) {
  AnswerBuffer answer(0, 10);
  EXPECT_EQ(lib.Resolve<LotFn>("ReturnLotInfo2")(answer.data(), 0, "L1", "", "X", "1.5"), 10);
  // 1.5 is 150, 0x96. Tabs join the three texts, so the empty one leaves two in a row, and no zero
  // closes the block.
  EXPECT_EQ(answer.Block(), Bytes({0x01, 0x00, 0x00, 0x00, 0x96, 0x4C, 0x31, 0x09, 0x09, 0x58}));
}

}  // namespace
}  // namespace retaillink::testing
