/* Progress of the host API's long calls, and what the device took: the
 * events come in the order of the link's steps, each phase's counts run up
 * to their totals, the pacing still ahead falls to 0 by exactly the pauses
 * the trace shows, and rl_transfer adds up to what was sent. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_test.h"

enum { kMaxEvents = 4000 };

typedef struct {
  rl_progress events[kMaxEvents];
  char files[kMaxEvents][16]; /* each event's file without its folder, "" for none */
  size_t count;
  int overflow;
  rl_device* reenter; /* a handle the callback calls back into, once */
  rl_status reentered;
  rl_status closed; /* and tries to close */
} Recorder;

static int RL_CALL Record(const rl_progress* p, void* context) {
  Recorder* r = context;
  if (r->reenter != NULL) {
    r->reentered = rl_upload(r->reenter, 3, NULL, NULL);
    r->closed = rl_close(r->reenter);
    r->reenter = NULL;
  }
  if (r->count == kMaxEvents) {
    r->overflow = 1;
    return 0;
  }
  r->events[r->count] = *p;
  /* The file's name, without its folder. */
  const char* file = p->file ? p->file : "";
  for (const char* c = file; *c != '\0'; ++c)
    if (*c == '/' || *c == '\\') file = c + 1;
  snprintf(r->files[r->count], sizeof r->files[0], "%s", file);
  ++r->count;
  return 0;
}

/* The sleeps of the trace, in ms. */
static unsigned long TracedSleeps(const char* trace) {
  char* text = ReadWhole(trace, NULL);
  unsigned long total = 0;
  for (const char* at = text; at != NULL && (at = strstr(at, "sleep ")) != NULL; at += 6)
    total += strtoul(at + 6, NULL, 10);
  free(text);
  return total;
}

/* What every call's events share: pauses start at 0 and count up in steps
 * of at most 100 ms to their length; the pacing ahead never grows, drops
 * by exactly what each pause sleeps and ends at 0; each run of one phase
 * counts up to at most its total. */
static void CheckEvents(const Recorder* r, unsigned long pacing) {
  CHECK(!r->overflow);
  CHECK(r->count > 0);
  if (r->count == 0) return;
  CHECK_EQ(r->events[0].pacing_ms, pacing);
  for (size_t i = 0; i < r->count; ++i) {
    const rl_progress* e = &r->events[i];
    CHECK(e->total == 0 || e->done <= e->total);
    if (i > 0) CHECK(e->pacing_ms <= r->events[i - 1].pacing_ms);
    if (e->phase == RL_PHASE_PAUSING) {
      CHECK_EQ(e->unit, RL_UNIT_MILLISECONDS);
      const rl_progress* before = i > 0 ? &r->events[i - 1] : NULL;
      if (e->done == 0) {
        CHECK(before == NULL || before->phase != RL_PHASE_PAUSING || before->done == before->total);
      } else {
        CHECK(before != NULL && before->phase == RL_PHASE_PAUSING);
        if (before != NULL) {
          CHECK(e->done > before->done && e->done - before->done <= 100);
          CHECK_EQ(before->pacing_ms - e->pacing_ms, e->done - before->done);
        }
      }
    } else if (i > 0 && r->events[i - 1].phase == e->phase) {
      CHECK(e->done >= r->events[i - 1].done);
    }
  }
  CHECK_EQ(r->events[r->count - 1].pacing_ms, 0);
}

/* The events of one phase, in order. */
static size_t CountPhase(const Recorder* r, rl_phase phase) {
  size_t n = 0;
  for (size_t i = 0; i < r->count; ++i) n += r->events[i].phase == phase;
  return n;
}

static const rl_progress* LastOf(const Recorder* r, rl_phase phase) {
  for (size_t i = r->count; i-- > 0;)
    if (r->events[i].phase == phase) return &r->events[i];
  return NULL;
}

