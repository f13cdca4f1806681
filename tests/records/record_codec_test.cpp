// The record decoders and answer encoders as pure functions: records in,
// host texts out, byte for byte; answers out byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "records/field_format.hpp"
#include "records/record_codec.hpp"

namespace retaillink::testing {
namespace {

using namespace retaillink::records;
using Bytes = std::vector<std::uint8_t>;

// Prefill for buffers that a decoder or encoder writes into. A byte that still holds it counts as
// not written, so the checks around a text or an answer compare against this value.
constexpr std::uint8_t kUntouched = 0xEE;

// A host text: every field followed by 0x01.
std::string Fields(std::initializer_list<std::string> fields) {
  std::string text;
  // Each field brings its own separator, the last one included, so an empty field still adds one
  // byte. Fields({"", "CD"}) is 0x01, C, D, 0x01.
  for (const std::string& f : fields) text += f + '\x01';
  return text;
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// n distinct printable bytes, so that a cut in the wrong place shows.
std::string Letters(std::size_t n, char first = 'A') {
  std::string s;
  // The sequence starts again after 26 bytes: Letters(50) runs A to Z and then A to X. Starting
  // points differ between neighbouring texts in the tests so that bytes taken from the wrong text
  // also show.
  for (std::size_t i = 0; i < n; ++i)
    s += static_cast<char>(static_cast<unsigned char>(first) + i % 26);
  return s;
}

void Put(Bytes& record, std::size_t at, std::string_view bytes) {
  // Grows the record and never shrinks it. A gap between the old end and the new bytes is filled
  // with zeros by resize, and bytes already present in the range are overwritten.
  if (record.size() < at + bytes.size()) record.resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
}
void PutByte(Bytes& record, std::size_t at, std::uint8_t b) {
  if (record.size() <= at) record.resize(at + 1);
  record[at] = b;
}
void PutBE(Bytes& record, std::size_t at, std::uint32_t v, int width) {
  // The most significant byte goes first. With v = 0x1234 and width 2, k = 0 shifts by 8 and
  // stores 0x12, and k = 1 shifts by 0 and stores 0x34.
  for (int k = 0; k < width; ++k) {
    PutByte(record, at + static_cast<std::size_t>(k),
            static_cast<std::uint8_t>(v >> (8 * (width - 1 - k))));
  }
}

// What a decoder gave: the text it reported and the head.
struct Decoded {
  std::string text;
  // Starts out prefilled, so a decoder that does not write the head leaves four 0xEE bytes. That
  // is the case for the 525 records, whose wrapper ignores the head it is handed.
  std::array<std::uint8_t, 4> head{kUntouched, kUntouched, kUntouched, kUntouched};
};

// Runs a decoder into a text buffer of exactly its promised size,
// prefilled, and checks that nothing after the reported text was touched.
template <typename Decode>
Decoded Run(std::size_t textSize, Decode&& decode) {
  Decoded d;
  Bytes out(textSize, kUntouched);
  // The decoder gets a view of the head inside the result and a text span of exactly textSize
  // bytes. It returns how many text bytes it wrote, and the checks below rest on that count.
  const std::size_t n = decode(HeadBytes(d.head), std::span(out));
  // This check does not stop the function. A count above textSize is reported here, and the min
  // further down then keeps the copy inside the buffer.
  EXPECT_LE(n, textSize);
  for (std::size_t i = n; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kUntouched) << "byte " << i << " after the text was written";
  }
  d.text.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(n, textSize)));
  return d;
}

// ---- Transaction records --------------------------------------------------

struct Transaction {
  // Layout 0 has the kind in byte 2 and any other value has it in byte 3. The start of the body
  // moves with it: byte 5 for layout 0, byte 4 for layout 1.
  std::int32_t layout = 1;
  std::uint8_t kind = 0x21;
  // The decoder shows the low four bits alone, as a decimal: 0xA7 comes out as 7 and 0x0F as 15.
  std::uint8_t number = 0x05;                              // body byte 0 as stored
  std::array<std::string, 5> texts;                        // texts 1 to 5
  // When set, these replace the sizes of the texts in the length bytes, while Build still lays the
  // texts down at their real sizes. This lets a test set the high bits of a length byte or claim
  // more bytes than are stored.
  std::optional<std::array<std::uint8_t, 5>> lengthBytes;  // body 1 to 5 as stored
  std::uint16_t recordNumber = 300;
  std::array<std::uint8_t, 6> date{0x17, 0x07, 0x13, 0x09, 0x05, 0x00};
  // Signed hundredths in two's complement. The host text shows value2 before value1, so the two
  // appear in the opposite order to the record.
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;

  Bytes Build() const {
    const std::size_t body = BodyStart(layout);
    // The fixed part of the body takes 23 bytes: the number at 0, five lengths at 1 to 5, a byte
    // left zero at 6, the record number at 7, the date at 9, value1 at 15 and value2 at 19. The
    // texts follow from 23.
    Bytes r(body + 23, 0);
    r[0] = 0x01;
    r[1] = 0x3C;
    r[layout == 0 ? 2 : 3] = kind;
    r[body] = number;
    for (std::size_t k = 0; k < 5; ++k) {
      r[body + 1 + k] =
          lengthBytes ? (*lengthBytes)[k] : static_cast<std::uint8_t>(texts[k].size());
    }
    PutBE(r, body + 7, recordNumber, 2);
    for (std::size_t k = 0; k < 6; ++k) r[body + 9 + k] = date[k];
    PutBE(r, body + 15, value1, 4);
    PutBE(r, body + 19, value2, 4);
    // The texts lie end to end without separators, so the place of each one depends on the lengths
    // of those before it. A wrong length therefore shifts the texts that come after.
    std::size_t pos = body + 23;
    for (const std::string& t : texts) {
      Put(r, pos, t);
      pos += t.size();
    }
    return r;
  }
};

Decoded Decode2(const Bytes& record, std::int32_t layout) {
  return Run(kTransactionTextSize, [&](HeadBytes head, std::span<std::uint8_t> text) {
    return AnalyseData2(record, 0, layout, head, text);
  });
}

// Passes on the layout the record was built with, so that building and decoding agree. Tests that
// want them to differ, or that change the bytes after Build, call the other overload.
Decoded Decode2(const Transaction& t) { return Decode2(t.Build(), t.layout); }

// Fields 6 to 11 of the default transaction.
std::string DefaultTail(const Transaction& t) {
  // Only the number, the kind and the record number follow the transaction given. The two values
  // and the date are the defaults written out, so a test that changes those has to spell out its
  // own tail.
  return Fields({"        0.00", "        0.00", std::to_string(t.number & 0x0F),
                 std::to_string(t.kind), std::to_string(t.recordNumber), "2017-07-13 09:05:00"});
}

// Traces one value of each sort. 0x00003039 is 12345 and shows as 123.45, 0xFFFFFF9C is -100 and
// shows as -1.00, kind 0x35 is 53 and record number 0x1234 is 4660. The tab in text 3 becomes a
// separator, so that text yields two fields.
TEST(AnalyseData2Test, AWholeRecordByteForByte) {
  Transaction t;
  t.layout = 0;
  t.kind = 0x35;
  t.number = 0xA7;
  t.texts = {"GOODS", "4711", "a\tb", "KG", "note"};
  t.recordNumber = 0x1234;
  t.value1 = 0xFFFFFF9C;
  t.value2 = 0x00003039;
  Decoded d = Decode2(t);
  EXPECT_EQ(d.text,
            "GOODS\x01"
            "4711\x01"
            "a\x01"
            "b\x01"
            "KG\x01"
            "note\x01"
            "      123.45\x01"
            "       -1.00\x01"
            "7\x01"
            "53\x01"
            "4660\x01"
            "2017-07-13 09:05:00\x01");
  EXPECT_THAT(d.head, ::testing::ElementsAre(0xFD, 0xFA, 0x35, 0x01));
}

TEST(AnalyseData2Test, AllTextsAbsent) {
  Transaction t;
  // The two blanks belong to a text 1 whose length is zero. A text 1 that has a length but starts
  // with a zero byte gives an empty field without blanks, which the field form cases check.
  const Decoded d = Decode2(t);
  // Two blanks, then the separators of fields 1 and 2, the two bytes of
  // field 3 and its separator, the separators of fields 4 and 5.
  EXPECT_EQ(d.text, "  " + Repeat('\x01', 7) + DefaultTail(t));
}

// An absent text 3 and an empty one differ. With length zero it gives two 0x01 bytes before its
// separator, but with a length and a leading zero byte it gives the separator alone. The last case
// has 0xC3 as the length byte of text 1, of which the low six bits leave 3.
TEST(AnalyseData2Test, FieldForms) {
  struct Case {
    const char* name;
    std::array<std::string, 5> texts;
    std::optional<std::array<std::uint8_t, 5>> lengthBytes;
    std::string fields1to5;
  } cases[] = {
      {"tabs of text 3 split the field",
       {"x", "", "a\tb\tc", "", ""},
       {},
       Fields({"x", "",
               "a\x01"
               "b\x01"
               "c",
               "", ""})},
      {"text 3 present but starting with a zero",
       {"x", "", std::string("\0z", 2), "", ""},
       {},
       Fields({"x", "", "", "", ""})},
      {"text 1 present but starting with a zero: no blanks",
       {std::string("\0ab", 3), "CD", "", "", ""},
       {},
       Fields({"", "CD", "\x01\x01", "", ""})},
      {"a zero ends a text, the next starts after its whole length",
       {"A", std::string("BC\0DE", 5), "F", std::string("G\0", 2), "H"},
       {},
       Fields({"A", "BC", "F", "G", "H"})},
      {"text 5 shows 40 of 50 bytes",
       {"x", "", "", "", Letters(50)},
       {},
       Fields({"x", "", "\x01\x01", "", Letters(40)})},
      {"0x01 in text 5 is a blank, in text 2 it stays",
       {"x", "p\x01q", "", "", "r\x01s"},
       {},
       Fields({"x", "p\x01q", "\x01\x01", "", "r s"})},
      {"tab in text 1 stays a tab",
       {"a\tb", "", "", "", ""},
       {},
       Fields({"a\tb", "", "\x01\x01", "", ""})},
      {"high bits of the length bytes are not lengths",
       {"abc", "", "", "", ""},
       std::array<std::uint8_t, 5>{0xC3, 0xC0, 0x40, 0xE0, 0x00},
       Fields({"abc", "", "\x01\x01", "", ""})},
  };
  for (const Case& c : cases) {
    // The layout moves the body by one byte and must not change the forms of the fields, so each
    // case has the same expected text under both layouts.
    for (std::int32_t layout : {0, 1}) {
      Transaction t;
      t.layout = layout;
      t.texts = c.texts;
      t.lengthBytes = c.lengthBytes;
      EXPECT_EQ(Decode2(t).text, c.fields1to5 + DefaultTail(t)) << c.name << ", layout " << layout;
    }
  }
}

