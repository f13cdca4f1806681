/* The command reports, transfers and listeners of the host API on a
 * virtual device: the reports, sleeps and reads of retaillink.h's
 * functions, line for line in the handle's trace, and what the device
 * received. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_test.h"

static char* PathIn(char* out, const Device* d, const char* name) {
  snprintf(out, 1100, "%s/%s", d->folder, name);
  return out;
}

static unsigned char* Pattern(size_t n) {
  unsigned char* bytes = malloc(n + 1);
  for (size_t i = 0; i < n; ++i) bytes[i] = (unsigned char)(i * 7 + 3);
  return bytes;
}

void TestCommandReports(void) {
  Device d;
  if (!OpenDevice(&d, "device", 1)) return;
  char file[1100];
  unsigned char* bytes = Pattern(5000);
  WriteBytes(PathIn(file, &d, "goods.bin"), bytes, 5000);
  ExpectedLink link = {0};

  CHECK_STATUS(rl_download_data(d.handle, 1000, 6, NULL, NULL), RL_OK);
  ExpectDownloadData(&link, 6, 1000);
  CHECK_STATUS(rl_download_data(d.handle, 0xFFFFFFFFu, 0x107, NULL, NULL), RL_OK);
  ExpectDownloadData(&link, 7, 0xFFFFFFFFu);
  CHECK_STATUS(rl_announce_file(d.handle, file, 1, NULL, NULL), RL_OK);
  ExpectAnnouncement(&link, 1, 5000);
  CHECK_STATUS(rl_upload(d.handle, 3, NULL, NULL), RL_OK);
  ExpectAnnouncement(&link, 3, 0);
  CHECK_TRACE(d.trace, &link);

  /* What is refused sends nothing. */
  static const struct {
    const char* name; /* NULL: the path is NULL */
    rl_status status;
    const char* says;
  } kRefused[] = {
      {"missing.bin", RL_FILE_ERROR, "/missing.bin cannot be opened"},
      {"empty.bin", RL_BAD_INPUT, "/empty.bin is empty"},
      {NULL, RL_BAD_INPUT, "path is NULL"},
  };
  WriteBytes(PathIn(file, &d, "empty.bin"), "", 0);
  for (size_t i = 0; i < sizeof kRefused / sizeof kRefused[0]; ++i) {
    const char* path = kRefused[i].name ? PathIn(file, &d, kRefused[i].name) : NULL;
    CHECK_STATUS(rl_announce_file(d.handle, path, 1, NULL, NULL), kRefused[i].status);
    CHECK_CONTAINS(rl_error(d.handle), kRefused[i].says);
  }
  CHECK_STATUS(rl_download_data(d.handle, 0, 6, NULL, NULL), RL_BAD_INPUT);
  CHECK_CONTAINS(rl_error(d.handle), "the length is 0");
  CHECK_TRACE(d.trace, &link);
  /* The next success clears the handle's words. */
  CHECK_STATUS(rl_upload(d.handle, 3, NULL, NULL), RL_OK);
  CHECK_TEXT(rl_error(d.handle), "");
  CHECK_STATUS(rl_upload(NULL, 3, NULL, NULL), RL_BAD_INPUT);
  FreeExpectedLink(&link);
  free(bytes);
  rl_close(d.handle);
}

