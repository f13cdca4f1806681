/* The expected link sequences (expected_link.h). */
#include "support/expected_link.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Builds the list of link events a test expects by appending to one growing array. Each sequence
   is composed from single events, and every output report passes through ExpectOut, which spends
   the device's allowance, or ExpectOutFail, which sets the shared refused flag. A sending function
   clears that flag when it starts, and its loops and pauses stop once it is set, so callers can
   read afterwards how the send ended. LinkEventTraceLine turns a stored event into text for
   comparison. */
void FreeExpectedLink(ExpectedLink* link) {
  free(link->events);
  link->events = NULL;
  link->count = link->capacity = 0;
}

/* The returned pointer holds only until the next Add, because growing (64, 128, 256 events) may
   move the array. */
static LinkEvent* Add(ExpectedLink* link, LinkEventKind kind) {
  LinkEvent* e;
  if (link->count == link->capacity) {
    const size_t capacity = link->capacity ? 2 * link->capacity : 64;
    LinkEvent* grown = (LinkEvent*)realloc(link->events, capacity * sizeof *grown);
    if (grown == NULL) {
      fprintf(stderr, "out of memory for %lu expected link events\n", (unsigned long)capacity);
      abort();
    }
    link->events = grown;
    link->capacity = capacity;
  }
  e = &link->events[link->count++];
  /* realloc leaves new slots uninitialised, and AddReport and ExpectIn copy only leading bytes, so
     their zero padding comes from here. */
  memset(e, 0, sizeof *e);
  e->kind = kind;
  return e;
}

void ExpectDeviceTakes(ExpectedLink* link, size_t n) {
  link->limited = 1;
  link->takes = n;
}

static void AddReport(ExpectedLink* link, LinkEventKind kind, const unsigned char* head, size_t n) {
  LinkEvent* e = Add(link, kind);
  e->size = kLinkReportSize;
  if (n > 0) memcpy(e->bytes, head, n < kLinkReportSize ? n : kLinkReportSize);
}

void ExpectOut(ExpectedLink* link, const unsigned char* head, size_t n) {
  /* takes is 0 in a zero-initialised list as well, so limited tells "no limit" from "used up". */
  if (link->limited && link->takes == 0) {
    ExpectOutFail(link, head, n);
    return;
  }
  if (link->limited) --link->takes;
  AddReport(link, kLinkOut, head, n);
}

/* Leaves takes alone: without a limit, a later ExpectOut is accepted again. */
void ExpectOutFail(ExpectedLink* link, const unsigned char* head, size_t n) {
  AddReport(link, kLinkOutFail, head, n);
  link->refused = 1;
}

void ExpectIn(ExpectedLink* link, const unsigned char* report, size_t n, size_t inputLength) {
  LinkEvent* e = Add(link, kLinkIn);
  /* The cap keeps the copy and the trace within bytes. With n 3 and inputLength 64, size is 64:
     three given bytes, then 61 zeros. */
  e->size = inputLength < kLinkMaxInputReport ? inputLength : kLinkMaxInputReport;
  if (n > 0 && e->size > 0) memcpy(e->bytes, report, n < e->size ? n : e->size);
}

static void AddValue(ExpectedLink* link, LinkEventKind kind, unsigned long value) {
  Add(link, kind)->value = value;
}

void ExpectInFail(ExpectedLink* link) { Add(link, kLinkInFail); }
void ExpectSleep(ExpectedLink* link, unsigned long ms) { AddValue(link, kLinkSleep, ms); }
void ExpectPump(ExpectedLink* link) { Add(link, kLinkPump); }
void ExpectCount(ExpectedLink* link, unsigned long devices) { AddValue(link, kLinkCount, devices); }
void ExpectOpen(ExpectedLink* link, unsigned long status) { AddValue(link, kLinkOpen, status); }
void ExpectClose(ExpectedLink* link, unsigned long status) { AddValue(link, kLinkClose, status); }

void ExpectCommandReport(ExpectedLink* link, unsigned long code, unsigned long length) {
  /* A length of 1000 (0x3E8) becomes 00 00 03 E8, and code 0x1234 is sent as 34. */
  const unsigned char head[6] = {kLinkCommandReportId,
                                 (unsigned char)(code & 0xFF),
                                 (unsigned char)(length >> 24 & 0xFF),
                                 (unsigned char)(length >> 16 & 0xFF),
                                 (unsigned char)(length >> 8 & 0xFF),
                                 (unsigned char)(length & 0xFF)};
  ExpectOut(link, head, sizeof head);
}

