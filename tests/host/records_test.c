/* The decoders, encoders, frame check and control codes of the host API:
 * byte for byte what retaillink.h's functions give, within the sizes the
 * caller gives. Records are made in buffers of exactly their size, so the
 * sanitizer build sees any read past them. */
#include <stdlib.h>
#include <string.h>

#include "host/host_test.h"
#include "retaillink.h"

/* A small generator of record bytes, the same on every platform. */
static unsigned g_seed;
static unsigned char NextByte(void) {
  g_seed = g_seed * 1103515245u + 12345u;
  return (unsigned char)(g_seed >> 16);
}

/* A record as a listener leaves it: report id 1, a length byte, then the
 * given kind byte at 2 (layout 0) or 3, the rest generated; a text length
 * byte is often small, so that texts end inside the record. */
static unsigned char* MakeRecord(size_t size, int layout, unsigned char kind) {
  unsigned char* record = malloc(size);
  for (size_t i = 0; i < size; ++i) {
    unsigned char b = NextByte();
    if (i >= 20 && (b & 3) != 0) b &= 0x3f;
    record[i] = b;
  }
  if (size > 0) record[0] = 1;
  if (size > 3) record[layout == 0 ? 2 : 3] = kind;
  return record;
}

void TestDecodersMatchTheLibrary(void) {
  static const size_t kSizes[] = {0, 5, 30, 61, 119, 288, 729};
  g_seed = 7;
  for (int round = 0; round < 40; ++round) {
    for (size_t s = 0; s < sizeof kSizes / sizeof kSizes[0]; ++s) {
      const size_t size = kSizes[s];
      const int layout = round % 2;
      /* The legacy decoders read their whole extent: they get the record
       * zero-padded to it, which is what a record cut short reads as. */
      unsigned char padded[RETAILLINK_K8_RECORD_SIZE] = {0};
      unsigned char* record = MakeRecord(size, layout, (unsigned char)round);
      if (size > 0) memcpy(padded, record, size);

      unsigned char head[RL_HEAD_SIZE], legacyHead[RETAILLINK_HEAD_SIZE];
      char text[RL_K8_TEXT_SIZE], legacyText[RETAILLINK_K8_TEXT_SIZE];
      size_t n = 0;
      memset(text, 0x55, sizeof text);
      memset(legacyText, 0x55, sizeof legacyText);
      CHECK_STATUS(
          rl_decode_transaction(record, size, layout, head, text, RL_TRANSACTION_TEXT_SIZE, &n),
          RL_OK);
      AnalyseData2(padded, 0, layout, legacyHead, legacyText);
      CHECK(n <= RL_TRANSACTION_TEXT_SIZE);
      CHECK(memcmp(text, legacyText, RL_TRANSACTION_TEXT_SIZE) == 0);
      CHECK(memcmp(head, legacyHead, RL_HEAD_SIZE) == 0);

      memset(text, 0x55, sizeof text);
      memset(legacyText, 0x55, sizeof legacyText);
      CHECK_STATUS(rl_decode_k8(record, size, layout, head, text, RL_K8_TEXT_SIZE, &n), RL_OK);
      AnalyseDataK8(padded, 0, layout, legacyHead, legacyText);
      CHECK(memcmp(text, legacyText, RL_K8_TEXT_SIZE) == 0);
      CHECK(memcmp(head, legacyHead, RL_HEAD_SIZE) == 0);

      /* 525 records: texts of printable bytes from byte 13 on, so that
       * the tail text runs until the length the listener gave stops it. */
      for (size_t i = 13; i < size; ++i) record[i] = padded[i] = (unsigned char)('A' + i % 26);
      if (size > 6) {
        record[4] = padded[4] = (unsigned char)(8 + NextByte() % 48);
        record[6] = padded[6] = (unsigned char)(NextByte() % 40);
      }
      for (int cut = 0; cut < 3; ++cut) {
        const int length = (int)(NextByte() % (size + 20));
        memset(text, 0x55, sizeof text);
        memset(legacyText, 0x55, sizeof legacyText);
        CHECK_STATUS(rl_decode_525(record, size, length, text, RL_525_TEXT_SIZE, &n), RL_OK);
        AnalyseData525(padded, length, 0, legacyText);
        CHECK(memcmp(text, legacyText, RL_525_TEXT_SIZE) == 0);
      }

      /* Queries: the kinds the library knows and some it does not. */
      static const unsigned char kKinds[] = {1, 2, 3, 4, 16, 17, 18, 19, 20, 24, 5, 200};
      if (size > 5) record[5] = padded[5] = kKinds[round % (sizeof kKinds)];
      memset(text, 0x55, sizeof text);
      memset(legacyText, 0x55, sizeof legacyText);
      const rl_status query = rl_decode_query(record, size, head, text, RL_QUERY_TEXT_SIZE, &n);
      const int legacyQuery = AnalyseQueryData(padded, 0, legacyHead, legacyText);
      CHECK_EQ(query == RL_OK, legacyQuery == 4);
      CHECK(memcmp(head, legacyHead, RL_HEAD_SIZE) == 0);
      if (query == RL_OK) {
        CHECK(memcmp(text, legacyText, n) == 0);
      } else {
        CHECK_STATUS(query, RL_BAD_INPUT);
        CHECK_EQ(n, 0);
        CHECK_CONTAINS(rl_error(NULL), "is not one the library knows");
      }
      free(record);
    }
  }
}