void TestBlocksAndFiles(void) {
  Device d;
  if (!OpenDevice(&d, "device", 1)) return;
  char file[1100], received[1100];
  unsigned char* bytes = Pattern(5000);
  WriteBytes(PathIn(file, &d, "bill.bin"), bytes, 5000);
  ExpectedLink link = {0};

  static const size_t kBlocks[] = {0, 4, 59, 60, 5000};
  for (size_t i = 0; i < sizeof kBlocks / sizeof kBlocks[0]; ++i) {
    CHECK_STATUS(rl_send_block(d.handle, bytes, kBlocks[i], NULL, NULL), RL_OK);
    ExpectBlock(&link, bytes, kBlocks[i]);
  }
  CHECK_STATUS(rl_send_block(d.handle, NULL, 0, NULL, NULL), RL_OK);
  CHECK_STATUS(rl_send_block(d.handle, NULL, 5, NULL, NULL), RL_BAD_INPUT);
  CHECK_STATUS(rl_transfer_file(d.handle, file, NULL, NULL), RL_OK);
  ExpectTransfer(&link, bytes, 5000);
  CHECK_TRACE(d.trace, &link);

  /* Announced, 500 ms, sent: the device received the file whole. */
  CHECK_STATUS(rl_send_file(d.handle, file, 9, NULL, NULL), RL_OK);
  ExpectAnnouncement(&link, 9, 5000);
  ExpectSleep(&link, kLinkAnnounceToSendPauseMs);
  ExpectTransfer(&link, bytes, 5000);
  CHECK_TRACE(d.trace, &link);
  size_t size = 0;
  char* got = ReadWhole(PathIn(received, &d, "received/0001-c09.bin"), &size);
  CHECK(got != NULL && size == 5000 && memcmp(got, bytes, 5000) == 0);
  free(got);

  CHECK_STATUS(rl_transfer_file(d.handle, PathIn(file, &d, "missing.bin"), NULL, NULL),
               RL_FILE_ERROR);
  CHECK_CONTAINS(rl_error(d.handle), "/missing.bin cannot be opened");
  CHECK_STATUS(rl_transfer_file(d.handle, "", NULL, NULL), RL_BAD_INPUT);
  CHECK_STATUS(rl_send_file(d.handle, PathIn(file, &d, "missing.bin"), 9, NULL, NULL),
               RL_FILE_ERROR);
  CHECK_TRACE(d.trace, &link);
  FreeExpectedLink(&link);
  free(bytes);
  rl_close(d.handle);
}

/* An input report line of the virtual device: id 1, L, the bytes, zeros
 * after. */
static void QueueReports(const Device* d, const char* lines) {
  char input[1100];
  WriteText(PathIn(input, d, "input"), lines);
}