void TestProgressOfASentFile(void) {
  Device d;
  if (!OpenDevice(&d, "device", 0)) return;
  char file[1100];
  snprintf(file, sizeof file, "%s/goods.bin", d.folder);
  unsigned char* bytes = malloc(5000);
  for (size_t i = 0; i < 5000; ++i) bytes[i] = (unsigned char)i;
  WriteBytes(file, bytes, 5000);
  free(bytes);
  WriteText(d.trace, "");

  static Recorder r;
  memset(&r, 0, sizeof r);
  const rl_events events = {Record, &r};
  rl_transfer sent;
  memset(&sent, 0xEE, sizeof sent);
  CHECK_STATUS(rl_send_file(d.handle, file, 9, &events, &sent), RL_OK);

  /* Three command reports, 500 ms, two chunks of 70 and 16 reports, each
   * followed by its 100 ms. */
  const unsigned long pacing = 3 * 200 + 500 + 2 * 100;
  CHECK_EQ(TracedSleeps(d.trace), pacing);
  CheckEvents(&r, pacing);
  CHECK_EQ(CountPhase(&r, RL_PHASE_ANNOUNCING), 3);
  CHECK_EQ(CountPhase(&r, RL_PHASE_SENDING), 70 + 16);
  /* Every pause: its start, then a step per 100 ms. */
  CHECK_EQ(CountPhase(&r, RL_PHASE_PAUSING), 3 * 3 + 6 + 2 * 2);
  const rl_progress* announced = LastOf(&r, RL_PHASE_ANNOUNCING);
  const rl_progress* sending = LastOf(&r, RL_PHASE_SENDING);
  CHECK(announced != NULL && announced->done == 3 && announced->total == 3 &&
        announced->unit == RL_UNIT_REPORTS);
  CHECK(sending != NULL && sending->done == 5000 && sending->total == 5000 &&
        sending->unit == RL_UNIT_BYTES);
  /* The first sending event is the first report's payload. */
  for (size_t i = 0; i < r.count; ++i) {
    if (r.events[i].phase != RL_PHASE_SENDING) continue;
    CHECK_EQ(r.events[i].done, 59);
    break;
  }
  for (size_t i = 0; i < r.count; ++i) {
    if (r.events[i].phase == RL_PHASE_ANNOUNCING || r.events[i].phase == RL_PHASE_SENDING)
      CHECK_TEXT(r.files[i], "goods.bin");
    CHECK_EQ(r.events[i].lines, 0);
  }
  CHECK_EQ(sent.reports, 3 + 70 + 16);
  CHECK_EQ(sent.reports_total, 3 + 70 + 16);
  CHECK_EQ(sent.bytes, 5000);
  CHECK_EQ(sent.bytes_total, 5000);
  CHECK_EQ(sent.partial, 0);
  rl_close(d.handle);
}