void TestDecoderBuffers(void) {
  g_seed = 11;
  unsigned char* record = MakeRecord(288, 1, 0x20);
  char whole[RL_TRANSACTION_TEXT_SIZE];
  size_t n = 0;
  CHECK_STATUS(rl_decode_transaction(record, 288, 1, NULL, whole, sizeof whole, &n), RL_OK);
  CHECK(n > 11);

  /* A buffer of exactly the text's length takes it; one byte less takes
   * nothing and says how much is needed. */
  char* exact = malloc(n);
  size_t got = 0;
  CHECK_STATUS(rl_decode_transaction(record, 288, 1, NULL, exact, n, &got), RL_OK);
  CHECK_EQ(got, n);
  CHECK(memcmp(exact, whole, n) == 0);
  memset(exact, 0x55, n);
  CHECK_STATUS(rl_decode_transaction(record, 288, 1, NULL, exact, n - 1, &got),
               RL_BUFFER_TOO_SMALL);
  CHECK_EQ(got, n);
  CHECK_CONTAINS(rl_error(NULL), "the buffer holds");
  for (size_t i = 0; i < n; ++i) CHECK(exact[i] == 0x55);
  free(exact);

  CHECK_STATUS(rl_decode_transaction(NULL, 10, 1, NULL, whole, sizeof whole, &n), RL_BAD_INPUT);
  CHECK_STATUS(rl_decode_transaction(record, 288, 1, NULL, NULL, sizeof whole, &n), RL_BAD_INPUT);
  CHECK_STATUS(rl_decode_k8(record, 288, 1, NULL, whole, sizeof whole, NULL), RL_BAD_INPUT);
  CHECK_STATUS(rl_decode_525(record, 288, 288, NULL, 220, &n), RL_BAD_INPUT);
  CHECK_STATUS(rl_decode_query(record, 288, NULL, NULL, 204, &n), RL_BAD_INPUT);
  /* An empty record is a record too: every byte reads as 0. */
  CHECK_STATUS(rl_decode_transaction(NULL, 0, 1, NULL, whole, sizeof whole, &n), RL_OK);
  free(record);
}

void TestEncodersMatchTheLibrary(void) {
  static const struct {
    const char *text1, *text2, *text3, *value1, *value2, *value3, *value4;
  } kAnswers[] = {
      {"Apple", "Gala", "kg", "19.99", "1.15", "-2.50", "1e2"},
      {"", "", "", "", "", "", ""},
      {NULL, "x", NULL, "abc", " 3.5xyz", "99999999999", "-0.01"},
      {"\xc6\xbb\xb9\xfb", "", "note", "0", "12.345", "7", "inf"},
  };
  /* Each answer's three blocks are chained from an offset. */
  static const int kOffsets[] = {0, 7, 301};
  for (size_t k = 0; k < 3 * sizeof kAnswers / sizeof kAnswers[0]; ++k) {
    const size_t i = k / 3;
    const int offset = kOffsets[k % 3];
    unsigned char host[600], legacy[600];
    size_t end = 0;
    memset(host, 0xEE, sizeof host);
    memset(legacy, 0xEE, sizeof legacy);
    const rl_goods_answer goods = {kAnswers[i].text1,  kAnswers[i].text2,  kAnswers[i].text3,
                                   kAnswers[i].value1, kAnswers[i].value2, kAnswers[i].value3};
    CHECK_STATUS(rl_encode_goods(host, sizeof host, (size_t)offset, &goods, &end), RL_OK);
    const int legacyEnd =
        ReturnGoodsInfo(legacy, offset, kAnswers[i].text1, kAnswers[i].text2, kAnswers[i].text3,
                        kAnswers[i].value3, kAnswers[i].value1, kAnswers[i].value2);
    CHECK_EQ(end, legacyEnd);
    CHECK(memcmp(host, legacy, sizeof host) == 0);

    const rl_goods_answer3 goods3 = {kAnswers[i].text1,  kAnswers[i].text2,  kAnswers[i].text3,
                                     kAnswers[i].text1,  kAnswers[i].text3,  kAnswers[i].value1,
                                     kAnswers[i].value2, kAnswers[i].value3, kAnswers[i].value4,
                                     0x1234 + (int)i};
    CHECK_STATUS(rl_encode_goods3(host, sizeof host, end, &goods3, &end), RL_OK);
    const int legacyEnd3 = ReturnGoodsInfo3(
        legacy, legacyEnd, kAnswers[i].text1, kAnswers[i].text2, kAnswers[i].text3,
        kAnswers[i].text1, kAnswers[i].text3, kAnswers[i].value4, kAnswers[i].value1,
        kAnswers[i].value2, kAnswers[i].value3, 0x1234 + (int)i);
    CHECK_EQ(end, legacyEnd3);

    const rl_lot_answer lot = {kAnswers[i].text1, kAnswers[i].text2, kAnswers[i].text3,
                               kAnswers[i].value2};
    CHECK_STATUS(rl_encode_lot(host, sizeof host, end, &lot, &end), RL_OK);
    const int legacyEndLot =
        ReturnLotInfo2(legacy, legacyEnd3, kAnswers[i].text1, kAnswers[i].text2, kAnswers[i].text3,
                       kAnswers[i].value2);
    CHECK_EQ(end, legacyEndLot);
    CHECK(memcmp(host, legacy, sizeof host) == 0);
  }
}

