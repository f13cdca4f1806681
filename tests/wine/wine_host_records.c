/*
 * The record decoders and answer encoders, called as a host calls them:
 * records in heap blocks of exactly their size, texts and answers in
 * blocks of the size the host must provide, every byte after the output
 * checked untouched. Nothing reaches the device.
 */
#include "wine_host.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Feeds hand-built binary records to the decoders and short texts to the answer encoders, then
   compares the results byte by byte with literals. RecordScenarios is the one entry point. The
   scenarios it calls share no state: each resolves its exports by name, allocates its own blocks
   and frees them. Buffers start filled with this value, so the Expect helpers can tell written
   bytes from spare ones. In the expected texts byte 0x01 ends a field, and numbers in records and
   answers are big-endian. */
enum { kUntouched = 0xEE };

/* A copy of bytes in a heap block of exactly their size. */
static unsigned char* Record(const unsigned char* bytes, size_t n) {
  /* The caller frees the block. The size has no slack, so a decoder that reads beyond the record
     leaves the allocation instead of finding harmless padding. */
  unsigned char* r = (unsigned char*)malloc(n);
  memcpy(r, bytes, n);
  return r;
}

static unsigned char* NewBuffer(size_t size) {
  /* The caller frees this too. A buffer used for a second call must be filled again first, or what
     the last call wrote counts as a stray write. */
  unsigned char* b = (unsigned char*)malloc(size);
  memset(b, kUntouched, size);
  return b;
}

/* The output equals expected, and the size - n bytes after it are
 * untouched. */
static void ExpectOutput(int line, const char* what, const unsigned char* buffer, size_t size,
                         const void* expected, size_t n) {
  size_t i;
  ExpectBytes(line, what, buffer, n, expected, n);
  /* The scan stops at the first changed byte, so i ends equal to size only when the whole
     remainder still holds the fill value. With n of 0 the whole buffer must be untouched. */
  for (i = n; i < size && buffer[i] == kUntouched; ++i) {
  }
  /* The arguments are evaluated even when the check holds, and i is then one past the end, hence
     the guard on the index. */
  Check(i == size, line, "%s: byte %u after the output is %02x", what, (unsigned)i,
        i < size ? buffer[i] : 0);
}
/* Expected must be an array initialised from a string literal: sizeof minus 1 drops the literal's
   own terminator. The byte after the text must therefore still be 0xEE, which means the decoders
   add no terminating zero. Brace-initialised arrays and pointers need ExpectOutput with an
   explicit length. */
#define EXPECT_OUTPUT(what, buffer, size, expected) \
  ExpectOutput(__LINE__, what, buffer, size, expected, sizeof expected - 1)

/* A transaction record, layout 1 (kind at 3, body from 4), and the text it
 * gives. */
static const unsigned char kTransaction[] =
    "\x01\x2A\x00\x35"                 /* report id, length byte, not examined, kind */
    "\xA7\x05\x04\x03\x02\x04\x00"     /* number, lengths 5 4 3 2 4, unused */
    "\x12\x34"                         /* record number */
    "\x17\x07\x13\x09\x05\x00"         /* date */
    "\xFF\xFF\xFF\x9C"                 /* value 1 */
    "\x00\x00\x30\x39"                 /* value 2 */
    "GOODS" "4711" "a\tb" "KG" "no\x01" "e";
/* Value 2 comes before value 1: 0x3039 is 12345 hundredths, shown as 123.45, and 0xFFFFFF9C is
   -100, shown as -1.00, both padded to 12 characters. The number byte 0xA7 gives 7, kind 0x35
   gives 53 and 0x1234 gives 4660. The tab in the third text becomes a field end, while the 0x01
   inside the fifth becomes a space so that it cannot pass for one. */
static const char kTransactionText[] =
    "GOODS\x01" "4711\x01" "a\x01" "b\x01" "KG\x01" "no e\x01" "      123.45\x01"
    "       -1.00\x01" "7\x01" "53\x01" "4660\x01" "2017-07-13 09:05:00\x01";

/* Layout 0 (kind at 2, body from 5), every text empty, the lowest value,
 * a date byte that is not BCD. */