void TestProgressOfEachLinkCall(void) {
  Device d;
  if (!OpenDevice(&d, "device", 0)) return;
  char file[1100];
  snprintf(file, sizeof file, "%s/block.bin", d.folder);
  static unsigned char bytes[4097];
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = (unsigned char)(i * 3);
  WriteBytes(file, bytes, sizeof bytes);

  static const struct {
    const char* call;
    unsigned long pacing;
    unsigned long reports;
    unsigned long bytes;
    rl_phase last;      /* the phase of the last event but a pause */
    unsigned long done; /* its done and total */
    unsigned long total;
  } kCalls[] = {
      {"download_data", 200, 1, 0, RL_PHASE_ANNOUNCING, 1, 1},
      {"announce", 600, 3, 0, RL_PHASE_ANNOUNCING, 3, 3},
      {"upload", 600, 3, 0, RL_PHASE_ANNOUNCING, 3, 3},
      {"block", 0, 2, 60, RL_PHASE_SENDING, 60, 60},
      {"transfer", 200, 71, 4097, RL_PHASE_SENDING, 4097, 4097},
  };
  static Recorder r;
  for (size_t i = 0; i < sizeof kCalls / sizeof kCalls[0]; ++i) {
    memset(&r, 0, sizeof r);
    const rl_events events = {Record, &r};
    rl_transfer sent;
    rl_status status = RL_INTERNAL_ERROR;
    WriteText(d.trace, "");
    switch (i) {
      case 0: status = rl_download_data(d.handle, 1000, 6, &events, &sent); break;
      case 1: status = rl_announce_file(d.handle, file, 1, &events, &sent); break;
      case 2: status = rl_upload(d.handle, 3, &events, &sent); break;
      case 3: status = rl_send_block(d.handle, bytes, 60, &events, &sent); break;
      case 4: status = rl_transfer_file(d.handle, file, &events, &sent); break;
    }
    CHECK_STATUS(status, RL_OK);
    CHECK_EQ(TracedSleeps(d.trace), kCalls[i].pacing);
    CheckEvents(&r, kCalls[i].pacing);
    CHECK_EQ(sent.reports, kCalls[i].reports);
    CHECK_EQ(sent.reports_total, kCalls[i].reports);
    CHECK_EQ(sent.bytes, kCalls[i].bytes);
    CHECK_EQ(sent.bytes_total, kCalls[i].bytes);
    CHECK_EQ(sent.partial, 0);
    const rl_progress* last = NULL;
    for (size_t e = r.count; e-- > 0 && last == NULL;)
      if (r.events[e].phase != RL_PHASE_PAUSING) last = &r.events[e];
    CHECK(last != NULL && last->phase == kCalls[i].last && last->done == kCalls[i].done &&
          last->total == kCalls[i].total);
    if (last == NULL || last->phase != kCalls[i].last) fprintf(stderr, "  in %s\n", kCalls[i].call);
  }

  /* What fails before anything is sent counts nothing. */
  rl_transfer sent;
  memset(&sent, 0xEE, sizeof sent);
  snprintf(file, sizeof file, "%s/missing.bin", d.folder);
  CHECK_STATUS(rl_transfer_file(d.handle, file, NULL, &sent), RL_FILE_ERROR);
  CHECK(sent.reports == 0 && sent.reports_total == 0 && sent.bytes == 0 && sent.partial == 0);
  memset(&sent, 0xEE, sizeof sent);
  CHECK_STATUS(rl_download_data(d.handle, 0, 6, NULL, &sent), RL_BAD_INPUT);
  CHECK(sent.reports == 0 && sent.reports_total == 0);
  rl_close(d.handle);
}

void TestListeningProgressAndBusyHandle(void) {
  Device d;
  if (!OpenDevice(&d, "device", 0)) return;
  char input[1100];
  snprintf(input, sizeof input, "%s/input", d.folder);
  WriteText(input, "fail\nfail\n0105aabbccddee\n");
  static Recorder r;
  memset(&r, 0, sizeof r);
  /* The callback calls back into the handle it reports on: that call is
   * refused and changes nothing; the listen goes on. */
  r.reenter = d.handle;
  r.reentered = RL_OK;
  const rl_events events = {Record, &r};
  unsigned char buffer[RL_LISTENER_BUFFER_SIZE];
  size_t length = 0;
  CHECK_STATUS(rl_listen(d.handle, RL_LISTENER_3T, buffer, sizeof buffer, 0, 5, &events, &length),
               RL_OK);
  CHECK_EQ(length, 7);
  CHECK_STATUS(r.reentered, RL_BUSY);
  CHECK_STATUS(r.closed, RL_BUSY);
  CHECK_CONTAINS(rl_error(NULL), "is in use by another call: not closed");
  size_t listening = 0;
  for (size_t i = 0; i < r.count; ++i) {
    if (r.events[i].phase != RL_PHASE_LISTENING) continue;
    CHECK_EQ(r.events[i].unit, RL_UNIT_TRIES);
    CHECK_EQ(r.events[i].done, listening);
    CHECK_EQ(r.events[i].total, 5);
    ++listening;
  }
  CHECK_EQ(listening, 3);
  /* The acknowledgement went out after the record: one data report. */
  const rl_progress* ack = LastOf(&r, RL_PHASE_SENDING);
  CHECK(ack != NULL && ack->done == 4);
  /* No upload reached the device while the handle was busy. */
  char* trace = ReadWhole(d.trace, NULL);
  CHECK(trace != NULL && strstr(trace, "out 0403") == NULL);
  free(trace);
  rl_close(d.handle);
}
