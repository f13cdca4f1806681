/* Two handles on two virtual devices, each driven by a thread of its own,
 * while a third thread decodes records: every device gets exactly what a
 * lone thread would have sent it, every trace holds exactly its own
 * device's lines, and every decoded text is the same. The ThreadSanitizer
 * build runs this too. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_test.h"

enum { kRounds = 3, kRecords = 4, kFileSize = 20000, kDecodes = 3000 };

typedef struct {
  char folder[1024];
  char file[1100];
  rl_device* handle;
  unsigned char first; /* the first byte of the file's pattern and records */
  /* Filled by the thread, checked once it is joined. */
  rl_status failed; /* the first status that was not RL_OK */
  size_t lengths[kRecords];
  unsigned char records[kRecords][RL_LISTENER_BUFFER_SIZE];
} Worker;

static void* Drive(void* argument) {
  Worker* w = argument;
  w->failed = RL_OK;
  for (int round = 0; round < kRounds && w->failed == RL_OK; ++round) {
    rl_status s = rl_send_file(w->handle, w->file, 9 + round, NULL, NULL);
    if (s == RL_OK) s = rl_upload(w->handle, 3, NULL, NULL);
    if (s == RL_OK) {
      s = rl_listen(w->handle, RL_LISTENER_2, w->records[round], RL_LISTENER_BUFFER_SIZE, 0, 1,
                    NULL, &w->lengths[round]);
    }
    if (s != RL_OK) w->failed = s;
  }
  return NULL;
}

typedef struct {
  const unsigned char* record;
  const char* expected;
  size_t expectedLength;
  int mismatches;
} Decoder;

static void* Decode(void* argument) {
  Decoder* d = argument;
  for (int i = 0; i < kDecodes; ++i) {
    char text[RL_TRANSACTION_TEXT_SIZE];
    size_t n = 0;
    if (rl_decode_transaction(d->record, 288, 1, NULL, text, sizeof text, &n) != RL_OK ||
        n != d->expectedLength || memcmp(text, d->expected, n) != 0)
      ++d->mismatches;
  }
  return NULL;
}

static void Prepare(Worker* w, const char* name, unsigned char first) {
  char device[1100], input[1200], line[64];
  memset(w, 0, sizeof *w);
  w->first = first;
  MakeVirtualDevice(w->folder, name, NULL, NULL, NULL);
  snprintf(w->file, sizeof w->file, "%s/data.bin", w->folder);
  unsigned char* bytes = malloc(kFileSize);
  for (size_t i = 0; i < kFileSize; ++i) bytes[i] = (unsigned char)(first + i * 13);
  WriteBytes(w->file, bytes, kFileSize);
  free(bytes);
  /* One record per round: 01 05 then five bytes of the device's own. */
  char lines[kRecords * 32] = "";
  for (int r = 0; r < kRecords; ++r) {
    snprintf(line, sizeof line, "0105%02x%02x%02x%02x%02x\n", first, r, first, r, first);
    strcat(lines, line);
  }
  snprintf(input, sizeof input, "%s/input", w->folder);
  WriteText(input, lines);
  snprintf(device, sizeof device, "virtual:%s", w->folder);
  CHECK_STATUS(rl_open(device, NULL, &w->handle), RL_OK);
}

static void CheckWorker(const Worker* w) {
  CHECK_STATUS(w->failed, RL_OK);
  unsigned char* bytes = malloc(kFileSize);
  for (size_t i = 0; i < kFileSize; ++i) bytes[i] = (unsigned char)(w->first + i * 13);
  ExpectedLink link = {0};
  ExpectConnection(&link, 0);
  for (int round = 0; round < kRounds; ++round) {
    ExpectAnnouncement(&link, 9 + (unsigned long)round, kFileSize);
    ExpectSleep(&link, kLinkAnnounceToSendPauseMs);
    ExpectTransfer(&link, bytes, kFileSize);
    ExpectAnnouncement(&link, 3, 0);
    const unsigned char report[] = {
        1, 5, w->first, (unsigned char)round, w->first, (unsigned char)round, w->first};
    ExpectIn(&link, report, sizeof report, kLinkInputReportSize);
    ExpectSleep(&link, kLinkAcknowledgePauseMs);
    ExpectAcknowledgement(&link, w->first, (unsigned)round, 0, 0);
    CHECK_EQ(w->lengths[round], 7);
    CHECK(memcmp(w->records[round], report, sizeof report) == 0);

    char received[1200];
    snprintf(received, sizeof received, "%s/received/%04d-c%02x.bin", w->folder, round + 1,
             9 + round);
    size_t size = 0;
    char* got = ReadWhole(received, &size);
    CHECK(got != NULL && size == kFileSize && memcmp(got, bytes, kFileSize) == 0);
    free(got);
  }
  ExpectClose(&link, 0);
  char trace[1100];
  snprintf(trace, sizeof trace, "%s/trace", w->folder);
  CHECK_TRACE(trace, &link);
  FreeExpectedLink(&link);
  free(bytes);
}

