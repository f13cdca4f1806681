/*
 * The listeners, the frame check and the control codes, called as a host
 * calls them: input reports scripted in the virtual device's input file,
 * the caller's buffer checked byte by byte, the trace line by line.
 */
#include "wine_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kUntouched = 0xEE, kBufferSize = 119, kPosBufferSize = 1801 };

/* A first report of size bytes: id 1, L, counting bytes, byte 60 the marker
 * or a record byte. */
static void First(unsigned char* r, size_t size, unsigned char l, int marker) {
  size_t i;
  r[0] = 0x01;
  r[1] = l;
  for (i = 2; i < size; ++i) r[i] = (unsigned char)(0x20 + i);
  r[60] = marker ? 0xF0 : 0x61;
}

static void Continuation(unsigned char* r, unsigned char n, int marker, unsigned char seed) {
  size_t i;
  r[0] = 0x01;
  r[1] = n;
  for (i = 2; i < 61; ++i) r[i] = (unsigned char)(seed + i);
  r[60] = marker ? 0xF0 : (unsigned char)(seed + 60);
}

static void AddInput(Lines* trace, const unsigned char* report, size_t size) {
  AddReport(trace, "in ", report, size, size);
}

static void AddAck(Lines* trace, unsigned char a0, unsigned char a1, unsigned char a2,
                   unsigned char a3) {
  const unsigned char ack[6] = {0x02, 0x04, a0, a1, a2, a3};
  AddReport(trace, "out ", ack, 6, 61);
}

/* The virtual device's input file: one line per read. */
static void Script(const Lines* input) {
  char path[MAX_PATH];
  FolderPath(path, sizeof path, "input");
  WriteLines(path, input);
}

/* What is left of the input file equals the lines given, in order. */
static void ExpectInputLeft(int line, const Lines* left) {
  char path[MAX_PATH];
  size_t size = 0, at = 0;
  char* text;
  int i;
  FolderPath(path, sizeof path, "input");
  text = ReadAll(path, &size);
  if (text == NULL) {
    Check(left->count == 0, line, "the input file is gone");
    return;
  }
  for (i = 0; i < left->count; ++i) {
    const size_t n = strlen(left->items[i]);
    Check(at + n < size + 1 && strncmp(text + at, left->items[i], n) == 0 && text[at + n] == '\n',
          line, "input line %d left is not \"%.40s...\"", i + 1, left->items[i]);
    at += n + 1;
    if (at > size) break;
  }
  Check(at == size, line, "the input file holds %u bytes, not %u", (unsigned)size, (unsigned)at);
  free(text);
}

/* A buffer of the size the host must provide, every byte untouched. */
static unsigned char* NewBuffer(size_t size) {
  unsigned char* b = (unsigned char*)malloc(size);
  memset(b, kUntouched, size);
  return b;
}

static int Untouched(const unsigned char* b, size_t from, size_t to) {
  size_t i;
  for (i = from; i < to; ++i) {
    if (b[i] != kUntouched) return 0;
  }
  return 1;
}

static void Reset(void) {
  IntFn close = RESOLVE(IntFn, "USB_Close");
  IntFn attempt = RESOLVE(IntFn, "AttemptConnection");
  int rc = 99;
  BALANCED(close());
  ResetDeviceFolder();
  BALANCED(rc = attempt());
  CHECK(rc == 0, "AttemptConnection gave %d", rc);
  ClearTrace();
}

/* A first report with a marker and a continuation of 20 bytes: the payload
 * lands at bytes 60 to 79, the result is 81, and the record is
 * acknowledged 1 ms after it is complete with bytes 2, 3, 11 and 12. */
static void Listener2ReadsAContinuationAndAcknowledgesAfter1Ms(void) {
  ListenerFn listen = RESOLVE(ListenerFn, "Listener2");
  unsigned char first[61], next[61];
  unsigned char* buffer = NewBuffer(kBufferSize);
  Lines input = {0}, trace = {0};
  int rc = 0;

  Reset();
  First(first, 61, 0x3B, 1);
  Continuation(next, 20, 0, 0x70);
  AddReport(&input, "", first, 61, 61);
  AddReport(&input, "", next, 61, 61);
  Script(&input);
  BALANCED(rc = listen(buffer));
  CHECK(rc == 81, "Listener2 gave %d, not 81", rc);
  EXPECT_BYTES("Listener2: the first report", buffer, 60, first, 60);
  EXPECT_BYTES("Listener2: the continuation", buffer + 60, 20, next + 2, 20);
  CHECK(Untouched(buffer, 80, kBufferSize), "Listener2 wrote past the record");
  AddInput(&trace, first, 61);
  AddInput(&trace, next, 61);
  AddLine(&trace, "sleep 1");
  AddAck(&trace, first[2], first[3], first[11], first[12]);
  EXPECT_LINES(&trace);
  FreeLines(&trace);
  FreeLines(&input);
  free(buffer);
}

