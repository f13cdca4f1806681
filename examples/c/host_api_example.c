/*
 * A host program on the host API (retaillink_host.h): opens the device,
 * imports a goods list with its progress on standard error, waits for one
 * record the device pushes and decodes it as a transaction record; every
 * failure says what went wrong, why and where.
 *
 *   host_api_example GOODS [DEVICE]
 *
 * GOODS is a goods list: tab-separated columns, a header line first (see
 * examples/goods.txt). DEVICE names the device: hid (the one attached, the
 * default), hid:PATH, hid:serial=S or virtual:DIR; without it,
 * RETAILLINK_DEVICE does:
 *
 *   RETAILLINK_DEVICE=virtual:DIR host_api_example goods.txt
 *
 * Builds as C99 on Linux (link -lretaillink_host) and Windows (MinGW: link
 * libretaillink_host.dll.a; MSVC: link retaillink_host.lib).
 */
#include <stdio.h>
#include <string.h>

#include "retaillink_host.h"

static const char* const kFieldNames[] = {"text 1", "text 2",        "text 3",  "text 4",
                                          "text 5", "value 2",       "value 1", "number",
                                          "kind",   "record number", "date"};
enum { kFieldCount = sizeof kFieldNames / sizeof kFieldNames[0] };

/* A line on standard error for each device file once the device took the
 * whole of it, with the pauses still ahead. */
static int RL_CALL ShowProgress(const rl_progress* p, void* context) {
  (void)context;
  if (p->phase == RL_PHASE_SENDING && p->file != NULL && p->done == p->total)
    fprintf(stderr, "%s sent, %llu ms of pauses ahead\n", p->file,
            (unsigned long long)p->pacing_ms);
  return 0;
}

/* The name of a file without its folder. */
static const char* Name(const char* path) {
  const char* name = path;
  for (; *path != '\0'; ++path)
    if (*path == '/' || *path == '\\') name = path + 1;
  return name;
}

static void PrintFields(const char* text, size_t length) {
  const char* fields[RL_TRANSACTION_TEXT_SIZE];
  size_t lengths[RL_TRANSACTION_TEXT_SIZE];
  int count = 0;
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != '\x01') continue;
    fields[count] = text + start;
    lengths[count] = i - start;
    ++count;
    start = i + 1;
  }
  for (int i = 0; i < count; ++i) {
    if (count == kFieldCount) {
      printf("%s: %.*s\n", kFieldNames[i], (int)lengths[i], fields[i]);
    } else {
      printf("field %d: %.*s\n", i + 1, (int)lengths[i], fields[i]);
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s GOODS [DEVICE]\n", argv[0]);
    return 2;
  }
  rl_device* device = NULL;
  rl_status status = rl_open(argc == 3 ? argv[2] : NULL, NULL, &device);
  printf("rl_open: %s\n", rl_status_text(status));
  if (status != RL_OK) {
    fprintf(stderr, "%s\n", rl_error(NULL));
    return 1;
  }

  rl_import_request request;
  rl_import_request_init(&request, RL_IMPORT_GOODS, argv[1]);
  request.header = 1;
  const rl_events events = {ShowProgress, NULL};
  rl_import_result* result = NULL;
  status = rl_import(device, &request, &events, &result);
  printf("rl_import: %s, %llu lines read\n", rl_status_text(status),
         (unsigned long long)rl_import_lines(result));
  for (size_t i = 0; i < rl_import_file_count(result); ++i) {
    const rl_import_file* f = rl_import_file_at(result, i);
    printf("  %s: %llu bytes, code %d, %s (the device took %llu of %llu reports)\n", Name(f->name),
           (unsigned long long)f->size, f->code, f->sent ? "sent" : "not sent",
           (unsigned long long)f->transfer.reports, (unsigned long long)f->transfer.reports_total);
  }
  /* What the check of the list found: refusals (nothing is then built or
   * sent) and warnings, each with its line and column. */
  for (size_t i = 0; i < rl_import_finding_count(result); ++i) {
    const rl_finding* f = rl_import_finding_at(result, i);
    printf("  %s, line %llu, column %u: %s: %s\n",
           f->severity == RL_REFUSAL ? "refused" : "warning", (unsigned long long)f->line,
           (unsigned)f->column, f->name, f->what);
  }
  rl_import_free(result);
  if (status != RL_OK) {
    fprintf(stderr, "%s\n", rl_error(device));
    rl_close(device);
    return 1;
  }

  /* Each call waits up to a second for a report; give the device half a
   * minute to send its record. */
  unsigned char record[RL_LISTENER_BUFFER_SIZE];
  size_t length = 0;
  status = rl_listen(device, RL_LISTENER_2, record, sizeof record, 0, 30, NULL, &length);
  printf("rl_listen: %s, %zu bytes\n", rl_status_text(status), length);
  if (status != RL_OK) {
    fprintf(stderr, "%s\n", rl_error(device));
    rl_close(device);
    return 1;
  }

  /* Listener2 leaves the kind byte at 3 and the body from byte 4: layout 1. */
  unsigned char head[RL_HEAD_SIZE];
  char text[RL_TRANSACTION_TEXT_SIZE];
  size_t textLength = 0;
  status = rl_decode_transaction(record, sizeof record, 1, head, text, sizeof text, &textLength);
  printf("rl_decode_transaction: %s\n", rl_status_text(status));
  printf("head: %02x %02x %02x %02x\n", head[0], head[1], head[2], head[3]);
  PrintFields(text, textLength);
  rl_close(device);
  return 0;
}