void TestListeners(void) {
  Device d;
  if (!OpenDevice(&d, "device", 1)) return;
  unsigned char buffer[RL_LISTENER_POS_BUFFER_SIZE];
  size_t length = 99;
  const unsigned char report[] = {1, 5, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  ExpectedLink link = {0};

  /* Listener2 reads the record, waits 1 ms and acknowledges it. */
  QueueReports(&d, "0105aabbccddee\n");
  CHECK_STATUS(
      rl_listen(d.handle, RL_LISTENER_2, buffer, RL_LISTENER_BUFFER_SIZE, 0, 1, NULL, &length),
      RL_OK);
  CHECK_EQ(length, 7);
  CHECK(memcmp(buffer, report, sizeof report) == 0);
  ExpectIn(&link, report, sizeof report, kLinkInputReportSize);
  ExpectSleep(&link, kLinkAcknowledgePauseMs);
  ExpectAcknowledgement(&link, 0xAA, 0xBB, 0, 0);
  CHECK_TRACE(d.trace, &link);

  /* Failed reads are tried again, up to the tries given. */
  QueueReports(&d, "fail\nfail\n0105aabbccddee\n");
  CHECK_STATUS(
      rl_listen(d.handle, RL_LISTENER_USBCMD, buffer, RL_LISTENER_BUFFER_SIZE, 0, 3, NULL, &length),
      RL_OK);
  ExpectInFail(&link);
  ExpectInFail(&link);
  ExpectIn(&link, report, sizeof report, kLinkInputReportSize);
  CHECK_TRACE(d.trace, &link);
  QueueReports(&d, "fail\nfail\n0105aabbccddee\n");
  CHECK_STATUS(
      rl_listen(d.handle, RL_LISTENER_3T, buffer, RL_LISTENER_BUFFER_SIZE, 0, 2, NULL, &length),
      RL_NO_RECORD);
  CHECK_EQ(length, 0);
  CHECK_CONTAINS(rl_error(d.handle), "in 2 listener call(s)");
  ExpectInFail(&link);
  ExpectInFail(&link);
  /* Tries of 0 is one call; the record waits for it. */
  CHECK_STATUS(
      rl_listen(d.handle, RL_LISTENER_3T, buffer, RL_LISTENER_BUFFER_SIZE, 0, 0, NULL, &length),
      RL_OK);
  ExpectIn(&link, report, sizeof report, kLinkInputReportSize);
  ExpectAcknowledgement(&link, 0xAA, 0xBB, buffer[30], buffer[31]);
  CHECK_TRACE(d.trace, &link);

  /* ListenerPOS acknowledges with the bytes at the caller's position. */
  QueueReports(&d, "0105aabbccddee\n");
  CHECK_STATUS(rl_listen(d.handle, RL_LISTENER_POS, buffer, RL_LISTENER_POS_BUFFER_SIZE, 4, 1, NULL,
                         &length),
               RL_OK);
  ExpectIn(&link, report, sizeof report, kLinkInputReportSize);
  ExpectAcknowledgement(&link, 0xAA, 0xBB, 0xCC, 0xDD);
  CHECK_TRACE(d.trace, &link);

  /* What cannot be read safely is refused before any read. */
  static const struct {
    rl_listener listener;
    size_t capacity;
    int position;
    rl_status status;
    const char* says;
  } kRefused[] = {
      {RL_LISTENER_2, RL_LISTENER_BUFFER_SIZE - 1, 0, RL_BUFFER_TOO_SMALL, "needs a buffer of 119"},
      {RL_LISTENER_POS, RL_LISTENER_BUFFER_SIZE, 0, RL_BUFFER_TOO_SMALL, "needs a buffer of 1801"},
      {RL_LISTENER_POS, RL_LISTENER_POS_BUFFER_SIZE, RL_LISTENER_POS_BUFFER_SIZE - 1, RL_BAD_INPUT,
       "lie outside the buffer"},
      {RL_LISTENER_POS, RL_LISTENER_POS_BUFFER_SIZE, -1, RL_BAD_INPUT, "position -1"},
      {(rl_listener)4, RL_LISTENER_POS_BUFFER_SIZE, 0, RL_BAD_INPUT, "listener 4 is not one"},
  };
  QueueReports(&d, "0105aabbccddee\n");
  for (size_t i = 0; i < sizeof kRefused / sizeof kRefused[0]; ++i) {
    CHECK_STATUS(rl_listen(d.handle, kRefused[i].listener, buffer, kRefused[i].capacity,
                           kRefused[i].position, 1, NULL, &length),
                 kRefused[i].status);
    CHECK_CONTAINS(rl_error(d.handle), kRefused[i].says);
  }
  CHECK_STATUS(rl_listen(d.handle, RL_LISTENER_2, NULL, 200, 0, 1, NULL, &length), RL_BAD_INPUT);
  CHECK_STATUS(rl_listen(d.handle, RL_LISTENER_2, buffer, 200, 0, 1, NULL, NULL), RL_BAD_INPUT);
  CHECK_TRACE(d.trace, &link);
  FreeExpectedLink(&link);
  rl_close(d.handle);
}

/* A handle's virtual device plays its scenario by the handle's pacing
 * sleeps: the 200 ms after the command report leave 900 ms of a stall of
 * 1100 ms, which one read waits out and then gets the report (without them
 * the read would time out after 1000 ms and fail). */
void TestScenarioOnAHandle(void) {
  Device d;
  if (!OpenDevice(&d, "scenario", 1)) return;
  char path[1100];
  WriteText(PathIn(path, &d, "scenario"),
            "when command 9 then queue 00 01\nwhen command 9 then stall 1100\n");
  unsigned char buffer[RL_LISTENER_BUFFER_SIZE];
  size_t length = 0;
  const unsigned char record[] = {1, 2, 0x00, 0x01};
  ExpectedLink link = {0};
  CHECK_STATUS(rl_download_data(d.handle, 1, 9, NULL, NULL), RL_OK);
  ExpectDownloadData(&link, 9, 1);
  CHECK_STATUS(
      rl_listen(d.handle, RL_LISTENER_USBCMD, buffer, RL_LISTENER_BUFFER_SIZE, 0, 1, NULL, &length),
      RL_OK);
  CHECK_EQ(length, 4);
  CHECK(memcmp(buffer, record, sizeof record) == 0);
  ExpectIn(&link, record, sizeof record, kLinkInputReportSize);
  CHECK_TRACE(d.trace, &link);
  FreeExpectedLink(&link);
  rl_close(d.handle);
}