void TestTwoDevicesFromTwoThreads(void) {
  Worker a, b;
  Prepare(&a, "a", 0x11);
  Prepare(&b, "b", 0x77);
  if (a.handle == NULL || b.handle == NULL) return;

  unsigned char record[288];
  for (size_t i = 0; i < sizeof record; ++i) record[i] = (unsigned char)(i < 20 ? i * 29 : i % 7);
  record[0] = 1;
  char expected[RL_TRANSACTION_TEXT_SIZE];
  Decoder decoder = {record, expected, 0, 0};
  CHECK_STATUS(rl_decode_transaction(record, sizeof record, 1, NULL, expected, sizeof expected,
                                     &decoder.expectedLength),
               RL_OK);

  pthread_t first, second, third;
  CHECK_EQ(pthread_create(&first, NULL, Drive, &a), 0);
  CHECK_EQ(pthread_create(&second, NULL, Drive, &b), 0);
  CHECK_EQ(pthread_create(&third, NULL, Decode, &decoder), 0);
  pthread_join(first, NULL);
  pthread_join(second, NULL);
  pthread_join(third, NULL);

  rl_close(a.handle);
  rl_close(b.handle);
  CheckWorker(&a);
  CheckWorker(&b);
  CHECK_EQ(decoder.mismatches, 0);
}

/* Two threads import one text file at once, again and again, building
 * only: each import holds its own files, so each succeeds or fails with
 * the reason, and a device file in place is always a whole one. */
typedef struct {
  const char* text;
  int ok, failed, otherStatus;
} Importer;

enum { kImportRounds = 15 };

static void* ImportAgain(void* argument) {
  Importer* im = argument;
  for (int i = 0; i < kImportRounds; ++i) {
    rl_import_request request;
    rl_import_request_init(&request, RL_IMPORT_GOODS, im->text);
    request.header = 1;
    request.build_only = 1;
    rl_import_result* result = NULL;
    const rl_status s = rl_import(NULL, &request, NULL, &result);
    if (s == RL_OK)
      ++im->ok;
    else if (s == RL_FILE_ERROR)
      ++im->failed;
    else
      ++im->otherStatus;
    rl_import_free(result);
  }
  return NULL;
}

void TestTwoImportsOfOneList(void) {
  char source[1024], text[1024], reference[1024];
  snprintf(source, sizeof source, "%s/goods.txt", RETAILLINK_EXAMPLES);
  size_t size = 0;
  char* bytes = ReadWhole(source, &size);
  CHECK(bytes != NULL);
  if (bytes == NULL) return;
  WriteBytes(CasePath(text, "goods.txt"), bytes, size);
  WriteBytes(CasePath(reference, "reference.txt"), bytes, size);
  free(bytes);
  rl_import_request request;
  rl_import_request_init(&request, RL_IMPORT_GOODS, reference);
  request.header = 1;
  request.build_only = 1;
  rl_import_result* result = NULL;
  CHECK_STATUS(rl_import(NULL, &request, NULL, &result), RL_OK);
  rl_import_free(result);

  Importer importers[2] = {{text, 0, 0, 0}, {text, 0, 0, 0}};
  pthread_t threads[2];
  for (int i = 0; i < 2; ++i)
    CHECK(pthread_create(&threads[i], NULL, ImportAgain, &importers[i]) == 0);
  for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
  int ok = 0;
  for (int i = 0; i < 2; ++i) {
    CHECK_EQ(importers[i].otherStatus, 0);
    CHECK_EQ(importers[i].ok + importers[i].failed, kImportRounds);
    ok += importers[i].ok;
  }
  CHECK(ok > 0);
  /* What is in place is the whole of each device file. */
  for (const char* letter = "GIL"; *letter != '\0'; ++letter) {
    char got[1100], expected[1100];
    snprintf(got, sizeof got, "%s%c", text, *letter);
    snprintf(expected, sizeof expected, "%s%c", reference, *letter);
    size_t a = 0, b = 0;
    char* x = ReadWhole(got, &a);
    char* y = ReadWhole(expected, &b);
    CHECK(x != NULL && y != NULL && a == b && memcmp(x, y, a) == 0);
    free(x);
    free(y);
    snprintf(got, sizeof got, "%s%c~", text, *letter);
    CHECK(!FileExists(got));
  }
}