// Checks the extremes of the numbers and the date. 0x80000000 is -2147483648 hundredths and fills
// the 12 characters as -21474836.48. Date bytes are shown as two hex digits each without a range
// check: 0x1A after the fixed 20 gives the year 201a.
TEST(AnalyseData2Test, ValuesDatesAndNumbers) {
  struct Case {
    std::uint32_t value1, value2;
    std::array<std::uint8_t, 6> date;
    std::uint8_t number, kind;
    std::uint16_t recordNumber;
    std::string fields6to11;
  } cases[] = {
      {0xFFFFFF9C,
       0x00003039,
       {0x17, 0x07, 0x13, 0x09, 0x05, 0x00},
       0xA7,
       200,
       0,
       Fields({"      123.45", "       -1.00", "7", "200", "0", "2017-07-13 09:05:00"})},
      {0x80000000,
       0x7FFFFFFF,
       {0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F},
       0x0F,
       0,
       65535,
       Fields({" 21474836.47", "-21474836.48", "15", "0", "65535", "201a-2b-3c 4d:5e:6f"})},
      {1,
       0xFFFFFFFF,
       {0x99, 0x12, 0x31, 0x23, 0x59, 0x59},
       0xF0,
       1,
       1,
       Fields({"       -0.01", "        0.01", "0", "1", "1", "2099-12-31 23:59:59"})},
  };
  for (const Case& c : cases) {
    Transaction t;
    // A text 1 that is present keeps the two blanks out of the expected text, so the cases differ
    // in fields 6 to 11 alone.
    t.texts[0] = "k";
    t.value1 = c.value1;
    t.value2 = c.value2;
    t.date = c.date;
    t.number = c.number;
    t.kind = c.kind;
    t.recordNumber = c.recordNumber;
    EXPECT_EQ(Decode2(t).text, Fields({"k", "", "\x01\x01", "", ""}) + c.fields6to11);
  }
}

TEST(AnalyseData2Test, LayoutPlacesTheKindAndTheBody) {
  // The same bytes read with layout 0 and 1.
  Bytes r(40, 0);
  r[2] = 0x11;  // kind for layout 0
  r[3] = 0x22;  // kind for layout 1; for layout 0 not examined
  r[4] = 0x03;  // body byte 0 for layout 1; for layout 0 not examined
  r[5] = 0x04;  // body byte 0 for layout 0; text 1 length for layout 1
  // With layout 0 the number is the 0x04 in byte 5 and the kind is 0x11, shown as 17. The expected
  // piece starts with a separator, so that a longer number ending in 4 cannot match it.
  const Decoded zero = Decode2(r, 0);
  EXPECT_THAT(zero.head, ::testing::ElementsAre(0xFD, 0xFA, 0x11, 0x01));
  EXPECT_THAT(zero.text, ::testing::HasSubstr("\x01"
                                              "4\x01"
                                              "17\x01"));
  // Any layout other than 0 reads as layout 1, the negative one included. The number is then the
  // 0x03 in byte 4 and the kind 0x22 shows as 34.
  for (std::int32_t layout : {1, -1, 7}) {
    const Decoded other = Decode2(r, layout);
    EXPECT_THAT(other.head, ::testing::ElementsAre(0xFD, 0xFA, 0x22, 0x01));
    EXPECT_THAT(other.text, ::testing::HasSubstr("\x01"
                                                 "3\x01"
                                                 "34\x01"));
  }
}

// Puts each field at its widest. The texts take 3 * 64 + 32 + 41 = 265 bytes with their
// separators, the two values 26, the three numbers 3 + 4 + 6 = 13 and the date 20, together 324.
// The size constant has to match this sum exactly.
TEST(AnalyseData2Test, LongestRecordFitsItsExtentAndTextSize) {
  for (std::int32_t layout : {0, 1}) {
    Transaction t;
    t.layout = layout;
    t.kind = 255;
    t.number = 0x0F;
    t.recordNumber = 65535;
    t.value1 = 0x80000000;
    t.value2 = 0x80000000;
    t.texts = {Letters(63), Letters(63, 'a'), Letters(63, 'B'), Letters(31, 'b'),
               Letters(255, 'C')};
    // 0xFF in each length byte reads as 63 for texts 1 to 3, 31 for text 4 and 255 for text 5. The
    // texts are built with just these sizes, so a mask that is too wide or too narrow moves the
    // later texts.
    t.lengthBytes = std::array<std::uint8_t, 5>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes record = t.Build();
    // Only the bytes up to the extent are there to read.
    record.resize(TransactionRecordExtent(layout));
    const Decoded d = Decode2(record, layout);
    EXPECT_EQ(d.text.size(), kTransactionTextSize);
    EXPECT_EQ(d.text, Fields({Letters(63), Letters(63, 'a'), Letters(63, 'B'), Letters(31, 'b'),
                              Letters(40, 'C'), "-21474836.48", "-21474836.48", "15", "255",
                              "65535", "2017-07-13 09:05:00"}));
  }
}

TEST(AnalyseData2Test, BytesBeyondTheRecordSpanReadAsZero) {
  Transaction t;
  t.texts = {"ABCDEF", "", "", "", ""};
  Bytes record = t.Build();
  // Texts 2 to 5 are empty, so the record ends with text 1. Its length byte still says 6, but the
  // last three bytes are gone and read as zeros. The first zero ends the text, which leaves ABC.
  record.resize(record.size() - 3);  // text 1 cut short
  EXPECT_EQ(Decode2(record, 1).text, Fields({"ABC", "", "\x01\x01", "", ""}) + DefaultTail(t));
  // An empty span decodes like a record of zeros. The texts count as absent, and the six zero date
  // bytes give 2000-00-00 00:00:00.
  EXPECT_EQ(Decode2(Bytes{}, 1).text,
            "  " + Repeat('\x01', 7) +
                Fields({"        0.00", "        0.00", "0", "0", "0", "2000-00-00 00:00:00"}));
}

TEST(AnalyseData2Test, ASmallTextSpanGetsTheTextCut) {
  Transaction t;
  t.texts = {"ABCDEF", "", "", "", ""};
  const Bytes record = t.Build();
  std::array<std::uint8_t, 4> head{};
  Bytes out(10, kUntouched);
  // The span is shorter than the text needs. The decoder fills it, returns its size and not the
  // size of the full text, and leaves the byte right after the span alone.
  EXPECT_EQ(AnalyseData2(record, 0, 1, head, std::span(out).first(4)), 4u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "ABCD");
  EXPECT_EQ(out[4], kUntouched);
}

// ---- K8 records -----------------------------------------------------------

struct K8 {
  std::int32_t layout = 1;
  std::uint8_t kind = 0x42;
  std::uint8_t number = 0x03;
  std::array<std::string, 8> texts;
  // As in the transaction record, these replace the real text sizes in the length bytes without
  // moving the texts that Build lays down.
  std::optional<std::array<std::uint8_t, 8>> lengthBytes;
  std::uint16_t recordNumber = 7;
  std::array<std::uint8_t, 6> date{0x21, 0x01, 0x02, 0x03, 0x04, 0x05};
  // The defaults are signed hundredths with opposite signs: 150 is 1.50 and 0xFFFFFF38 is -200, or
  // -2.00. If the two were swapped, the default tail would show it.
  std::uint32_t value1 = 150;
  std::uint32_t value2 = 0xFFFFFF38;

  Bytes Build() const {
    const std::size_t body = BodyStart(layout);
    // The fixed part takes 28 bytes: the number at 0, eight lengths at 1 to 8, the record number
    // at 10, the date at 12, value1 at 20 and value2 at 24. Bytes 9, 18 and 19 belong to no field.
    Bytes r(body + 28, 0);
    r[layout == 0 ? 2 : 3] = kind;
    r[body] = number;
    for (std::size_t k = 0; k < 8; ++k) {
      r[body + 1 + k] =
          lengthBytes ? (*lengthBytes)[k] : static_cast<std::uint8_t>(texts[k].size());
    }
    // Filled with something other than zero so that a read at the wrong place shows. A record
    // number taken one byte too early would be 0x9900, or 39168, instead of the default 7.
    r[body + 9] = 0x99;  // not used
    PutBE(r, body + 10, recordNumber, 2);
    for (std::size_t k = 0; k < 6; ++k) r[body + 12 + k] = date[k];
    r[body + 18] = 0x99;  // not used
    r[body + 19] = 0x99;
    PutBE(r, body + 20, value1, 4);
    PutBE(r, body + 24, value2, 4);
    std::size_t pos = body + 28;
    for (const std::string& t : texts) {
      Put(r, pos, t);
      pos += t.size();
    }
    return r;
  }
};

Decoded DecodeK8(const Bytes& record, std::int32_t layout) {
  return Run(kK8TextSize, [&](HeadBytes head, std::span<std::uint8_t> text) {
    return AnalyseDataK8(record, 0, layout, head, text);
  });
}
Decoded DecodeK8(const K8& k) { return DecodeK8(k.Build(), k.layout); }

// Fields 9 to 14 of the default K8 record.
std::string K8Numbers(const K8& k) {
  // Holds the default values and date as fixed texts, value2 first. Only the number, kind and
  // record number are taken from the record.
  return Fields({"       -2.00", "        1.50", std::to_string(k.number & 0x0F),
                 std::to_string(k.kind), std::to_string(k.recordNumber), "2021-01-02 03:04:05"});
}