static const unsigned char kEmptyTexts[] =
    "\x01\x1C\xC8\x00\x00"
    "\xA7\xC0\xC0\xC0\xE0\x00\x55"
    "\x00\x2A"
    "\x17\x07\x13\x09\x05\x1A"
    "\x80\x00\x00\x00"
    "\x00\x00\x30\x39";
/* The length bytes 0xC0 and 0xE0 still mean empty, so their top bits are not part of the length.
   Seven field ends precede the first value here, against six in the text above, so empty texts do
   not simply drop out. 0x80000000 gives -21474836.48, which fills the 12 characters exactly, and
   the date byte 0x1A is shown as its two hex digits. */
static const char kEmptyTextsText[] =
    "  \x01" "\x01" "\x01\x01\x01" "\x01" "\x01" "      123.45\x01" "-21474836.48\x01" "7\x01"
    "200\x01" "42\x01" "2017-07-13 09:05:1a\x01";

static void TransactionRecords(void) {
  TransactionFn decode = RESOLVE(TransactionFn, "AnalyseData2");
  static const struct {
    const unsigned char* record;
    size_t size;
    int layout;
    const char* text;
    size_t textSize;
    /* The kind is expected twice: as the third byte of the head, and in decimal inside the text,
       where 0xC8 reads 200. */
    unsigned char kind;
  } cases[] = {
      {kTransaction, sizeof kTransaction - 1, 1, kTransactionText, sizeof kTransactionText - 1,
       0x35},
      {kEmptyTexts, sizeof kEmptyTexts - 1, 0, kEmptyTextsText, sizeof kEmptyTextsText - 1, 0xC8},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof *cases; ++i) {
    unsigned char* record = Record(cases[i].record, cases[i].size);
    unsigned char* text = NewBuffer(324);
    /* Four bytes are expected, and the fifth is there to catch a write beyond them. */
    unsigned char* head = NewBuffer(5);
    const unsigned char expectedHead[] = {0xFD, 0xFA, cases[i].kind, 0x01};
    /* No decoder here is expected to return 99, so a result that was never stored cannot pass for
       success. */
    int rc = 99;
    BALANCED(rc = decode(record, 0, cases[i].layout, head, (char*)text));
    CHECK(rc == 0, "AnalyseData2 gave %d", rc);
    ExpectOutput(__LINE__, "AnalyseData2: the text", text, 324, cases[i].text, cases[i].textSize);
    ExpectOutput(__LINE__, "AnalyseData2: the head", head, 5, expectedHead, 4);
    free(head);
    free(text);
    free(record);
  }
}

/* The K8 record, layout 1; T4 is the same decoder under a second name. */
static void ModelRecords(void) {
  static const char* const names[] = {"AnalyseDataK8", "AnalyseDataT4"};
  static const unsigned char bytes[] =
      "\x01\x2A\x00\x42"
      "\x03\x02\x02\x00\x00\x00\x00\x09\x01\x00"
      "\x00\x07"
      "\x21\x01\x02\x03\x04\x05"
      "\x00\x00"
      "\x00\x00\x00\x96"
      "\xFF\xFF\xFF\x38"
      "T1" "T2" "HEAD\tTAIL" "E";
  /* The second stored value again comes first: 0xFFFFFF38 is -200, shown as -2.00, then 0x96 is
     150, shown as 1.50. The text with a tab is split: HEAD stays in its place among the texts, and
     TAIL moves behind the date as the last field. */
  static const char expected[] =
      "T1\x01" "T2\x01" "\x01\x01\x01" "\x01" "\x01" "\x01" "HEAD\x01" "E\x01" "       -2.00\x01"
      "        1.50\x01" "3\x01" "66\x01" "7\x01" "2021-01-02 03:04:05\x01" "TAIL\x01";
  static const unsigned char expectedHead[] = {0xFD, 0xFA, 0x42, 0x01};
  size_t i;
  for (i = 0; i < sizeof names / sizeof *names; ++i) {
    /* Each name is resolved and run on a fresh copy of the same record, so the two exports must
       agree byte for byte. */
    TransactionFn decode = RESOLVE(TransactionFn, names[i]);
    unsigned char* record = Record(bytes, sizeof bytes - 1);
    unsigned char* text = NewBuffer(581);
    unsigned char* head = NewBuffer(5);
    char what[64];
    int rc = 99;
    BALANCED(rc = decode(record, 0, 1, head, (char*)text));
    CHECK(rc == 0, "%s gave %d", names[i], rc);
    snprintf(what, sizeof what, "%s: the text", names[i]);
    EXPECT_OUTPUT(what, text, 581, expected);
    snprintf(what, sizeof what, "%s: the head", names[i]);
    ExpectOutput(__LINE__, what, head, 5, expectedHead, 4);
    free(head);
    free(text);
    free(record);
  }
}