/* A command report and its pause; nothing after a refused one. */
static void CommandAndPause(ExpectedLink* link, unsigned long code, unsigned long length) {
  ExpectCommandReport(link, code, length);
  if (!link->refused) ExpectSleep(link, kLinkCommandPauseMs);
}

void ExpectDownloadData(ExpectedLink* link, unsigned long code, unsigned long length) {
  link->refused = 0;
  CommandAndPause(link, code, length);
}

void ExpectAnnouncement(ExpectedLink* link, unsigned long code, unsigned long length) {
  int i;
  link->refused = 0;
  /* With one report left to take, this adds a report, its pause and a refused report, then stops. */
  for (i = 0; i < kLinkAnnouncements && !link->refused; ++i) CommandAndPause(link, code, length);
}

/* The reports of a block, up to one the device refuses. */
static void BlockReports(ExpectedLink* link, const unsigned char* data, size_t n) {
  size_t at;
  /* refused is tested but not cleared here, so ExpectTransfer sees a refusal in one chunk and
     sends no further chunk. */
  for (at = 0; at < n && !link->refused; at += kLinkMaxPayload) {
    unsigned char head[2 + kLinkMaxPayload];
    /* 60 bytes give payloads of 59 and 1; the shorter report is still padded to full size. */
    const size_t c = n - at < kLinkMaxPayload ? n - at : kLinkMaxPayload;
    head[0] = kLinkDataReportId;
    head[1] = (unsigned char)c;
    memcpy(head + 2, data + at, c);
    ExpectOut(link, head, 2 + c);
  }
}

void ExpectBlock(ExpectedLink* link, const unsigned char* data, size_t n) {
  link->refused = 0;
  BlockReports(link, data, n);
}

void ExpectTransfer(ExpectedLink* link, const unsigned char* data, size_t n) {
  size_t chunk;
  link->refused = 0;
  /* 5000 bytes split into 4096 and 904. Each chunk starts a new report, giving 70 reports (the
     last carrying 25 bytes) and 16 (the last carrying 19). */
  for (chunk = 0; chunk < n && !link->refused; chunk += kLinkFileChunk) {
    const size_t c = n - chunk < kLinkFileChunk ? n - chunk : kLinkFileChunk;
    BlockReports(link, data + chunk, c);
    if (!link->refused) ExpectSleep(link, kLinkChunkPauseMs);
  }
}

void ExpectAcknowledgement(ExpectedLink* link, unsigned a0, unsigned a1, unsigned a2, unsigned a3) {
  const unsigned char ack[4] = {(unsigned char)a0, (unsigned char)a1, (unsigned char)a2,
                                (unsigned char)a3};
  ExpectBlock(link, ack, sizeof ack);
}

void ExpectConnection(ExpectedLink* link, int wasOpen) {
  if (wasOpen) ExpectClose(link, 0);
  ExpectCount(link, 1);
  ExpectOpen(link, 0);
}

void ExpectFileDownload(ExpectedLink* link, int first, unsigned long code,
                        const unsigned char* file, size_t size, unsigned long further) {
  ExpectPump(link);
  ExpectSleep(link, first ? kLinkFirstFilePauseMs : kLinkNextFilePauseMs);
  if (further > 0) ExpectSleep(link, further);
  /* An empty file still costs the pump and the pauses, and leaves refused as it was. */
  if (size == 0) return;
  ExpectAnnouncement(link, code, (unsigned long)size);
  /* Must precede ExpectTransfer, which clears refused and would send the file despite a refused
     announcement. */
  if (link->refused) return;
  ExpectSleep(link, kLinkAnnounceToSendPauseMs);
  ExpectTransfer(link, file, size);
}

void LinkHex(char* out, const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  size_t i;
  for (i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[2 * n] = '\0';
}

void LinkEventTraceLine(const LinkEvent* event, char* out) {
  /* By LinkEventKind. */
  static const char* const words[] = {"out ", "out fail ", "in ",   "in fail", "sleep ",
                                      "pump", "count ",    "open ", "close "};
  /* words is indexed by kind, so its order must follow the enum. The longest line is an input
     report of 100 bytes: 3 characters, 200 digits and the terminator. */
  strcpy(out, words[event->kind]);
  out += strlen(out);
  if (event->kind == kLinkOut || event->kind == kLinkOutFail || event->kind == kLinkIn) {
    LinkHex(out, event->bytes, event->size);
  } else if (event->kind != kLinkInFail && event->kind != kLinkPump) {
    sprintf(out, "%lu", event->value);
  }
}