// Text 3 and text 7 both split at a tab, but differently. The second part of text 3 follows at
// once as a field of its own, while the part of text 7 after its tab moves to the very end, behind
// the date.
TEST(AnalyseDataK8Test, AWholeRecordByteForByte) {
  K8 k;
  k.texts = {"T1", "T2", "a\tb", "T4", "T5", "T6", "HEAD\tTAIL", "T8"};
  const Decoded d = DecodeK8(k);
  EXPECT_EQ(d.text,
            "T1\x01"
            "T2\x01"
            "a\x01"
            "b\x01"
            "T4\x01"
            "T5\x01"
            "T6\x01"
            "HEAD\x01"
            "T8\x01"
            "       -2.00\x01"
            "        1.50\x01"
            "3\x01"
            "66\x01"
            "7\x01"
            "2021-01-02 03:04:05\x01"
            "TAIL\x01");
  EXPECT_THAT(d.head, ::testing::ElementsAre(0xFD, 0xFA, 0x42, 0x01));
}

TEST(AnalyseDataK8Test, AllTextsAbsent) {
  K8 k;
  // The ten separators are one each for fields 1 and 2, three for the absent text 3, and one each
  // for texts 4 to 8. The last separator ends the empty tail of text 7.
  EXPECT_EQ(DecodeK8(k).text, "  " + Repeat('\x01', 10) + K8Numbers(k) + "\x01");
}

// The head shows at most 40 bytes and the tail at most 32. A zero byte ends the text before the
// split is looked for, so a tab behind a zero gives no tail. 0x01 turns into a blank in the head
// and stays as it is in the tail.
TEST(AnalyseDataK8Test, TextSevenSplitsAtItsFirstTab) {
  struct Case {
    const char* name;
    std::string seven;
    std::string head, tail;
  } cases[] = {
      {"head and tail", "ABCD\tWXYZ", "ABCD", "WXYZ"},
      {"tab first", "\t" + Letters(20), "", Letters(20)},
      {"no tab, 50 bytes", Letters(50), Letters(40), ""},
      {"tab at 45", Letters(45) + "\t" + "wxyz", Letters(40), "wxyz"},
      {"tab at 5, 45 after", Letters(5) + "\t" + Letters(45, 'a'), Letters(5), Letters(32, 'a')},
      {"only the first tab splits", "a\tb\tc", "a", "b\tc"},
      {"0x01 is a blank in the head only",
       "a\x01"
       "b\tc\x01"
       "d",
       "a b",
       "c\x01"
       "d"},
      {"a zero before the tab hides it", std::string("ab\0\tcd", 6), "ab", ""},
      {"a zero ends the tail", std::string("ab\tcd\0ef", 8), "ab", "cd"},
      {"tab at the end", "abc\t", "abc", ""},
  };
  for (const Case& c : cases) {
    K8 k;
    k.texts[6] = c.seven;
    // The 0x01 at the end of text 8 is expected back unchanged. It shows that the blank which
    // replaces 0x01 in the head of text 7 is not applied to text 8.
    k.texts[7] = "EIGHT\x01";
    // Texts 1 to 6 are absent here. They give the two blanks and eight separators: 1 + 1 + 3 + 1 +
    // 1 + 1.
    EXPECT_EQ(DecodeK8(k).text, "  " + Repeat('\x01', 8) + Fields({c.head, "EIGHT\x01"}) +
                                    K8Numbers(k) + Fields({c.tail}))
        << c.name;
  }
}

// Only the first 63 bytes of text 7 take part in the split. With a tab at index 41 the tail has 63
// - 42 = 21 bytes left, and with a tab at index 62 it has none. Text 8 still starts after the full
// stored length of text 7, even when that is 255.
TEST(AnalyseDataK8Test, TextsSevenAndEightLongerThanTheWorkArea) {
  struct Case {
    const char* name;
    std::string seven, eight;
    std::string head, eightShown, tail;
  } cases[] = {
      {"a tab beyond the 63 bytes is not seen", Letters(70) + "\t" + "xyz", "E", Letters(40), "E",
       ""},
      {"a tab at index 62 leaves no tail", Letters(62) + "\t" + Letters(30, 'a'), "E", Letters(40),
       "E", ""},
      {"the tail ends with the 63 bytes", Letters(41) + "\t" + Letters(60, 'a'), "E", Letters(40),
       "E", Letters(21, 'a')},
      {"text 8 shows 63 bytes", "", Letters(200), "", Letters(63), ""},
      {"text 8 follows the whole of text 7", Letters(255), "EIGHT", Letters(40), "EIGHT", ""},
  };
  for (const Case& c : cases) {
    K8 k;
    k.texts[6] = c.seven;
    k.texts[7] = c.eight;
    EXPECT_EQ(DecodeK8(k).text, "  " + Repeat('\x01', 8) + Fields({c.head, c.eightShown}) +
                                    K8Numbers(k) + Fields({c.tail}))
        << c.name;
  }
}

TEST(AnalyseDataK8Test, FirstSixTextsTakeTheTransactionForms) {
  K8 k;
  k.texts = {"", "\x01", "", std::string("a\0b", 3), "", "e\tf", "", ""};
  // The high two bits are set in various ways and must not count: 0xC0 and 0x40 leave 0, 0xC1
  // leaves 1, and 0x83 and 0x43 leave 3. Text 1 is therefore absent and shows its blanks, while
  // the single 0x01 of text 2 stays.
  k.lengthBytes = std::array<std::uint8_t, 8>{0xC0, 0xC1, 0x40, 0x83, 0x00, 0x43, 0, 0};
  EXPECT_EQ(DecodeK8(k).text,
            Fields({"  ", "\x01", "\x01\x01", "a", "", "e\tf", "", ""}) + K8Numbers(k) + "\x01");
}

// Places the bytes by hand, so the check does not depend on Build. With the body at byte 4 the
// record number is at 4 + 10 = 14, and 0x01 0x02 reads as 258.
TEST(AnalyseDataK8Test, LayoutOnePlacesTheRecordNumberInBytes14And15) {
  Bytes r(60, 0);
  r[3] = 9;
  r[4] = 0x0C;
  r[14] = 0x01;
  r[15] = 0x02;
  const Decoded d = DecodeK8(r, 1);
  EXPECT_THAT(d.head, ::testing::ElementsAre(0xFD, 0xFA, 9, 0x01));
  EXPECT_THAT(d.text, ::testing::HasSubstr("\x01"
                                           "12\x01"
                                           "9\x01"
                                           "258\x01"
                                           "2000-00-00 00:00:00\x01"));
}

TEST(AnalyseDataK8Test, LongestRecordFitsItsExtentAndTextSize) {
  for (std::int32_t layout : {0, 1}) {
    K8 k;
    k.layout = layout;
    k.kind = 255;
    k.number = 0xFF;
    k.recordNumber = 65535;
    k.value1 = k.value2 = 0x80000000;
    for (std::size_t i = 0; i < 6; ++i) k.texts[i] = Letters(63, static_cast<char>('A' + i));
    // The tab at index 40 leaves 63 - 41 = 22 bytes for the tail, so head and tail together use up
    // the 63 bytes that are looked at. The stored length of 255 puts text 8 as far back as it can
    // go.
    k.texts[6] = Letters(40, 'a') + "\t" + Letters(214, 'b');  // 255 bytes
    k.texts[7] = Letters(255, 'c');
    Bytes record = k.Build();
    record.resize(K8RecordExtent(layout));
    const Decoded d = DecodeK8(record, layout);
    const std::string expected = Fields(
        {Letters(63, 'A'), Letters(63, 'B'), Letters(63, 'C'), Letters(63, 'D'), Letters(63, 'E'),
         Letters(63, 'F'), Letters(40, 'a'), Letters(63, 'c'), "-21474836.48", "-21474836.48", "15",
         "255", "65535", "2021-01-02 03:04:05", Letters(22, 'b')});
    EXPECT_EQ(d.text, expected);
    EXPECT_LE(d.text.size(), kK8TextSize);
  }
}

// ---- 525 records ----------------------------------------------------------

struct Model525 {
  std::uint8_t kind = 0x10;
  // Serves two purposes: the scan of the text area stops before index X, and the tail text starts
  // at record byte X + 6.
  std::uint8_t bound = 40;  // X
  // Bit 0x80 keeps the sign of the value, and without it the value is negated. The low four bits
  // are the number. In the cases tested, the code is Y when bit 0x20 is set and 0x10 is clear, and
  // N otherwise.
  std::uint8_t flags = 0x80;
  // The other limit of the area scan, which ends at index L + 9 or at X, whichever comes first.
  std::uint8_t areaLength = 40;  // L
  std::uint32_t thousandths = 0;
  std::uint16_t recordNumber = 12;
  std::string area;  // from byte 13
  std::string tail;  // from byte X + 6

  Bytes Build() const {
    Bytes r(13, 0);
    r[3] = kind;
    r[4] = bound;
    r[5] = flags;
    r[6] = areaLength;
    PutBE(r, 7, thousandths, 4);
    PutBE(r, 11, recordNumber, 2);
    Put(r, 13, area);
    // Written after the area, so a tail that overlaps the area replaces its bytes there. This
    // needs a bound large enough for the area when a test uses both.
    Put(r, bound + 6u, tail);
    // Makes sure that two bytes follow the tail, as the length of the record counts them. With a
    // bound of 0 that would be 8 bytes, and the max then keeps the 13 fixed bytes in place.
    r.resize(std::max(r.size(), bound + 6u + tail.size() + 2));
    return r;
  }
  // The record's length: the tail text and two bytes after it.
  std::int32_t Length() const { return static_cast<std::int32_t>(bound + 6 + tail.size() + 2); }
};

std::string Decode525(const Bytes& record, std::int32_t length) {
  // The head is not passed on, because this decoder takes none. What remains of the result is the
  // text.
  return Run(kModel525TextSize,
             [&](HeadBytes, std::span<std::uint8_t> text) {
               return AnalyseData525(record, length, 0, text);
             })
      .text;
}
std::string Decode525(const Model525& m) { return Decode525(m.Build(), m.Length()); }