/* The 525 record: the value's sign from flags bit 7, its hundredths as
 * printf rounds them (ties to even: 0.125 shows as 0.12), whatever the C
 * runtime of the host. */
static void Model525Records(void) {
  /* In the stdcall decoration, @16 is the byte count of the arguments: four of 4 bytes each in a
     32-bit process. */
  Model525Fn decode = RESOLVE(Model525Fn, "_AnalyseData525@16");
  /* The value counts thousandths: 0x05DC is 1500, shown as 1.50, and 0x7D is 125, shown as 0.12.
     Flags 0xA3 have bit 7 set and give a plus, 0x13 and 0x23 have it clear and give a minus, even
     for zero. The last field does not follow bit 7, since 0x23 still gives Y. The 3 is the low
     digit of the flags, 16 the kind, and 258 the bytes 0x01 0x02. */
  static const struct {
    unsigned char flags;
    unsigned char value[4];
    const char* text;
  } cases[] = {
      {0xA3, {0x00, 0x00, 0x05, 0xDC},
       "AB\x01" "CD\x01" "TAIL\x01" "        1.50\x01" "3\x01" "16\x01" "258\x01" "Y\x01"},
      {0x13, {0x00, 0x00, 0x05, 0xDC},
       "AB\x01" "CD\x01" "TAIL\x01" "       -1.50\x01" "3\x01" "16\x01" "258\x01" "N\x01"},
      {0xA3, {0x00, 0x00, 0x00, 0x7D},
       "AB\x01" "CD\x01" "TAIL\x01" "        0.12\x01" "3\x01" "16\x01" "258\x01" "Y\x01"},
      {0x23, {0x00, 0x00, 0x00, 0x00},
       "AB\x01" "CD\x01" "TAIL\x01" "       -0.00\x01" "3\x01" "16\x01" "258\x01" "Y\x01"},
  };
  /* Kind 0x10, X = L = 20, the text area from 13 scanned up to byte 24,
   * the tail text from X + 6; the last two bytes are never tail text. */
  unsigned char bytes[32] = {0x01, 0x20, 0x00, 0x10, 20, 0, 20, 0, 0, 0, 0, 0x01, 0x02,
                             'A',  'B',  0,    'C',  'D', 0, 'E'};
  size_t i;
  /* Offset 26 is X + 6 with X = 20. The E at byte 19, the third string of the scanned area,
     appears in no expected field. */
  memcpy(bytes + 26, "TAIL", 4);
  bytes[30] = 0x55;
  bytes[31] = 0x66;
  for (i = 0; i < sizeof cases / sizeof *cases; ++i) {
    unsigned char* record;
    unsigned char* text = NewBuffer(220);
    int rc = 99;
    bytes[5] = cases[i].flags;
    memcpy(bytes + 7, cases[i].value, 4);
    /* The copy has to come after the flags and value are patched in, because the decoder sees only
       the copy. */
    record = Record(bytes, sizeof bytes);
    BALANCED(rc = decode(record, (int)sizeof bytes, 0, (char*)text));
    CHECK(rc == 0, "_AnalyseData525@16 gave %d", rc);
    /* The expected text is reached through a pointer here, so its length comes from strlen. That
       works because no expected text contains a zero byte. */
    ExpectOutput(__LINE__, "_AnalyseData525@16: the text", text, 220, cases[i].text,
                 strlen(cases[i].text));
    free(text);
    free(record);
  }
}