/* ListenerUSBCMD reads a record, with its continuation too, and sends
 * nothing. The input file may hold upper case and blanks between bytes. */
static void ListenerUsbCmdSendsNothing(void) {
  ListenerFn listen = RESOLVE(ListenerFn, "ListenerUSBCMD");
  static const unsigned char shortRecord[] = {0x01, 0x05, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  unsigned char first[61], next[61];
  unsigned char* buffer = NewBuffer(kBufferSize);
  Lines input = {0}, trace = {0};
  int rc = 0;

  Reset();
  AddLine(&input, "01 05 A1 A2 A3 A4 A5");
  /* L = 58 with a marker is complete. */
  First(first, 61, 58, 1);
  AddReport(&input, "", first, 61, 61);
  Script(&input);
  BALANCED(rc = listen(buffer));
  CHECK(rc == 7, "ListenerUSBCMD of 01 05 gave %d, not 7", rc);
  EXPECT_BYTES("ListenerUSBCMD: the report", buffer, 7, shortRecord, 7);
  BALANCED(rc = listen(buffer));
  CHECK(rc == 60, "ListenerUSBCMD of L = 58 with a marker gave %d, not 60", rc);
  AddReport(&trace, "in ", shortRecord, sizeof shortRecord, 61);
  AddInput(&trace, first, 61);
  EXPECT_LINES(&trace);
  FreeLines(&trace);
  FreeLines(&input);

  /* With a continuation: still nothing sent. */
  First(first, 61, 59, 1);
  Continuation(next, 3, 0, 0x10);
  AddReport(&input, "", first, 61, 61);
  AddReport(&input, "", next, 61, 61);
  Script(&input);
  memset(buffer, kUntouched, kBufferSize);
  BALANCED(rc = listen(buffer));
  CHECK(rc == 64, "ListenerUSBCMD with a continuation gave %d, not 64", rc);
  EXPECT_BYTES("ListenerUSBCMD: the continuation", buffer + 60, 3, next + 2, 3);
  CHECK(Untouched(buffer, 63, kBufferSize), "ListenerUSBCMD wrote past the record");
  AddInput(&trace, first, 61);
  AddInput(&trace, next, 61);
  EXPECT_LINES(&trace);
  FreeLines(&trace);
  FreeLines(&input);
  free(buffer);
}

/* Failed reads before the continuation are retried; the continuation's own
 * marker is not looked at, and the next record stays in the input. */
static void Listener3tRetriesFailedReads(void) {
  ListenerFn listen = RESOLVE(ListenerFn, "Listener3t");
  unsigned char first[61], next[61], later[61];
  unsigned char* buffer = NewBuffer(kBufferSize);
  Lines input = {0}, trace = {0}, left = {0};
  int rc = 0;

  Reset();
  First(first, 61, 0x3B, 1);
  Continuation(next, 59, 1, 0x30);
  First(later, 61, 5, 0);
  AddReport(&input, "", first, 61, 61);
  AddLine(&input, "fail");
  AddLine(&input, "fail");
  AddReport(&input, "", next, 61, 61);
  AddReport(&input, "", later, 61, 61);
  Script(&input);
  BALANCED(rc = listen(buffer));
  CHECK(rc == 120, "Listener3t gave %d, not 120", rc);
  EXPECT_BYTES("Listener3t: the continuation", buffer + 60, 59, next + 2, 59);
  AddInput(&trace, first, 61);
  AddLine(&trace, "in fail");
  AddLine(&trace, "in fail");
  AddInput(&trace, next, 61);
  AddAck(&trace, first[2], first[3], first[30], first[31]);
  EXPECT_LINES(&trace);
  AddReport(&left, "", later, 61, 61);
  ExpectInputLeft(__LINE__, &left);
  FreeLines(&left);
  FreeLines(&trace);
  FreeLines(&input);
  free(buffer);
}

/* A first report with a marker, a full continuation ending in a marker,
 * two failed reads, a continuation of 10: payloads at 60 to 118 and 118 to
 * 127, the result 130, acknowledged with the bytes at position. */
static void ListenerPosWalksOverEachMarker(void) {
  ListenerPosFn listen = RESOLVE(ListenerPosFn, "ListenerPOS");
  unsigned char first[61], second[61], third[61];
  unsigned char* buffer = NewBuffer(kPosBufferSize);
  Lines input = {0}, trace = {0};
  int rc = 0;

  Reset();
  First(first, 61, 0x3B, 1);
  Continuation(second, 59, 1, 0x40);
  Continuation(third, 10, 0, 0x90);
  AddReport(&input, "", first, 61, 61);
  AddReport(&input, "", second, 61, 61);
  AddLine(&input, "fail");
  AddLine(&input, "fail");
  AddReport(&input, "", third, 61, 61);
  Script(&input);
  BALANCED(rc = listen(buffer, 119));
  CHECK(rc == 130, "ListenerPOS gave %d, not 130", rc);
  EXPECT_BYTES("ListenerPOS: the first report", buffer, 60, first, 60);
  EXPECT_BYTES("ListenerPOS: the second report", buffer + 60, 58, second + 2, 58);
  EXPECT_BYTES("ListenerPOS: the third report", buffer + 118, 10, third + 2, 10);
  CHECK(Untouched(buffer, 128, kPosBufferSize), "ListenerPOS wrote past the record");
  AddInput(&trace, first, 61);
  AddInput(&trace, second, 61);
  AddLine(&trace, "in fail");
  AddLine(&trace, "in fail");
  AddInput(&trace, third, 61);
  AddAck(&trace, first[2], first[3], third[3], third[4]);
  EXPECT_LINES(&trace);
  FreeLines(&trace);
  FreeLines(&input);
  free(buffer);
}

/* Ten failed continuation reads end the first three listeners with -1 and
 * no acknowledgement; ListenerPOS allows 30 reads in all. */
static void TheReadsAllowedForContinuations(void) {
  static const char* const names[] = {"ListenerUSBCMD", "Listener2", "Listener3t"};
  ListenerPosFn listenPos = RESOLVE(ListenerPosFn, "ListenerPOS");
  unsigned char first[61], late[61];
  unsigned char* buffer = NewBuffer(kPosBufferSize);
  Lines input = {0}, trace = {0}, left = {0};
  size_t n;
  int rc = 0, i;

  First(first, 61, 0x3B, 1);
  Continuation(late, 4, 0, 0);
  for (n = 0; n < sizeof names / sizeof *names; ++n) {
    ListenerFn listen = RESOLVE(ListenerFn, names[n]);
    Reset();
    AddReport(&input, "", first, 61, 61);
    AddInput(&trace, first, 61);
    for (i = 0; i < 10; ++i) {
      AddLine(&input, "fail");
      AddLine(&trace, "in fail");
    }
    AddReport(&input, "", late, 61, 61);
    AddReport(&left, "", late, 61, 61);
    Script(&input);
    BALANCED(rc = listen(buffer));
    CHECK(rc == -1, "%s after ten failed reads gave %d", names[n], rc);
    EXPECT_LINES(&trace);
    ExpectInputLeft(__LINE__, &left);
    FreeLines(&left);
    FreeLines(&trace);
    FreeLines(&input);
  }

  /* ListenerPOS: 29 failures, then the continuation. */
  Reset();
  AddReport(&input, "", first, 61, 61);
  AddInput(&trace, first, 61);
  for (i = 0; i < 29; ++i) {
    AddLine(&input, "fail");
    AddLine(&trace, "in fail");
  }
  AddReport(&input, "", late, 61, 61);
  AddInput(&trace, late, 61);
  AddAck(&trace, first[2], first[3], late[2], late[3]);
  Script(&input);
  BALANCED(rc = listenPos(buffer, 60));
  CHECK(rc == 65, "ListenerPOS after 29 failed reads gave %d, not 65", rc);
  EXPECT_LINES(&trace);
  FreeLines(&trace);
  FreeLines(&input);

  /* Thirty failures: the record does not end. */
  AddReport(&input, "", first, 61, 61);
  AddInput(&trace, first, 61);
  for (i = 0; i < 30; ++i) {
    AddLine(&input, "fail");
    AddLine(&trace, "in fail");
  }
  AddReport(&input, "", late, 61, 61);
  AddReport(&left, "", late, 61, 61);
  Script(&input);
  BALANCED(rc = listenPos(buffer, 60));
  CHECK(rc == -1, "ListenerPOS after 30 failed reads gave %d", rc);
  EXPECT_LINES(&trace);
  ExpectInputLeft(__LINE__, &left);
  FreeLines(&left);
  FreeLines(&trace);
  FreeLines(&input);
  free(buffer);
}

/* Byte 1 of a continuation above 59 is taken as 59. */
static void AnOversizedContinuationIsTakenAs59(void) {
  ListenerFn listen = RESOLVE(ListenerFn, "Listener2");
  unsigned char first[61], next[61];
  unsigned char* buffer = NewBuffer(kBufferSize);
  Lines input = {0};
  int rc = 0;

  Reset();
  First(first, 61, 0x3B, 1);
  Continuation(next, 0xFF, 0, 0x40);
  AddReport(&input, "", first, 61, 61);
  AddReport(&input, "", next, 61, 61);
  Script(&input);
  BALANCED(rc = listen(buffer));
  CHECK(rc == 2 + 59 + 59, "Listener2 with a continuation of 255 gave %d", rc);
  EXPECT_BYTES("Listener2: the oversized continuation", buffer + 60, 59, next + 2, 59);
  ClearTrace();
  FreeLines(&input);
  free(buffer);
}

/* With an input report length of 64, every read takes 64 bytes: the first
 * report lands whole, the continuation still at byte 60. */
static void AnInputReportLengthOf64(void) {
  ListenerFn listen = RESOLVE(ListenerFn, "Listener3t");
  unsigned char first[64], next[64] = {0};
  unsigned char* buffer = NewBuffer(kBufferSize);
  char path[MAX_PATH];
  Lines input = {0}, trace = {0};
  int rc = 0;

  Reset();
  FolderPath(path, sizeof path, "input-length");
  WriteAll(path, "64", 2);
  First(first, 64, 0x3B, 1);
  Continuation(next, 2, 0, 0x50);
  AddReport(&input, "", first, 64, 64);
  AddReport(&input, "", next, 61, 61);
  Script(&input);
  BALANCED(rc = listen(buffer));
  CHECK(rc == 63, "Listener3t with 64-byte reports gave %d, not 63", rc);
  EXPECT_BYTES("Listener3t: the 64-byte first report", buffer, 60, first, 60);
  EXPECT_BYTES("Listener3t: the continuation", buffer + 60, 2, next + 2, 2);
  EXPECT_BYTES("Listener3t: the first report's last bytes", buffer + 62, 2, first + 62, 2);
  CHECK(Untouched(buffer, 64, kBufferSize), "Listener3t wrote past the record");
  AddInput(&trace, first, 64);
  AddInput(&trace, next, 64);
  AddAck(&trace, first[2], first[3], first[30], first[31]);
  EXPECT_LINES(&trace);
  DeleteFileA(path);
  FreeLines(&trace);
  FreeLines(&input);
  free(buffer);
}

/* A failed first read or a report id other than 1 give -1 and send
 * nothing; so does a closed device, which takes no line of the input; a
 * null buffer reads nothing at all. */
static void FailuresOfTheFirstReport(void) {
  ListenerFn listen2 = RESOLVE(ListenerFn, "Listener2");
  ListenerFn listenUsb = RESOLVE(ListenerFn, "ListenerUSBCMD");
  ListenerFn listen3t = RESOLVE(ListenerFn, "Listener3t");
  ListenerPosFn listenPos = RESOLVE(ListenerPosFn, "ListenerPOS");
  IntFn close = RESOLVE(IntFn, "USB_Close");
  unsigned char wrongId[61], good[61];
  unsigned char* buffer = NewBuffer(kPosBufferSize);
  Lines input = {0}, trace = {0}, left = {0};
  int rc = 0;

  Reset();
  First(wrongId, 61, 5, 0);
  wrongId[0] = 0x02;
  AddReport(&input, "", wrongId, 61, 61);
  AddLine(&input, "fail");
  Script(&input);
  BALANCED(rc = listen2(buffer));
  CHECK(rc == -1, "Listener2 of report id 2 gave %d", rc);
  BALANCED(rc = listen3t(buffer));
  CHECK(rc == -1, "Listener3t of a failed read gave %d", rc);
  BALANCED(rc = listenPos(buffer, 2));
  CHECK(rc == -1, "ListenerPOS with nothing left to read gave %d", rc);
  AddInput(&trace, wrongId, 61);
  AddLine(&trace, "in fail");
  AddLine(&trace, "in fail");
  EXPECT_LINES(&trace);
  FreeLines(&trace);
  FreeLines(&input);

  First(good, 61, 5, 0);
  AddReport(&input, "", good, 61, 61);
  AddReport(&left, "", good, 61, 61);
  Script(&input);
  BALANCED(rc = listen2(NULL));
  CHECK(rc == -1, "Listener2 of a null buffer gave %d", rc);
  BALANCED(rc = listenPos(NULL, 2));
  CHECK(rc == -1, "ListenerPOS of a null buffer gave %d", rc);
  ExpectEmptyTrace(__LINE__);
  ExpectInputLeft(__LINE__, &left);

  BALANCED(close());
  ClearTrace();
  BALANCED(rc = listenUsb(buffer));
  CHECK(rc == -1, "ListenerUSBCMD of a closed device gave %d", rc);
  EXPECT_TRACE("in fail");
  ExpectInputLeft(__LINE__, &left);
  FreeLines(&left);
  FreeLines(&input);
  free(buffer);
}

/* The frame checks, and the control codes that CheckData recognises. */
static void CheckDataAndTheControlCodes(void) {
  CheckDataFn check = RESOLVE(CheckDataFn, "CheckData");
  ControlCodeFn openCode = RESOLVE(ControlCodeFn, "GetOpenCode");
  ControlCodeFn closeCode = RESOLVE(ControlCodeFn, "GetCloseCode");
  static const struct {
    unsigned char frame[9];
    int length;
    int result;
  } cases[] = {
      {{0x01, 0x3B, 0x03}, 3, 131},
      {{0x00, 0x00, 0x93}, 3, 19},
      {{0xFD, 0xFA, 0x93, 0x06, 0x01, 0x00, 0x00, 0x07}, 8, 19},
      {{0xFD, 0xFC, 0x02}, 3, 2},
      {{0xFD, 0xFC, 0x04}, 3, 4},
      {{0xFD, 0xFC, 0x05}, 3, 245},
      {{0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x07}, 8, 0x41},
      {{0xFD, 0xFA, 0x00, 0x06, 0x14, 0x00, 0x00, 0x1A}, 8, 0x54},
      {{0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x08}, 8, 254},
      {{0xFD, 0xFA, 0x00, 0x06, 0x05, 0x00, 0x00, 0x0B}, 8, 245},
      {{0xFD, 0xFA, 0x00, 0x07, 0x01, 0x00, 0x00, 0x08, 0x00}, 8, 254},
      {{0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00}, 7, 245},
      {{0x01, 0x3B, 0x03}, 2, 245},
      {{0x01, 0x3B, 0x03}, -1, 245},
      {{0x02, 0x3B, 0x03}, 3, 245},
  };
  unsigned char code[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  static const unsigned char open[4] = {0xFD, 0xFC, 0xFF, kUntouched};
  static const unsigned char closing[4] = {0xFD, 0xFC, 0x00, kUntouched};
  unsigned char* got = NULL;
  size_t i;
  int rc = 0;

  ResetDeviceFolder();
  for (i = 0; i < sizeof cases / sizeof *cases; ++i) {
    /* The frame in a block of exactly its length. */
    const size_t size = cases[i].length > 0 ? (size_t)cases[i].length : 1;
    unsigned char* frame = (unsigned char*)malloc(size);
    memcpy(frame, cases[i].frame, size);
    BALANCED(rc = check(frame, cases[i].length));
    CHECK(rc == cases[i].result, "CheckData of case %u gave %d, not %d", (unsigned)i, rc,
          cases[i].result);
    free(frame);
  }
  BALANCED(rc = check(NULL, 8));
  CHECK(rc == 245, "CheckData of a null frame gave %d", rc);

  BALANCED(got = openCode(code));
  CHECK(got == code, "GetOpenCode did not return its argument");
  EXPECT_BYTES("GetOpenCode", code, 4, open, 4);
  BALANCED(rc = check(code, 3));
  CHECK(rc == 255, "CheckData of the open code gave %d", rc);
  BALANCED(got = closeCode(code));
  CHECK(got == code, "GetCloseCode did not return its argument");
  EXPECT_BYTES("GetCloseCode", code, 4, closing, 4);
  BALANCED(rc = check(code, 3));
  CHECK(rc == 0, "CheckData of the close code gave %d", rc);
  BALANCED(got = openCode(NULL));
  CHECK(got == NULL, "GetOpenCode of a null code returned %p", (void*)got);
  BALANCED(got = closeCode(NULL));
  CHECK(got == NULL, "GetCloseCode of a null code returned %p", (void*)got);
  ExpectEmptyTrace(__LINE__);
}

void ListenerScenarios(void) {
  Listener2ReadsAContinuationAndAcknowledgesAfter1Ms();
  ListenerUsbCmdSendsNothing();
  Listener3tRetriesFailedReads();
  ListenerPosWalksOverEachMarker();
  TheReadsAllowedForContinuations();
  AnOversizedContinuationIsTakenAs59();
  AnInputReportLengthOf64();
  FailuresOfTheFirstReport();
  CheckDataAndTheControlCodes();
  BALANCED(RESOLVE(IntFn, "USB_Close")());
  ClearTrace();
}