// The zeros cut the area into AB, CD and E, and the third piece is dropped. 1500 thousandths show
// as 1.50, kind 0x10 as 16 and record number 0x0102 as 258.
TEST(AnalyseData525Test, AWholeRecordByteForByte) {
  Model525 m;
  m.flags = 0xA3;
  m.thousandths = 1500;
  m.area = std::string("AB\0CD\0E", 7);
  m.tail = "TAIL";
  m.recordNumber = 0x0102;
  EXPECT_EQ(Decode525(m),
            "AB\x01"
            "CD\x01"
            "TAIL\x01"
            "        1.50\x01"
            "3\x01"
            "16\x01"
            "258\x01"
            "Y\x01");
}

// The value is in thousandths and is shown with two decimals, rounded as printf rounds the double.
// 0.125 is held exactly and goes to the even 0.12, while 0.135 is stored slightly above the tie
// and goes to 0.14. A zero with the sign bit clear keeps its minus.
TEST(AnalyseData525Test, FlagsAndValue) {
  struct Case {
    std::uint8_t flags;
    std::uint32_t thousandths;
    std::string value, number, code;
  } cases[] = {
      {0xA3, 1500, "        1.50", "3", "Y"},
      {0x13, 1500, "       -1.50", "3", "N"},
      {0xAF, 125, "        0.12", "15", "Y"},  // the binary tie rounds to even
      {0x80, 135, "        0.14", "0", "N"},   // 0.135 lies just above the tie
      {0xF0, 0xFFFFFF83, "       -0.12", "0", "N"},
      {0x00, 0, "       -0.00", "0", "N"},  // 0 negated, as printf prints it
      {0x80, 0xFFFFFFFF, "       -0.00", "0", "N"},
      {0x80, 0x80000000, " -2147483.65", "0", "N"},
      {0x00, 0x80000000, "  2147483.65", "0", "N"},
      {0xE5, 0x7FFFFFFF, "  2147483.65", "5", "Y"},
      {0x10, 5, "       -0.01", "0", "N"},
  };
  for (const Case& c : cases) {
    Model525 m;
    m.flags = c.flags;
    m.thousandths = c.thousandths;
    EXPECT_EQ(Decode525(m), Fields({"", "", "", c.value, c.number, "16", "12", c.code}))
        << int{c.flags} << " " << c.thousandths;
  }
}

// Scan index 8 is the first byte of the area, record byte 13. With L = 2 the scan covers indexes 8
// to 10 and finds ABC, with X = 10 it covers 8 and 9 and finds AB, and with X at 8 or below it
// finds nothing.
TEST(AnalyseData525Test, TextAreaScan) {
  struct Case {
    const char* name;
    std::uint8_t bound, areaLength;
    std::string area;
    std::string first, second;
  } cases[] = {
      {"two texts, the rest dropped", 40, 40, std::string("AB\0CD\0E", 7), "AB", "CD"},
      {"unprintable bytes are dropped, not ends", 40, 40,
       std::string("A\tB\x80"
                   "C\0D\x7F"
                   "E\0",
                   10),
       "ABC", "DE"},
      {"scan ends at L + 9", 40, 2, "ABCDEFG", "ABC", ""},
      {"scan ends at X", 10, 200, "ABCDEFG", "AB", ""},
      {"X of 8: nothing scanned", 8, 200, "ABCDEFG", "", ""},
      {"X of 0: nothing scanned", 0, 200, "ABCDEFG", "", ""},
  };
  for (const Case& c : cases) {
    Model525 m;
    m.bound = c.bound;
    m.areaLength = c.areaLength;
    m.area = c.area;
    EXPECT_EQ(Decode525(m), Fields({c.first, c.second, "", "        0.00", "0", "16", "12", "N"}))
        << c.name;
  }
}

TEST(AnalyseData525Test, FrameBytesOfTheAreaAreNeverText) {
  // Record bytes 37, 69, 101, ... (scan indexes 32, 64, 96, ...) are skipped:
  // neither text nor end of text.
  Model525 m;
  // Both limits are at their largest, so neither ends the scan within the texts used here.
  m.bound = 255;
  m.areaLength = 255;
  const std::string rest = Fields({"", "        0.00", "0", "16", "12", "N"});
  // The 24 letters fill indexes 8 to 31, Z falls on 32, the 31 letters b fill 33 to 63 and the
  // zero falls on 64. Z and the zero are skipped, so the pieces on both sides join into one text.
  m.area = Repeat('a', 24) + "Z" + Repeat('b', 31) + std::string(1, '\0') + "c";
  EXPECT_EQ(Decode525(m), Fields({Repeat('a', 24) + Repeat('b', 31) + "c", ""}) + rest);
  // The first zero falls on index 32 and is skipped. The second one, at index 34, is an ordinary
  // end of text, so c begins the second text.
  m.area = Repeat('a', 24) + std::string(1, '\0') + "b" + std::string(1, '\0') + "c";
  EXPECT_EQ(Decode525(m), Fields({Repeat('a', 24) + "b", "c"}) + rest);
}

// The tail runs from byte X + 6 up to the length less 2. With X = 40 it starts at 46, and HELLO
// gives a length of 53 and a limit of 51. A delta of -2 lowers the limit to 49 and leaves HEL. A
// delta of -7 puts it at 44, before the start, and nothing is shown.
TEST(AnalyseData525Test, TailText) {
  struct Case {
    const char* name;
    std::string tail;
    std::int32_t lengthDelta;  // added to the record's own length
    std::string shown;
  } cases[] = {
      {"up to length - 2", "HELLO", 0, "HELLO"},
      {"cut by the length", "HELLO", -2, "HEL"},
      {"X + 6 at length - 2", "HELLO", -7, ""},
      {"ended by an unprintable byte", "HE\tLLO", 0, "HE"},
      {"ended by a zero", std::string("HE\0LO", 5), 0, "HE"},
      {"at most 63 bytes", Letters(100), 0, Letters(63)},
  };
  for (const Case& c : cases) {
    Model525 m;
    m.tail = c.tail;
    const Bytes record = m.Build();
    EXPECT_EQ(Decode525(record, m.Length() + c.lengthDelta),
              Fields({"", "", c.shown, "        0.00", "0", "16", "12", "N"}))
        << c.name;
  }
  Model525 m;
  m.tail = "HELLO";
  // Lengths too small to hold a tail, negative ones included, give an empty tail and leave the
  // other fields as they are. The smallest value is among them because subtracting 2 from it does
  // not fit in 32 bits.
  for (std::int32_t length : {0, 1, -5, std::numeric_limits<std::int32_t>::min()}) {
    EXPECT_EQ(Decode525(m.Build(), length),
              Fields({"", "", "", "        0.00", "0", "16", "12", "N"}));
  }
}

TEST(AnalyseData525Test, LongestRecordFitsItsExtentAndTextSize) {
  Model525 m;
  m.bound = 255;
  m.areaLength = 255;
  m.flags = 0xAF;
  m.kind = 255;
  m.recordNumber = 65535;
  m.thousandths = 0x80000000;
  // Area texts 1 and 2 of 80 printable bytes each: each shows 63. The
  // skipped frame bytes hold zeros, which would otherwise end a text.
  std::string area(255 - 8, 'x');  // scan index j at area[j - 8]
  // Counts the bytes that belong to texts, without the skipped ones, so that both texts have 80
  // real bytes wherever the skipped positions fall. Counts 80 and 161 are the zeros that end them.
  std::size_t placed = 0;
  for (std::size_t j = 8; j < 255; ++j) {
    char& c = area[j - 8];
    if (j % 32 == 0) {
      c = '\0';
      continue;
    }
    c = placed < 80 ? 'p' : placed == 80 ? '\0' : placed < 161 ? 'q' : placed == 161 ? '\0' : 'x';
    ++placed;
  }
  m.area = area;
  m.tail = Letters(100);
  Bytes record = m.Build();
  const std::int32_t length = m.Length();
  record.resize(kModel525RecordExtent);
  const std::string text = Decode525(record, length);
  // Three texts of 63 with separators make 192 bytes, the value 13, the numbers 3 + 4 + 6 and the
  // code 2, together 220. The constant has to be exactly this.
  EXPECT_EQ(text.size(), kModel525TextSize);
  EXPECT_EQ(text, Fields({Repeat('p', 63), Repeat('q', 63), Letters(63), " -2147483.65", "15",
                          "255", "65535", "Y"}));
}

// ---- Query records --------------------------------------------------------

std::pair<std::optional<std::size_t>, Decoded> DecodeQuery(const Bytes& record) {
  std::optional<std::size_t> result;
  Decoded d = Run(kQueryTextSize, [&](HeadBytes head, std::span<std::uint8_t> text) {
    result = AnalyseQueryData(record, 0, head, text);
    // For an unrecognised kind the decoder gives no size but has still written four zero bytes to
    // the text. Counting those four lets Run check that nothing after them was touched.
    return result.value_or(4);
  });
  return {result, d};
}

// A query record: bytes 0 to 6 as given, then the kind's bytes.
Bytes Query(std::uint8_t kind, std::string_view rest = {}) {
  // Byte 0, 1, 2 and 4 come back as the head, and byte 3 is in neither the head nor the text.
  // Bytes 2 and 6 also show up in the text as the 5 and the 3.
  Bytes r{0x01, 0x07, 0x05, 0x00, 0x09, kind, 0x03};
  Put(r, 7, rest);
  return r;
}

// The shortest record: the kind's data would start at byte 7, and this record ends before it. The
// field after the kind then shows the kind a second time.
TEST(AnalyseQueryDataTest, KindOne) {
  const auto [result, d] = DecodeQuery(Bytes{0x01, 0x07, 0x05, 0x00, 0x09, 0x01, 0x03});
  ASSERT_TRUE(result);
  EXPECT_EQ(d.text, std::string("\x01\x01\x01"
                                "1\x01"
                                "1\x01"
                                "5\x01"
                                "3\x01\x01\x01\x01"));
  EXPECT_EQ(d.text.size(), 14u);
  EXPECT_THAT(d.head, ::testing::ElementsAre(0x01, 0x07, 0x05, 0x09));
}