static void QueryRecords(void) {
  QueryFn decode = RESOLVE(QueryFn, "AnalyseQueryData");
  static const unsigned char kindOne[] = "\x01\x07\x05\x00\x09\x01\x03";
  static const char kindOneText[] =
      "\x01\x01\x01" "1\x01" "1\x01" "5\x01" "3\x01\x01\x01\x01";
  /* Byte 5 selects the kind. For kind 3 two BCD dates follow byte 6, then 0x2A, then a length of 3
     for ABC. The decoded text puts ABC first and the dates last, with 0x44 shown as 68. */
  static const unsigned char kindThree[] =
      "\x01\x20\x05\x00\x09\x03\x44"
      "\x17\x05\x03\x09\x30\x00"
      "\x18\x12\x31\x23\x59\x58"
      "\x2A\x03" "ABC";
  static const char kindThreeText[] = "ABC\x01\x01\x01" "3\x01" "42\x01" "5\x01" "68\x01"
                                      "2017-05-03 09:30:00\x01" "2018-12-31 23:59:58\x01\x01";
  static const unsigned char kindSeven[] = "\x01\x07\x05\x00\x09\x07";
  /* The head is bytes 0, 1, 2 and 4 of the record; byte 3 is skipped. */
  static const unsigned char headOne[] = {0x01, 0x07, 0x05, 0x09};
  static const unsigned char headThree[] = {0x01, 0x20, 0x05, 0x09};
  unsigned char sixteen[11 + 50 + 3] = {0x01, 0x07, 0x05, 0x00, 0x09, 16, 0x03, 0x2A, 50, 2, 1};
  char sixteenText[128];
  unsigned char* record;
  unsigned char* text;
  unsigned char* head;
  int rc = 99, i;

  record = Record(kindOne, sizeof kindOne - 1);
  text = NewBuffer(204);
  head = NewBuffer(5);
  BALANCED(rc = decode(record, 7, head, (char*)text));
  CHECK(rc == 4, "AnalyseQueryData of kind 1 gave %d", rc);
  EXPECT_OUTPUT("AnalyseQueryData kind 1: the text", text, 204, kindOneText);
  ExpectOutput(__LINE__, "AnalyseQueryData kind 1: the head", head, 5, headOne, 4);
  free(record);

  record = Record(kindThree, sizeof kindThree - 1);
  memset(text, kUntouched, 204);
  BALANCED(rc = decode(record, 0, head, (char*)text));
  CHECK(rc == 4, "AnalyseQueryData of kind 3 gave %d", rc);
  EXPECT_OUTPUT("AnalyseQueryData kind 3: the text", text, 204, kindThreeText);
  ExpectOutput(__LINE__, "AnalyseQueryData kind 3: the head", head, 5, headThree, 4);
  free(record);

  /* Kind 16: a text longer than its field shows its first 40 bytes and
   * still consumes its whole length. */
  for (i = 0; i < 50; ++i) sixteen[11 + i] = (unsigned char)('A' + i % 26);
  /* The second text starts at 11 + 50 = 61. A decoder that advanced only by the 40 bytes shown
     would start at 51 and read OP instead of BC. */
  memcpy(sixteen + 61, "BCD", 3);
  /* The precision in %.40s also bounds the read, as the array has no terminating zero. */
  snprintf(sixteenText, sizeof sixteenText, "%.40s\x01" "BC\x01" "D\x01" "16\x01" "42\x01"
           "5\x01" "3\x01\x01\x01\x01", (const char*)sixteen + 11);
  record = Record(sixteen, sizeof sixteen);
  memset(text, kUntouched, 204);
  BALANCED(rc = decode(record, 0, head, (char*)text));
  CHECK(rc == 4, "AnalyseQueryData of kind 16 gave %d", rc);
  ExpectOutput(__LINE__, "AnalyseQueryData kind 16: the text", text, 204, sixteenText,
               strlen(sixteenText));
  free(record);

  /* An unknown kind: -2, the head still filled, four zero bytes. */
  record = Record(kindSeven, sizeof kindSeven - 1);
  memset(text, kUntouched, 204);
  /* The kind 16 record has the same header bytes as this one, so without the refill a head left
     over from that call would pass the check even if this call wrote nothing. */
  memset(head, kUntouched, 5);
  BALANCED(rc = decode(record, 6, head, (char*)text));
  CHECK(rc == -2, "AnalyseQueryData of kind 7 gave %d", rc);
  /* The length is given outright, since strlen of these zero bytes would be 0. */
  ExpectOutput(__LINE__, "AnalyseQueryData kind 7: the text", text, 204, "\0\0\0\0", 4);
  ExpectOutput(__LINE__, "AnalyseQueryData kind 7: the head", head, 5, headOne, 4);
  free(record);
  free(head);
  free(text);
}