void TestEncoderBuffers(void) {
  const rl_lot_answer lot = {"L1", "text", "more", "12.50"};
  const size_t size = 7 + 2 + 4 + 4; /* 7 + the lengths of the three texts */
  unsigned char* exact = malloc(3 + size);
  size_t end = 0;
  CHECK_STATUS(rl_encode_lot(exact, 3 + size, 3, &lot, &end), RL_OK);
  CHECK_EQ(end, 3 + size);
  memset(exact, 0x55, 3 + size);
  CHECK_STATUS(rl_encode_lot(exact, 2 + size, 3, &lot, &end), RL_BUFFER_TOO_SMALL);
  CHECK_EQ(end, 3 + size);
  for (size_t i = 0; i < 2 + size; ++i) CHECK(exact[i] == 0x55);
  CHECK_STATUS(rl_encode_lot(exact, 3 + size, 3 + size + 1, &lot, &end), RL_BAD_INPUT);
  CHECK_CONTAINS(rl_error(NULL), "lies beyond the buffer");
  CHECK_STATUS(rl_encode_lot(NULL, 10, 0, &lot, &end), RL_BAD_INPUT);
  CHECK_STATUS(rl_encode_goods(exact, 10, 0, NULL, &end), RL_BAD_INPUT);
  CHECK_STATUS(rl_encode_goods3(exact, 10, 0, NULL, &end), RL_BAD_INPUT);
  free(exact);
}

void TestFramesAndCodes(void) {
  static const struct {
    unsigned char bytes[10];
    size_t length;
    const char* says;
  } kFrames[] = {
      {{0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x07}, 8, "data frame of kind 0x01"},
      {{0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x08}, 8, "wrong sum"},
      {{0xFD, 0xFA, 0x00, 0x09, 0x01, 0x00, 0x00, 0x07}, 8, "wrong sum"},
      {{0xFD, 0xFC, 0xFF}, 3, "the open code"},
      {{0xFD, 0xFC, 0x00}, 3, "the close code"},
      {{0x01, 0x3B, 0x03}, 3, "03 frame"},
      {{0xFD, 0xFA, 0x93, 0x00}, 4, "93 frame"},
      {{0xFD, 0xFC}, 2, "not a recognised frame"},
      {{0}, 0, "not a recognised frame"},
  };
  for (size_t i = 0; i < sizeof kFrames / sizeof kFrames[0]; ++i) {
    unsigned char* frame = malloc(kFrames[i].length + 1);
    memcpy(frame, kFrames[i].bytes, kFrames[i].length);
    int kind = -1;
    CHECK_STATUS(rl_check_frame(frame, kFrames[i].length, &kind), RL_OK);
    CHECK_EQ(kind, CheckData(frame, (int)kFrames[i].length));
    CHECK_CONTAINS(rl_frame_text(kind), kFrames[i].says);
    free(frame);
  }
  int kind = 0;
  CHECK_STATUS(rl_check_frame(NULL, 0, &kind), RL_OK);
  CHECK_EQ(kind, 245);
  CHECK_STATUS(rl_check_frame(NULL, 3, &kind), RL_BAD_INPUT);
  CHECK_STATUS(rl_check_frame((const unsigned char*)"abc", 3, NULL), RL_BAD_INPUT);
  CHECK_TEXT(rl_frame_text(7), "not a kind of frame");
  CHECK_CONTAINS(rl_frame_text(RL_FRAME_WRONG_SUM), "wrong sum");
  CHECK_CONTAINS(rl_frame_text(RL_FRAME_NOT_RECOGNISED), "not a recognised frame");
  /* The kinds of a data frame with a good sum are those whose words say so. */
  for (int k = 0; k < 256; ++k) {
    const char* words = rl_frame_text(k);
    const int good = strstr(words, "data frame of kind") != NULL && strstr(words, "good sum");
    CHECK_EQ(RL_FRAME_IS_GOOD_DATA(k), good);
  }

  unsigned char code[4] = {9, 9, 9, 9};
  CHECK_STATUS(rl_open_code(code, 3), RL_OK);
  CHECK(code[0] == 0xFD && code[1] == 0xFC && code[2] == 0xFF && code[3] == 9);
  CHECK_STATUS(rl_close_code(code, 4), RL_OK);
  CHECK(code[0] == 0xFD && code[1] == 0xFC && code[2] == 0x00 && code[3] == 9);
  CHECK_STATUS(rl_open_code(code, 2), RL_BUFFER_TOO_SMALL);
  CHECK(code[2] == 0x00);
  CHECK_STATUS(rl_close_code(NULL, 3), RL_BAD_INPUT);
}