// The fields are three texts, the kind, one number from the record, bytes 2 and 6, two dates and a
// fourth text. Each kind fills some of these and leaves the others empty. For kind 19 the first
// length belongs to text 4, so ABCDEF with lengths 2, 1 and 3 gives AB to text 4, C to text 1 and
// DEF to text 2.
TEST(AnalyseQueryDataTest, EveryKindRow) {
  // The size is given because the last date byte is zero, and a string made from the bare literal
  // would end before it. The same holds for the records below whose bytes contain zeros.
  const std::string date1("\x17\x05\x03\x09\x30\x00", 6);
  const std::string date2 = "\x99\x12\x31\x23\x59\x58";
  struct Case {
    const char* name;
    Bytes record;
    std::string text;
  } cases[] = {
      {"kind 24", Query(24), Fields({"", "", "", "24", "24", "5", "3", "", "", ""})},
      {"kind 2",
       Query(2, std::string("\x2A\x03"
                            "ABC",
                            5)),
       Fields({"ABC", "", "", "2", "42", "5", "3", "", "", ""})},
      {"kind 3",
       Query(3, date1 + date2 +
                    "\x07\x02"
                    "XY"),
       Fields(
           {"XY", "", "", "3", "7", "5", "3", "2017-05-03 09:30:00", "2099-12-31 23:59:58", ""})},
      {"kind 4: one date",
       Query(4, date1 + "\x0B\x02\x03\x01"
                        "ABCDEF"),
       Fields({"AB", "CDE", "F", "4", "11", "5", "3", "2017-05-03 09:30:00", "", ""})},
      {"kind 16",
       Query(16, std::string("\x10\x01\x02\x03"
                             "ABCDEF",
                             10)),
       Fields({"A", "BC", "DEF", "16", "16", "5", "3", "", "", ""})},
      {"kind 17",
       Query(17, std::string("\x11\x02\x03"
                             "ABCDE",
                             8)),
       Fields({"AB", "CDE", "", "17", "17", "5", "3", "", "", ""})},
      {"kind 18",
       Query(18, std::string("\x12\x00\x03"
                             "ABCDE",
                             8)),
       Fields({"", "ABC", "", "18", "18", "5", "3", "", "", ""})},
      {"kind 19",
       Query(19, std::string("\x13\x02\x01\x03"
                             "ABCDEF",
                             10)),
       Fields({"C", "DEF", "", "19", "19", "5", "3", "", "", "AB"})},
      {"kind 20",
       Query(20, std::string("\x14\x00\x02\x00"
                             "AB",
                             6)),
       Fields({"AB", "", "", "20", "20", "5", "3", "", "", ""})},
  };
  for (const Case& c : cases) {
    const auto [result, d] = DecodeQuery(c.record);
    EXPECT_TRUE(result) << c.name;
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_THAT(d.head, ::testing::ElementsAre(0x01, 0x07, 0x05, 0x09)) << c.name;
  }
}

// A text longer than its field is cut in what it shows but still takes up its full length in the
// record. Where the bound of 64 applies, a larger length makes the text absent, and it then takes
// up no bytes: after a length of 70, XYZ is read as the next text. Kind 2 has no such bound, so
// 255 bytes still show 40.
TEST(AnalyseQueryDataTest, LengthsAboveTheWidthOrTheBound) {
  struct Case {
    const char* name;
    Bytes record;
    std::string text;
  } cases[] = {
      {"kind 17, text 2 of 65 is absent",
       Query(17, std::string("\x00\x01\x41", 3) + "A" + Letters(65)),
       Fields({"A", "", "", "17", "0", "5", "3", "", "", ""})},
      {"kind 17, text 2 of 64 shows 40",
       Query(17, std::string("\x00\x01\x40", 3) + "A" + Letters(64)),
       Fields({"A", Letters(40), "", "17", "0", "5", "3", "", "", ""})},
      {"kind 19, text 1 of 70 is absent: text 2 starts where it would have",
       Query(19, std::string("\x00\x00\x46\x03", 4) + "XYZ"),
       Fields({"", "XYZ", "", "19", "0", "5", "3", "", "", ""})},
      {"kind 19, text 4 of 40 shows 32 and consumes 40",
       Query(19, std::string("\x00\x28\x01\x00", 4) + Letters(40) + "Q"),
       Fields({"Q", "", "", "19", "0", "5", "3", "", "", Letters(32)})},
      {"kind 16, texts of 50, 41 and 40",
       Query(16, std::string("\x00\x32\x29\x28", 4) + Letters(50) + Letters(41, 'a') +
                     Letters(40, 'B')),
       Fields({Letters(40), Letters(40, 'a'), Letters(32, 'B'), "16", "0", "5", "3", "", "", ""})},
      {"kind 2, text of 255 shows 40", Query(2, std::string("\x00\xFF", 2) + Letters(255)),
       Fields({Letters(40), "", "", "2", "0", "5", "3", "", "", ""})},
  };
  for (const Case& c : cases) {
    const auto [result, d] = DecodeQuery(c.record);
    EXPECT_TRUE(result) << c.name;
    EXPECT_EQ(d.text, c.text) << c.name;
  }
}

TEST(AnalyseQueryDataTest, ZeroBytesReachTextsOneToThreeButEndTextFour) {
  // Text 4 has length 4 and its zero ends it after ab, yet all four bytes are passed over, so text
  // 1 starts at x. Text 1 keeps its zero byte and comes out three bytes long.
  const auto [result, d] = DecodeQuery(Query(19, std::string("\x00\x04\x03\x00"
                                                             "ab\0c"
                                                             "x\0y",
                                                             11)));
  ASSERT_TRUE(result);
  EXPECT_EQ(d.text, Fields({std::string("x\0y", 3), "", "", "19", "0", "5", "3", "", "", "ab"}));
}

TEST(AnalyseQueryDataTest, UnrecognisedKinds) {
  for (int kind = 0; kind < 256; ++kind) {
    // The kinds with a row in the table above are left out. The remaining values from 0 to 255
    // must all be refused.
    if (kind == 1 || kind == 2 || kind == 3 || kind == 4 || (kind >= 16 && kind <= 20) ||
        kind == 24) {
      continue;
    }
    Bytes record = Query(static_cast<std::uint8_t>(kind), Letters(40));
    std::array<std::uint8_t, 4> head{};
    Bytes out(kQueryTextSize, kUntouched);
    // Refusal shows as an empty result, but the head is filled as for a recognised kind and the
    // first four text bytes are set to zero. The fifth byte must still hold the prefill.
    EXPECT_FALSE(AnalyseQueryData(record, 0, head, out)) << kind;
    EXPECT_THAT(head, ::testing::ElementsAre(0x01, 0x07, 0x05, 0x09));
    EXPECT_THAT(Bytes(out.begin(), out.begin() + 5), ::testing::ElementsAre(0, 0, 0, 0, kUntouched))
        << kind;
  }
}

TEST(AnalyseQueryDataTest, LongestTextsStayWithinTheTextSize) {
  // Kind 4 reaches furthest into the record: two skipped texts of 255.
  Bytes record = Query(4, std::string("\x17\x05\x03\x09\x30\x00\xFF\xFF\xFF\x28", 10));
  // Kind 4 has its date at 7 to 12, its number at 13 and three lengths at 14 to 16, so the texts
  // start at 17. The first two take 510 bytes, of which 40 each are shown.
  Put(record, 17, Repeat('a', 255) + Repeat('b', 255) + Letters(40));
  ASSERT_EQ(record.size(), 17u + 255 + 255 + 40);
  // Text 3 shows 32 of its 40 bytes, so the extent has to reach at least byte 17 + 510 + 32 = 559
  // for the expected text to come out.
  record.resize(kQueryRecordExtent);
  const auto [result, d] = DecodeQuery(record);
  ASSERT_TRUE(result);
  EXPECT_EQ(d.text, Fields({Repeat('a', 40), Repeat('b', 40), Letters(32), "4", "255", "5", "3",
                            "2017-05-03 09:30:00", "", ""}));
}

// ---- Records of every length ----------------------------------------------

// Each decoder reads a record's texts 64 bytes at a time, straight from the
// record where 64 bytes remain in its span and from a zeroed copy where
// fewer do. A record cut at any byte must decode as the whole buffer with
// every byte from the cut on zero.
TEST(RecordSpanTest, ARecordCutAnywhereReadsAsZerosBeyondTheCut) {
  Transaction t;
  t.texts = {Letters(63), Letters(50, 'a'), "a\tb\tc" + Letters(40), Letters(31, 'b'),
             Letters(40, 'C')};
  K8 k;
  for (std::size_t i = 0; i < 6; ++i) k.texts[i] = Letters(40 + i, static_cast<char>('A' + i));
  k.texts[6] = Letters(30, 'a') + "\t" + Letters(40, 'b');
  k.texts[7] = Letters(63, 'c');
  Model525 m;
  m.bound = 200;
  m.areaLength = 255;
  m.area = Letters(70) + std::string(1, '\0') + Letters(70, 'a');
  m.tail = Letters(70, 'B');
  const Bytes query = Query(
      16, std::string("\x00\x28\x28\x20", 4) + Letters(40) + Letters(40, 'a') + Letters(32, 'B'));
  using Decoder = std::function<Decoded(std::span<const std::uint8_t>)>;
  const struct {
    const char* name;
    Bytes record;
    std::size_t textSize;
    Decoder decode;
  } decoders[] = {
      {"AnalyseData2", t.Build(), kTransactionTextSize,
       [](std::span<const std::uint8_t> r) {
         // The name is qualified because the test body is a member of a class derived from
         // ::testing::Test, which has a member Run of its own. Unqualified, the name would find
         // that member and not the helper.
         return retaillink::testing::Run(kTransactionTextSize,
                                         [&](HeadBytes head, std::span<std::uint8_t> text) {
                                           return AnalyseData2(r, 0, 1, head, text);
                                         });
       }},
      {"AnalyseDataK8", k.Build(), kK8TextSize,
       [](std::span<const std::uint8_t> r) {
         return retaillink::testing::Run(kK8TextSize,
                                         [&](HeadBytes head, std::span<std::uint8_t> text) {
                                           return AnalyseDataK8(r, 0, 1, head, text);
                                         });
       }},
      {"AnalyseData525", m.Build(), kModel525TextSize,
       [length = m.Length()](std::span<const std::uint8_t> r) {
         return retaillink::testing::Run(kModel525TextSize,
                                         [&](HeadBytes, std::span<std::uint8_t> text) {
                                           return AnalyseData525(r, length, 0, text);
                                         });
       }},
      {"AnalyseQueryData", query, kQueryTextSize,
       [](std::span<const std::uint8_t> r) {
         return retaillink::testing::Run(kQueryTextSize,
                                         [&](HeadBytes head, std::span<std::uint8_t> text) {
                                           // Cuts that remove byte 5 leave a kind of zero, which
                                           // is not recognised. The fallback of 4 then covers the
                                           // zero bytes written in that case.
                                           return AnalyseQueryData(r, 0, head, text).value_or(4);
                                         });
       }},
  };
  for (const auto& d : decoders) {
    // Runs from a cut at 0, an empty record, to a cut at the full size, where nothing is missing.
    for (std::size_t cut = 0; cut <= d.record.size(); ++cut) {
      // The zeros lie in a buffer of 100 bytes more, so the whole-buffer
      // decoding reads straight from it.
      Bytes zeroed(d.record.size() + 100, 0);
      std::copy_n(d.record.begin(), cut, zeroed.begin());
      const Bytes cutRecord(d.record.begin(), d.record.begin() + static_cast<std::ptrdiff_t>(cut));
      const Decoded whole = d.decode(zeroed);
      const Decoded part = d.decode(cutRecord);
      ASSERT_EQ(part.text, whole.text) << d.name << " cut at " << cut;
      ASSERT_EQ(part.head, whole.head) << d.name << " cut at " << cut;
    }
  }
}