/* Null pointers make the decoders write nothing. */
static void NullArgumentsWriteNothing(void) {
  TransactionFn decode2 = RESOLVE(TransactionFn, "AnalyseData2");
  TransactionFn decodeK8 = RESOLVE(TransactionFn, "AnalyseDataK8");
  Model525Fn decode525 = RESOLVE(Model525Fn, "_AnalyseData525@16");
  QueryFn query = RESOLVE(QueryFn, "AnalyseQueryData");
  /* One text buffer and one head serve all four calls and are checked once at the end, so a write
     by any of them shows. */
  unsigned char* text = NewBuffer(324);
  unsigned char* head = NewBuffer(4);
  int rc = 99;
  BALANCED(rc = decode2(NULL, 0, 1, head, (char*)text));
  CHECK(rc == 0, "AnalyseData2 of a null record gave %d", rc);
  BALANCED(rc = decodeK8(kTransaction, 0, 1, NULL, (char*)text));
  CHECK(rc == 0, "AnalyseDataK8 with a null head gave %d", rc);
  BALANCED(rc = decode525(kTransaction, 10, 0, NULL));
  CHECK(rc == 0, "_AnalyseData525@16 with a null text gave %d", rc);
  BALANCED(rc = query(kTransaction, 0, head, NULL));
  /* This decoder reports the null pointer with -2, the result it also gives for an unknown kind,
     where the other three return 0. */
  CHECK(rc == -2, "AnalyseQueryData with a null text gave %d", rc);
  ExpectOutput(__LINE__, "null arguments: the text", text, 324, "", 0);
  ExpectOutput(__LINE__, "null arguments: the head", head, 4, "", 0);
  free(head);
  free(text);
}

/* An answer buffer: a margin before offset and after the block, both
 * untouched. */
static void ExpectAnswer(int line, const char* what, const unsigned char* buffer, int offset,
                         const void* block, size_t n) {
  int i;
  for (i = 0; i < offset && buffer[i] == kUntouched; ++i) {
  }
  Check(i == offset, line, "%s: byte %d before the offset was written", what, i);
  /* The buffer must hold at least offset + n + 8 bytes, because eight bytes behind the block are
     examined. */
  ExpectOutput(line, what, buffer + offset, n + 8, block, n);
}