// The decoders read whole blocks, but never beyond what a record says it
// holds: a host's buffer may end with the record. Each record lies in a
// heap buffer of exactly its bytes while the span given claims the whole
// extent; the sanitizer build reports any read beyond the buffer.
TEST(RecordSpanTest, ARecordInABufferOfItsOwnBytesIsReadNoFurther) {
  Transaction t;
  t.texts = {"NAME", "", "a\tb", "KG", "note"};
  K8 k;
  k.texts = {"T1", "T2", "a\tb", "T4", "T5", "T6", "HEAD\tTAIL", "T8"};
  Model525 m;
  m.area = std::string("AB\0CD\0", 6);
  m.tail = "TAIL";
  // Only allocates the exact number of bytes. The contents are copied in below.
  const auto heapCopy = [](const Bytes& r) { return std::make_unique<std::uint8_t[]>(r.size()); };
  for (const auto& [name, record, extent] :
       {std::tuple{"AnalyseData2", t.Build(), TransactionRecordExtent(1)},
        std::tuple{"AnalyseDataK8", k.Build(), K8RecordExtent(1)},
        std::tuple{"AnalyseData525", m.Build(), kModel525RecordExtent},
        std::tuple{"AnalyseQueryData",
                   Query(16, std::string("\x00\x01\x02\x03"
                                         "ABCDEF",
                                         10)),
                   kQueryRecordExtent},
        std::tuple{"AnalyseQueryData, kind 7", Query(7), kQueryRecordExtent}}) {
    // The claimed extent has to be longer than the buffer. Otherwise no read could go past the
    // end, and the row would prove nothing.
    ASSERT_LT(record.size(), extent) << name;
    const auto exact = heapCopy(record);
    std::copy(record.begin(), record.end(), exact.get());
    // The span covers more than was allocated. It may be built and passed on because the test
    // expects that no byte beyond the record is read through it.
    const std::span<const std::uint8_t> claimed(exact.get(), extent);
    // The reference: the same record with real zero bytes up to the extent. Both calls must give
    // the same count, text and head.
    Bytes padded = record;
    padded.resize(extent, 0);
    // Both heads start as zeros, so the comparison at the end also holds for the 525 row, whose
    // decoder writes no head.
    std::array<std::uint8_t, 4> head{}, paddedHead{};
    Bytes text(kK8TextSize, kUntouched), paddedText(kK8TextSize, kUntouched);
    // Compares the names by their characters. Comparing the const char pointers directly would
    // compare addresses.
    const std::string_view which(name);
    if (which == "AnalyseData2") {
      EXPECT_EQ(AnalyseData2(claimed, 0, 1, head, text),
                AnalyseData2(padded, 0, 1, paddedHead, paddedText));
    } else if (which == "AnalyseDataK8") {
      EXPECT_EQ(AnalyseDataK8(claimed, 0, 1, head, text),
                AnalyseDataK8(padded, 0, 1, paddedHead, paddedText));
    } else if (which == "AnalyseData525") {
      EXPECT_EQ(AnalyseData525(claimed, m.Length(), 0, text),
                AnalyseData525(padded, m.Length(), 0, paddedText));
    } else {
      // Compares the optional results as they are, so for kind 7 both have to be empty.
      EXPECT_EQ(AnalyseQueryData(claimed, 0, head, text),
                AnalyseQueryData(padded, 0, paddedHead, paddedText));
    }
    EXPECT_EQ(text, paddedText) << name;
    EXPECT_EQ(head, paddedHead) << name;
  }
}

// ---- Byte blocks ----------------------------------------------------------

// Bit k of a mask is set exactly where byte k has the property: checked for
// every byte value at every position, among neighbours that borrow or carry
// in word arithmetic, for the word arithmetic every build has and for the
// masks this build uses.
TEST(ByteBlocksTest, MasksMarkExactlyTheirBytes) {
  using blocks::Mask;
  // Builds the expected mask one byte at a time, with no word arithmetic, so it cannot share a
  // carry error with the functions under test.
  const auto reference = [](const Bytes& block, std::size_t size, auto marked) {
    Mask mask = 0;
    for (std::size_t k = 0; k < size; ++k) {
      if (marked(block[k])) mask |= Mask{1} << k;
    }
    return mask;
  };
  const auto isZero = [](std::uint8_t c) { return c == 0; };
  const auto isTab = [](std::uint8_t c) { return c == 0x09; };
  const auto nonPrintable = [](std::uint8_t c) { return !IsPrintable(c); };
  // The neighbours are chosen around the limits of the properties. A typical false hit in word
  // arithmetic is a 0x01 next to a zero byte: subtracting 1 from each byte borrows from the
  // neighbour, which then looks like a zero too.
  for (std::uint8_t background : {0x00, 0x01, 0x09, 0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0xFF}) {
    for (std::size_t at = 0; at < blocks::kBlockBytes; ++at) {
      for (int value = 0; value < 256; ++value) {
        Bytes block(blocks::kBlockBytes, background);
        block[at] = static_cast<std::uint8_t>(value);
        const std::uint8_t* p = block.data();
        const Mask zeros = reference(block, 64, isZero);
        const Mask tabs = reference(block, 64, isTab);
        const Mask unprintable = reference(block, 64, nonPrintable);
        ASSERT_EQ(blocks::words::ZeroMask<64>(p), zeros) << at << " " << value;
        ASSERT_EQ(blocks::words::EqualMask<64>(p, 0x09), tabs) << at << " " << value;
        ASSERT_EQ(blocks::words::NonPrintableMask<64>(p), unprintable) << at << " " << value;
        // The 32 byte form must give the lower half of the 64 byte mask and leave the upper 32
        // bits clear.
        ASSERT_EQ(blocks::words::NonPrintableMask<32>(p), unprintable & 0xFFFFFFFFu);
        ASSERT_EQ(blocks::ZeroMask(p), zeros) << at << " " << value;
        ASSERT_EQ(blocks::EqualMask(p, 0x09), tabs) << at << " " << value;
        ASSERT_EQ(blocks::NonPrintableMask(p), unprintable) << at << " " << value;
        ASSERT_EQ(blocks::NonPrintableMask<32>(p), unprintable & 0xFFFFFFFFu);
        ASSERT_EQ(blocks::ZeroMask<32>(p), zeros & 0xFFFFFFFFu);
      }
    }
  }
}

TEST(ByteBlocksTest, CopiesGiveTheBytesAndTheirZeroMask) {
  // A fixed seed gives the same blocks in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    Bytes block(blocks::kBlockBytes);
    for (std::uint8_t& b : block) {
      const unsigned r = random() % 8;
      // Zeros, tabs and 0x01 each get at least one draw in eight, as evenly spread bytes would
      // rarely hold them. A 0x01 in the source matters because a replaced tab looks the same in
      // the copy.
      b = r == 0 ? 0x00 : r == 1 ? 0x09 : r == 2 ? 0x01 : static_cast<std::uint8_t>(random());
    }
    // The mask describes the source block. Tabs turned into 0x01 do not change it, so the plain
    // and the replacing copy share one expected mask.
    blocks::Mask zeros = 0;
    Bytes replaced = block;
    for (std::size_t k = 0; k < block.size(); ++k) {
      if (block[k] == 0) zeros |= blocks::Mask{1} << k;
      if (block[k] == 0x09) replaced[k] = 0x01;
    }
    // Runs the word arithmetic and the version this build uses on the same block and expects the
    // same result from both.
    for (const bool words : {false, true}) {
      Bytes copy(blocks::kBlockBytes, kUntouched);
      ASSERT_EQ(words ? blocks::words::CopyText<64>(copy.data(), block.data())
                      : blocks::CopyText<64>(copy.data(), block.data()),
                zeros);
      ASSERT_EQ(copy, block);
      ASSERT_EQ(words ? blocks::words::CopyTextReplacing<64>(copy.data(), block.data(), 0x09, 0x01)
                      : blocks::CopyTextReplacing<64>(copy.data(), block.data(), 0x09, 0x01),
                zeros);
      ASSERT_EQ(copy, replaced);
      // Half a block: the first 32 bytes and their mask, nothing after them.
      Bytes half(blocks::kBlockBytes, kUntouched);
      ASSERT_EQ(words ? blocks::words::CopyTextReplacing<32>(half.data(), block.data(), 0x09, 0x01)
                      : blocks::CopyTextReplacing<32>(half.data(), block.data(), 0x09, 0x01),
                zeros & 0xFFFFFFFFu);
      ASSERT_EQ(Bytes(half.begin(), half.begin() + 32),
                Bytes(replaced.begin(), replaced.begin() + 32));
      // The 32 byte form must not write a full 64 byte block. The upper half has to keep its
      // prefill.
      ASSERT_EQ(Bytes(half.begin() + 32, half.end()), Bytes(32, kUntouched));
    }
  }
}

// ---- Number forms ---------------------------------------------------------

TEST(NumberFormsTest, DecimalsOfEveryLength) {
  std::vector<std::uint32_t> values{0, std::numeric_limits<std::uint32_t>::max()};
  for (std::uint32_t power = 1; power <= 1'000'000'000; power *= 10) {
    // Each power of ten and the numbers beside it are where the count of digits changes: 999 has
    // three, 1000 has four. At the largest power 9 * power wraps round in 32 bits, which is
    // defined for unsigned numbers and just gives one more value.
    for (std::uint32_t v : {power - 1, power, power + 1, 2 * power, 9 * power}) values.push_back(v);
    // The next step would be 10^10, which does not fit in 32 bits.
    if (power == 1'000'000'000) break;
  }
  std::mt19937 random(11);
  // The random shift spreads the values over all lengths. Without it about three quarters of the
  // draws would have ten digits.
  for (int i = 0; i < 10000; ++i)
    values.push_back(static_cast<std::uint32_t>(random()) >> (random() % 32));
  for (std::uint32_t v : values) {
    std::array<char, 16> expected{};
    std::snprintf(expected.data(), expected.size(), "%u", v);
    ASSERT_EQ(forms::DecimalDigits(v), std::string(expected.data()).size()) << v;
    HostText::Buffer buffer;
    HostText out(buffer);
    out.Decimal(v);
    std::array<std::uint8_t, 16> text{};
    ASSERT_EQ(
        std::string(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(out.CopyTo(text))),
        expected.data())
        << v;
    // The eight digit form covers values below 10^8 and keeps leading zeros, so 1234 gives
    // 00001234. Larger values have no such form and are left out.
    if (v < 100'000'000) {
      std::snprintf(expected.data(), expected.size(), "%08u", v);
      std::array<std::uint8_t, 8> digits{};
      blocks::words::Store(digits.data(), forms::EightDigits(v));
      ASSERT_EQ(std::string(digits.begin(), digits.end()), expected.data()) << v;
    }
  }
}

// ---- The value form -------------------------------------------------------

std::string Formatted(double value) {
  std::array<char, 32> out{};
  // The returned count sets the length of the string. A count of zero gives an empty string, as
  // for a value that does not fit in the 32 characters.
  return std::string(out.data(), FormatValue(value, out));
}

TEST(FormatValueTest, MatchesPrintfOverTheRangeOfRecordValues) {
  // The expected texts come from snprintf, which follows the locale of the process. With a decimal
  // comma in force the reference itself would be wrong.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  std::mt19937 random(20240601);
  std::vector<std::int32_t> counts{0,
                                   1,
                                   -1,
                                   5,
                                   -5,
                                   125,
                                   -125,
                                   135,
                                   145,
                                   155,
                                   995,
                                   999,
                                   1005,
                                   std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max()};
  for (int i = 0; i < 20000; ++i) counts.push_back(static_cast<std::int32_t>(random()));
  // Draws from -10000 to 10000, since draws over the whole 32 bit range seldom give small amounts,
  // where the padding and the sign before a zero matter.
  for (int i = 0; i < 2000; ++i)
    counts.push_back(static_cast<std::int32_t>(random() % 20001) - 10000);
  for (std::int32_t count : counts) {
    std::array<char, 64> expected{};
    // Covers the three ways a value arises: hundredths, thousandths, and thousandths with the sign
    // turned. For a count of 0 the last gives a negative zero, which printf shows as -0.00.
    for (double value : {count / 100.0, count / 1000.0, count / 1000.0 * -1.0}) {
      std::snprintf(expected.data(), expected.size(), "%12.2f", value);
      ASSERT_EQ(Formatted(value), std::string(expected.data())) << count;
    }
    // Hundredths are formed from the integer; printf must agree.
    std::snprintf(expected.data(), expected.size(), "%12.2f", count / 100.0);
    std::array<char, 32> out{};
    ASSERT_EQ(std::string(out.data(), FormatHundredths(count, out)), std::string(expected.data()))
        << count;
    // So are thousandths, negated or not.
    for (const bool negate : {false, true}) {
      std::snprintf(expected.data(), expected.size(), "%12.2f",
                    count / 1000.0 * (negate ? -1.0 : 1.0));
      ASSERT_EQ(std::string(out.data(), FormatThousandths(count, negate, out)),
                std::string(expected.data()))
          << count << " " << negate;
    }
  }
}

TEST(FormatValueTest, ThousandthsAtEveryKindOfTie) {
  // A last digit 5 is a decimal tie. The double of x.xx5 lies above or
  // below it, except for x.125, x.375, x.625 and x.875, which it holds
  // exactly and printf rounds to even: all of them, both signs, near 0 and
  // near the ends of the range.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  std::vector<std::int64_t> counts;
  // Starting at a number ending in 5 and moving in steps of 10 keeps the last digit at 5, so each
  // count is a decimal tie. The next two loops do the same for 20000 counts near each end of the
  // range.
  for (std::int64_t c = -200005; c <= 200005; c += 10) counts.push_back(c);
  for (std::int64_t c = 2147483645; c > 2147283645; c -= 10) counts.push_back(c);
  for (std::int64_t c = -2147483645; c < -2147283645; c += 10) counts.push_back(c);
  for (std::int64_t c : counts) {
    for (const bool negate : {false, true}) {
      const auto count = static_cast<std::int32_t>(c);
      std::array<char, 64> expected{};
      std::snprintf(expected.data(), expected.size(), "%12.2f",
                    count / 1000.0 * (negate ? -1.0 : 1.0));
      std::array<char, 32> out{};
      ASSERT_EQ(std::string(out.data(), FormatThousandths(count, negate, out)),
                std::string(expected.data()))
          << count << " " << negate;
    }
  }
  std::array<char, 32> out{};
  // The four fixed results need no printf. 0.125 goes down to 0.12 and 0.375 up to 0.38, both to
  // an even last digit. -2625 negated is 2.625 and gives 2.62, and zero negated keeps its minus.
  EXPECT_EQ(std::string(out.data(), FormatThousandths(125, false, out)), "        0.12");
  EXPECT_EQ(std::string(out.data(), FormatThousandths(375, false, out)), "        0.38");
  EXPECT_EQ(std::string(out.data(), FormatThousandths(-2625, true, out)), "        2.62");
  EXPECT_EQ(std::string(out.data(), FormatThousandths(0, true, out)), "       -0.00");
}

TEST(FormatValueTest, WiderValuesAreNotCut) {
  // The width of 12 is a minimum. This text has 14 characters and comes out whole.
  EXPECT_EQ(Formatted(1e10), "10000000000.00");
  EXPECT_EQ(Formatted(1e40), "");  // more than the 32 characters it may fill
}

// A host may have set a locale whose decimal separator is a comma; the
// texts and the amounts must not follow it.
class DecimalCommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef RETAILLINK_TEST_LOCALE_DIR
    ::setenv("LOCPATH", RETAILLINK_TEST_LOCALE_DIR, 1);
#endif
    // Locale names differ between platforms, so several are tried and the first one accepted stays
    // in force.
    for (const char* name :
         {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "German_Germany.1252"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) break;
    }
    std::array<char, 16> probe{};
    // Looks at what printf does and not at the name that was accepted, since the tests need the
    // comma itself. If no locale could be set, the probe reads 1.50 and the test is skipped.
    std::snprintf(probe.data(), probe.size(), "%.2f", 1.5);
    if (std::string(probe.data()) != "1,50") {
      // Puts the C locale back before the skip. Calling it a second time changes nothing more.
      TearDown();
      GTEST_SKIP() << "no locale with a decimal comma is available";
    }
  }
  void TearDown() override {
    // The locale belongs to the whole process. Left in place, it would change the printf results
    // that other tests compare with.
    std::setlocale(LC_ALL, "C");
#ifdef RETAILLINK_TEST_LOCALE_DIR
    ::unsetenv("LOCPATH");
#endif
  }
};

// With the comma locale in force, the texts still have a point and amounts are still read with
// one. In 19,99 the comma ends the number, which leaves 19 and so 1900 hundredths.
TEST_F(DecimalCommaLocale, TextsKeepTheDecimalPointAndAmountsReadIt) {
  Transaction t;
  t.value1 = 0x00003039;
  EXPECT_THAT(Decode2(t).text, ::testing::HasSubstr("\x01"
                                                    "      123.45\x01"));
  Model525 m;
  m.thousandths = 125;
  EXPECT_THAT(Decode525(m), ::testing::HasSubstr("\x01"
                                                 "        0.12\x01"));
  EXPECT_EQ(Formatted(-21474836.48), "-21474836.48");
  std::array<char, 32> out{};
  EXPECT_EQ(std::string(out.data(), FormatHundredths(-150, out)), "       -1.50");
  EXPECT_EQ(DecimalToHundredths("19.99"), 1999);
  EXPECT_EQ(DecimalToHundredths("19,99"), 1900);
}

// ---- Amounts --------------------------------------------------------------

TEST(DecimalToHundredthsTest, ExactConversion) {
  // Amounts beyond the range stop at its ends. 92233720368547758.07 is exactly the largest value,
  // and one hundredth more gives the same result.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* text;
    std::int64_t hundredths;
  } cases[] = {
      {"19.99", 1999},
      {"1.15", 115},
      {"2.50", 250},
      {"-1.15", -115},
      {"1.999", 199},
      {"1e2", 10000},
      {" 3.5xyz", 350},
      {"1.5", 150},
      {"0.29", 29},
      {"4.35", 435},
      {"", 0},
      {"abc", 0},
      {"0x10", 0},
      {"0X1p4", 0},
      {"inf", 0},
      {"-infinity", 0},
      {"nan", 0},
      {"NAN(1)", 0},
      {".", 0},
      {"-", 0},
      {"+-1", 0},
      {"e5", 0},
      {".e1", 0},
      {".5", 50},
      {"5.", 500},
      {"+.5e1", 500},
      {"1e", 100},
      {"1e+", 100},
      {"1E-1", 10},
      {"1.5e-1", 15},
      {"1.23456e3", 123456},
      {"-0.009", 0},
      {"-0", 0},
      {"1..5", 100},
      {"12,5", 1200},
      {"1 2", 100},
      {" \t\n\v\f\r-0.01", -1},
      {"\xA0"
       "1",
       0},
      {"0000000000000000000000000001.5", 150},
      {"0.0000000000000000000000000019e28", 1900},
      {"1e-400", 0},
      {"0e99999999999999999999", 0},
      {"123456789", 12345678900},
      {"92233720368547758.07", kMax},
      {"92233720368547758.08", kMax},
      {"1e400", kMax},
      {"99999999999999999999999999", kMax},
      {"-92233720368547758.08", kMin},
      {"-92233720368547758.09", kMin},
      {"-1e30", kMin},
      {"42949672.96", 4294967296},
      // 18 kept digits and more: the same exact conversion either side.
      {"9999999999999999.99", 999999999999999999},
      {"-9999999999999999.999", -999999999999999999},
      {"99999999999999999.99", kMax},
      {"1e15", 100000000000000000},
      {"1e16", 1000000000000000000},
      {"0.01e17", 100000000000000000},
      {"000.5", 50},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecimalToHundredths(c.text), c.hundredths) << '"' << c.text << '"';
  }
}