static void GoodsAnswers(void) {
  GoodsAnswerFn goods = RESOLVE(GoodsAnswerFn, "_ReturnGoodsInfo@32");
  GoodsAnswer3Fn goods3 = RESOLVE(GoodsAnswer3Fn, "ReturnGoodsInfo3");
  /* A 14-byte header comes first: two length bytes, then three 4-byte values, of which 0x07CF is
     1999. The lengths 6 and 3 cover the nine bytes behind it: ABC, 0x20, 0x07 and a zero, then XY
     and a zero. */
  static const unsigned char example[] = {0x06, 0x03, 0x00, 0x00, 0x07, 0xCF, 0, 0, 0, 0, 0, 0,
                                          0,    0,    0x41, 0x42, 0x43, 0x20, 0x07, 0x00, 0x58,
                                          0x59, 0x00};
  static const unsigned char empty[14] = {0};
  /* The values are stored in the order 1, 2, 3 whatever the argument order: 100, 200, and 1 * 256
     + 44 = 300. */
  static const unsigned char order[] = {0, 0, 0, 0, 0, 100, 0, 0, 0, 200, 0, 0, 1, 44};
  /* Here 1.15 gives 0x73, -1.15 gives 0xFFFFFF8D, the empty value gives 0, and 4 gives 0x190, or
     400, stored last although it is passed first. Of 0x1FF only 0xFF is kept, in byte 4. */
  static const unsigned char third[] = {0x00, 0x00, 0x04, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x73,
                                        0xFF, 0xFF, 0xFF, 0x8D, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x01, 0x90, 0x20, 0x07, 0x51, 0x00};
  /* These 35 bytes suit both encoders: 4 + 23 + 8 for the first example, and 2 + 25 + 8 for the
     ReturnGoodsInfo3 call. */
  unsigned char* buffer = NewBuffer(4 + 23 + 8);
  int rc = 0;

  /* 19.99 is 1999 hundredths exactly. */
  BALANCED(rc = goods(buffer, 4, "ABC", "", "XY", "", "19.99", ""));
  /* The result is the offset behind the block, 4 + 23, not the block's length. */
  CHECK(rc == 27, "_ReturnGoodsInfo@32 gave %d, not 27", rc);
  ExpectAnswer(__LINE__, "_ReturnGoodsInfo@32", buffer, 4, example, sizeof example);

  memset(buffer, kUntouched, 4 + 23 + 8);
  BALANCED(rc = goods(buffer, 0, "", NULL, "", "", "", ""));
  CHECK(rc == 14, "_ReturnGoodsInfo@32 of empty texts gave %d, not 14", rc);
  ExpectAnswer(__LINE__, "_ReturnGoodsInfo@32 of empty texts", buffer, 0, empty, sizeof empty);

  /* value3 is the sixth argument, before value1 and value2. */
  memset(buffer, kUntouched, 4 + 23 + 8);
  BALANCED(rc = goods(buffer, 0, "", "", "", "3", "1", "2"));
  CHECK(rc == 14, "_ReturnGoodsInfo@32 gave %d, not 14", rc);
  ExpectAnswer(__LINE__, "_ReturnGoodsInfo@32 argument order", buffer, 0, order, sizeof order);

  /* With no buffer the offset comes back unchanged. */
  BALANCED(rc = goods(NULL, 5, "A", "", "", "", "", ""));
  CHECK(rc == 5, "_ReturnGoodsInfo@32 of a null buffer gave %d, not 5", rc);

  /* value4 comes before value1 to value3; the low byte of extra. */
  memset(buffer, kUntouched, 4 + 23 + 8);
  BALANCED(rc = goods3(buffer, 2, "", "", "", "Q", "", "4", "1.15", "-1.15", "", 0x1FF));
  CHECK(rc == 27, "ReturnGoodsInfo3 gave %d, not 27", rc);
  ExpectAnswer(__LINE__, "ReturnGoodsInfo3", buffer, 2, third, sizeof third);
  free(buffer);
}

/* The lot answer, and the amounts converted exactly from their decimal
 * text, truncated toward zero; only the low 32 bits are written. */
static void LotAnswersAndAmounts(void) {
  LotAnswerFn lot = RESOLVE(LotAnswerFn, "ReturnLotInfo2");
  /* The amount 1.5 is stored as 0x96, or 150, and the three texts follow with a tab between them.
     An empty middle text keeps both tabs. */
  static const unsigned char example[] = {0x01, 0x00, 0x00, 0x00, 0x96, 0x4C, 0x31, 0x09, 0x09,
                                          0x58};
  /* In binary floating point 1.15 * 100 falls just below 115 and would truncate to 114, so these
     rows need the exact conversion. 42949673 is 4294967300 hundredths, which leaves 4 after taking
     off 2 to the power 32. Reading stops at the first character that does not fit, so 0x10 gives
     0. */
  static const struct {
    const char* text;
    long hundredths;
  } amounts[] = {
      {"19.99", 1999}, {"1.15", 115}, {"2.50", 250},   {"-1.15", -115},   {"1.999", 199},
      {"1e2", 10000},  {" 3.5xyz", 350}, {"0x10", 0},   {"inf", 0},        {"nan", 0},
      {"", 0},         {NULL, 0},     {"-0.001", 0},   {"42949673", 4},   {"21474836.47", 2147483647},
  };
  unsigned char* buffer = NewBuffer(10 + 8);
  size_t i;
  int rc = 0;

  BALANCED(rc = lot(buffer, 0, "L1", "", "X", "1.5"));
  CHECK(rc == 10, "ReturnLotInfo2 gave %d, not 10", rc);
  ExpectAnswer(__LINE__, "ReturnLotInfo2", buffer, 0, example, sizeof example);

  for (i = 0; i < sizeof amounts / sizeof *amounts; ++i) {
    /* Converting to unsigned first gives the two's complement bytes: -115 becomes FF FF FF 8D. */
    const unsigned long v = (unsigned long)amounts[i].hundredths;
    const unsigned char block[7] = {0,    (unsigned char)(v >> 24), (unsigned char)(v >> 16),
                                    (unsigned char)(v >> 8), (unsigned char)v, 0x09, 0x09};
    char what[64];
    memset(buffer, kUntouched, 10 + 8);
    BALANCED(rc = lot(buffer, 0, "", "", "", amounts[i].text));
    /* A null text is one of the cases, and printf's %s must not be handed a null pointer. */
    CHECK(rc == 7, "ReturnLotInfo2 of amount \"%s\" gave %d", amounts[i].text ? amounts[i].text : "(null)", rc);
    snprintf(what, sizeof what, "the amount \"%s\"", amounts[i].text ? amounts[i].text : "(null)");
    ExpectAnswer(__LINE__, what, buffer, 0, block, sizeof block);
  }
  free(buffer);
}