// ---- Answers --------------------------------------------------------------

// Runs an encoder into a buffer with room to spare, prefilled, and returns
// what it wrote from offset on; checks that nothing else was touched.
template <typename Encode>
Bytes Encoded(std::size_t offset, std::size_t expectedSize, Encode&& encode) {
  // The eight bytes behind the expected end and the offset before the start show any write outside
  // the answer.
  Bytes buffer(offset + expectedSize + 8, kUntouched);
  const std::size_t end = encode(std::span(buffer), offset);
  // The encoder returns the offset after its last byte, which is also where a following answer
  // would start.
  EXPECT_EQ(end, offset + expectedSize);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    if (i < offset || i >= end) {
      EXPECT_EQ(buffer[i], kUntouched) << "byte " << i;
    }
  }
  return Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
               buffer.begin() + static_cast<std::ptrdiff_t>(std::min(end, buffer.size())));
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// Takes the characters alone. Where an answer has a zero after a text, the expected bytes name it
// separately.
Bytes Of(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(ReturnGoodsInfoTest, KnownAnswers) {
  EXPECT_EQ(Encoded(0, 14, [](auto b, auto o) { return ReturnGoodsInfo(b, o, GoodsInfo{}); }),
            Bytes(14, 0));
  // The answer has 14 fixed bytes: two sizes and three amounts of four bytes. Texts 1 and 2 form
  // one block, where 0x20 0x07 follows text 1 and a zero ends it: 3 + 2 + 0 + 1 = 6. The third
  // text with its zero makes 3, and 19.99 is 1999, or 0x07CF.
  const GoodsInfo example{"ABC", "", "XY", "19.99", "", ""};
  EXPECT_EQ(Encoded(4, 23, [&](auto b, auto o) { return ReturnGoodsInfo(b, o, example); }),
            Concat({{0x06, 0x03, 0x00, 0x00, 0x07, 0xCF},
                    Bytes(8, 0),
                    {0x41, 0x42, 0x43, 0x20, 0x07, 0x00, 0x58, 0x59, 0x00}}));
}

TEST(ReturnGoodsInfoTest, BlocksAndAmounts) {
  // An empty text 1 still leaves its 0x20 0x07 in front of text 2, so the block has 4 bytes. The
  // amounts go out as their low 32 bits: -115 is 0xFFFFFF8D, and 4294967301 is 2^32 + 5 and leaves
  // 5.
  const GoodsInfo onlyText2{"", "N", "", "1.15", "-1.15", "42949673.01"};
  EXPECT_EQ(Encoded(0, 18, [&](auto b, auto o) { return ReturnGoodsInfo(b, o, onlyText2); }),
            Concat({{0x04, 0x00},
                    {0x00, 0x00, 0x00, 0x73},
                    {0xFF, 0xFF, 0xFF, 0x8D},
                    {0x00, 0x00, 0x00, 0x05},
                    {0x20, 0x07, 0x4E, 0x00}}));
  // Size bytes hold their value modulo 256; the block is written whole.
  const std::string longText = Letters(300);
  // The block is 300 bytes and a zero, 301 in all, and its size byte holds 301 - 256 = 45.
  const GoodsInfo longThird{"", "", longText, "", "", ""};
  EXPECT_EQ(Encoded(0, 14 + 301, [&](auto b, auto o) { return ReturnGoodsInfo(b, o, longThird); }),
            Concat({{0x00, 301 & 0xFF}, Bytes(12, 0), Of(longText), {0x00}}));
}

TEST(ReturnGoodsInfo3Test, KnownAnswers) {
  // Text 4 shares a block with the empty text 3, so 0x20 0x07 still comes before it. The block of
  // 4 bytes is counted in the third size byte.
  const GoodsInfo3 onlyText4{"", "", "", "Q", "", "", "", "", "", 0};
  EXPECT_EQ(Encoded(0, 25, [&](auto b, auto o) { return ReturnGoodsInfo3(b, o, onlyText4); }),
            Concat({{0x00, 0x00, 0x04, 0x00, 0x00}, Bytes(16, 0), {0x20, 0x07, 0x51, 0x00}}));
  // The fixed part has 21 bytes: four sizes, one number byte and four amounts. Texts 3 and 4 form
  // one block of 1 + 2 + 2 + 1 = 6 bytes, and the others have a block each. Of 0x1234 the low byte
  // 0x34 goes out.
  const GoodsInfo3 all{"A", "BC", "D", "EF", "GHI", "1", "2.5", "-0.01", "1e2", 0x1234};
  EXPECT_EQ(
      Encoded(3, 21 + 2 + 3 + 6 + 4, [&](auto b, auto o) { return ReturnGoodsInfo3(b, o, all); }),
      Concat({{0x02, 0x03, 0x06, 0x04, 0x34},
              {0x00, 0x00, 0x00, 0x64},
              {0x00, 0x00, 0x00, 0xFA},
              {0xFF, 0xFF, 0xFF, 0xFF},
              {0x00, 0x00, 0x27, 0x10},
              Of("A"),
              {0x00},
              Of("BC"),
              {0x00},
              Of("D"),
              {0x20, 0x07},
              Of("EF"),
              {0x00},
              Of("GHI"),
              {0x00}}));
  EXPECT_EQ(Encoded(0, 21, [](auto b, auto o) { return ReturnGoodsInfo3(b, o, GoodsInfo3{}); }),
            Bytes(21, 0));
}

TEST(ReturnLotInfo2Test, KnownAnswers) {
  // Five fixed bytes, the size and one amount, come before the three texts, which are joined by
  // tabs and have no zero at the end. 1.5 is 150, or 0x96. The two tabs are there even when the
  // texts are empty.
  const LotInfo2 example{"L1", "", "X", "1.5"};
  EXPECT_EQ(Encoded(0, 10, [&](auto b, auto o) { return ReturnLotInfo2(b, o, example); }),
            Bytes({0x01, 0x00, 0x00, 0x00, 0x96, 0x4C, 0x31, 0x09, 0x09, 0x58}));
  EXPECT_EQ(Encoded(2, 7, [](auto b, auto o) { return ReturnLotInfo2(b, o, LotInfo2{}); }),
            Bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x09}));
  // Byte 0 counts text 3 alone; only the low 32 bits of the hundredths go out.
  const LotInfo2 wide{"LOT", "NAME", "CODE5", "42949672.96"};
  EXPECT_EQ(Encoded(0, 19, [&](auto b, auto o) { return ReturnLotInfo2(b, o, wide); }),
            Concat({{0x05, 0x00, 0x00, 0x00, 0x00}, Of("LOT\tNAME\tCODE5")}));
}

TEST(AnswersTest, TextsOfEveryShortLength) {
  // Short texts are copied as two pieces that overlap; each length from 0
  // to beyond the copy sizes goes out whole, and nothing around the answer
  // is touched.
  for (std::size_t n = 0; n <= 40; ++n) {
    // The three texts start at different letters, so a piece copied from the wrong text or place
    // shows. Each length is tried at offset 3 with prefilled bytes on both sides.
    const std::string lot = Letters(n), name = Letters(n, 'a'), code = Letters(n, 'B');
    const LotInfo2 info{lot, name, code, "1"};
    EXPECT_EQ(Encoded(3, 7 + 3 * n, [&](auto b, auto o) { return ReturnLotInfo2(b, o, info); }),
              Concat({{static_cast<std::uint8_t>(n), 0x00, 0x00, 0x00, 0x64},
                      Of(lot),
                      {0x09},
                      Of(name),
                      {0x09},
                      Of(code)}))
        << n;
  }
}

TEST(AnswersTest, BlocksChainAndNeverOverrunTheBuffer) {
  // Exactly the sizes of the three empty answers, 14, 7 and 21, so the last one has to end on the
  // last byte of the buffer.
  Bytes buffer(14 + 7 + 21, kUntouched);
  std::size_t offset = ReturnGoodsInfo(buffer, 0, GoodsInfo{});
  offset = ReturnLotInfo2(buffer, offset, LotInfo2{});
  offset = ReturnGoodsInfo3(buffer, offset, GoodsInfo3{});
  EXPECT_EQ(offset, buffer.size());
  // The 19 zeros are the 14 of the first answer and the 5 fixed bytes of the second. Its two tabs
  // follow, and then the 21 zeros of the third.
  EXPECT_EQ(buffer, Concat({Bytes(19, 0), {0x09, 0x09}, Bytes(21, 0)}));
  // One byte short: nothing is written and the offset stays.
  Bytes small(20, kUntouched);
  // An answer of 14 bytes at offset 7 would end at 21 in a buffer of 20. Getting the same offset
  // back is how a caller sees that nothing was written.
  EXPECT_EQ(ReturnGoodsInfo(small, 7, GoodsInfo{}), 7u);
  // Here the offset itself already lies past the end. The room left must not be worked out as a
  // plain unsigned difference, since 20 - 21 would wrap round to a huge number.
  EXPECT_EQ(ReturnLotInfo2(small, 21, LotInfo2{}), 21u);
  EXPECT_EQ(small, Bytes(20, kUntouched));
}

}  // namespace
}  // namespace retaillink::testing