/* The host may set its C runtime's locale to one with a decimal comma; the
 * DLL shares that runtime, and still writes and reads decimal points. */
static void ADecimalCommaLocaleOfTheHost(void) {
  TransactionFn decode = RESOLVE(TransactionFn, "AnalyseData2");
  Model525Fn decode525 = RESOLVE(Model525Fn, "_AnalyseData525@16");
  LotAnswerFn lot = RESOLVE(LotAnswerFn, "ReturnLotInfo2");
  static const char text525[] =
      "AB\x01" "CD\x01" "TAIL\x01" "        0.12\x01" "3\x01" "16\x01" "258\x01" "Y\x01";
  unsigned char bytes525[32] = {0x01, 0x20, 0x00, 0x10, 20, 0xA3, 20, 0, 0, 0, 0x7D, 0x01, 0x02,
                                'A',  'B',  0,    'C',  'D', 0,    'E'};
  static const unsigned char amounts[][7] = {
      {0, 0x00, 0x00, 0x07, 0xCF, 0x09, 0x09}, /* 19.99 */
      {0, 0x00, 0x00, 0x00, 0x64, 0x09, 0x09}, /* 1,5: the comma ends the number */
  };
  static const char* const amountTexts[] = {"19.99", "1,5"};
  unsigned char* record = Record(kTransaction, sizeof kTransaction - 1);
  unsigned char* text = NewBuffer(324);
  unsigned char* head = NewBuffer(5);
  size_t i;
  int rc = 99;

  /* Without such a locale on the machine the scenario reports that it is skipped and fails no
     check. */
  if (!UseDecimalCommaLocale()) {
    printf("no locale with a decimal comma: the locale scenario is skipped\n");
  } else {
    /* With a null second argument setlocale only reports the current locale and changes nothing. */
    printf("host locale with a decimal comma: %s\n", setlocale(LC_NUMERIC, NULL));
    BALANCED(rc = decode(record, 0, 1, head, (char*)text));
    ExpectOutput(__LINE__, "AnalyseData2 in a decimal-comma locale", text, 324, kTransactionText,
                 sizeof kTransactionText - 1);
    memcpy(bytes525 + 26, "TAIL\x55\x66", 6);
    memset(text, kUntouched, 324);
    BALANCED(rc = decode525(bytes525, (int)sizeof bytes525, 0, (char*)text));
    ExpectOutput(__LINE__, "_AnalyseData525@16 in a decimal-comma locale", text, 220, text525,
                 sizeof text525 - 1);
    for (i = 0; i < sizeof amounts / sizeof *amounts; ++i) {
      memset(text, kUntouched, 324);
      BALANCED(rc = lot(text, 0, "", "", "", amountTexts[i]));
      CHECK(rc == 7, "ReturnLotInfo2 gave %d", rc);
      /* The text buffer doubles as the answer buffer: 7 bytes of answer and 8 of margin make the
         15 examined. */
      ExpectOutput(__LINE__, amountTexts[i], text, 15, amounts[i], 7);
    }
    /* The locale belongs to the whole process, so it has to be put back before other scenarios
       run. */
    UseCLocale();
  }
  free(head);
  free(text);
  free(record);
}

void RecordScenarios(void) {
  ResetDeviceFolder();
  TransactionRecords();
  ModelRecords();
  Model525Records();
  QueryRecords();
  NullArgumentsWriteNothing();
  GoodsAnswers();
  LotAnswersAndAmounts();
  ADecimalCommaLocaleOfTheHost();
  /* A single check after the last scenario covers all of them. */
  ExpectEmptyTrace(__LINE__);
}
