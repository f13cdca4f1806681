/* How a sending call ends when the device stops taking reports, and when
 * the progress callback asks to stop: the status, what rl_transfer says the
 * device took of what, rl_error's words, and the trace, which shows that
 * nothing was sent after the report refused or the stop. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_test.h"

static unsigned char* Pattern(size_t n) {
  unsigned char* bytes = malloc(n + 1);
  for (size_t i = 0; i < n; ++i) bytes[i] = (unsigned char)(i * 5 + 1);
  return bytes;
}

/* The payload of the first `reports` data reports of `size` bytes sent as
 * blocks of `chunk` bytes (each cut into reports of 59). */
static unsigned long long PayloadOf(size_t size, size_t chunk, size_t reports) {
  unsigned long long bytes = 0;
  for (size_t at = 0; at < size && reports > 0; at += chunk) {
    size_t left = size - at < chunk ? size - at : chunk;
    for (; left > 0 && reports > 0; --reports) {
      const size_t n = left < 59 ? left : 59;
      bytes += n;
      left -= n;
    }
  }
  return bytes;
}

enum Call { kDownloadData, kAnnounce, kUpload, kBlock, kTransfer, kSendFile };

static const char* const kCallNames[] = {"rl_download_data", "rl_announce_file", "rl_upload",
                                         "rl_send_block",    "rl_transfer_file", "rl_send_file"};

enum { kFileSize = 5000, kBlockSize = 200 };

/* The reports each call sends: 3 command reports a file announced, 86
 * data reports for 5000 bytes (a chunk of 4096 in 70, 904 in 16). */
static size_t ReportsOf(enum Call call) {
  switch (call) {
    case kDownloadData: return 1;
    case kAnnounce:
    case kUpload: return 3;
    case kBlock: return 4;
    case kTransfer: return 86;
    case kSendFile: return 3 + 86;
  }
  return 0;
}

static rl_status RunCall(const Device* d, enum Call call, const char* file,
                         const unsigned char* block, const rl_events* events, rl_transfer* sent) {
  switch (call) {
    case kDownloadData: return rl_download_data(d->handle, 1000, 6, events, sent);
    case kAnnounce: return rl_announce_file(d->handle, file, 1, events, sent);
    case kUpload: return rl_upload(d->handle, 3, events, sent);
    case kBlock: return rl_send_block(d->handle, block, kBlockSize, events, sent);
    case kTransfer: return rl_transfer_file(d->handle, file, events, sent);
    case kSendFile: return rl_send_file(d->handle, file, 9, events, sent);
  }
  return RL_INTERNAL_ERROR;
}

/* What the call sends on a device that takes `takes` more reports. */
static void ExpectCall(ExpectedLink* link, enum Call call, const unsigned char* bytes,
                       size_t takes) {
  ExpectDeviceTakes(link, takes);
  switch (call) {
    case kDownloadData: ExpectDownloadData(link, 6, 1000); break;
    case kAnnounce: ExpectAnnouncement(link, 1, kFileSize); break;
    case kUpload: ExpectAnnouncement(link, 3, 0); break;
    case kBlock: ExpectBlock(link, bytes, kBlockSize); break;
    case kTransfer: ExpectTransfer(link, bytes, kFileSize); break;
    case kSendFile:
      ExpectAnnouncement(link, 9, kFileSize);
      if (takes < 3) break;
      ExpectSleep(link, 500);
      ExpectTransfer(link, bytes, kFileSize);
      break;
  }
}

void TestReportsNotTaken(void) {
  Device d;
  if (!OpenDevice(&d, "device", 1)) return;
  char file[1100], takesFile[1100];
  snprintf(file, sizeof file, "%s/goods.bin", d.folder);
  snprintf(takesFile, sizeof takesFile, "%s/takes", d.folder);
  unsigned char* bytes = Pattern(kFileSize);
  WriteBytes(file, bytes, kFileSize);

  for (int call = kDownloadData; call <= kSendFile; ++call) {
    const size_t total = ReportsOf((enum Call)call);
    /* None, one, all but one and all of the call's reports taken. */
    const size_t takesList[] = {0, 1, total - 1, total};
    for (size_t t = 0; t < sizeof takesList / sizeof takesList[0]; ++t) {
      const size_t takes = takesList[t];
      if (t == 2 && total == 1) continue; /* the same as none */
      char number[32];
      snprintf(number, sizeof number, "%zu", takes);
      WriteText(takesFile, number);
      WriteText(d.trace, "");
      rl_transfer sent;
      memset(&sent, 0xEE, sizeof sent);
      const rl_status status = RunCall(&d, (enum Call)call, file, bytes, NULL, &sent);
      const int taken = takes >= total;
      CHECK_STATUS(status, taken ? RL_OK : RL_NOT_TAKEN);

      /* What the device took: the command reports before the data ones. */
      const int announced = call == kAnnounce || call == kSendFile;
      const int data = call == kBlock || call == kTransfer || call == kSendFile;
      const size_t commands = call == kSendFile ? 3 : (data ? 0 : total);
      const size_t dataTaken = takes > commands ? takes - commands : 0;
      const size_t size = call == kBlock ? kBlockSize : kFileSize;
      CHECK_EQ(sent.reports, taken ? total : takes);
      CHECK_EQ(sent.reports_total, total);
      CHECK_EQ(sent.bytes, data ? PayloadOf(size, call == kBlock ? size : 4096, dataTaken) : 0);
      CHECK_EQ(sent.bytes_total, data ? size : 0);
      /* A file or block of which the device holds a part. */
      CHECK_EQ(sent.partial, !taken && takes > 0 && (announced || data));

      ExpectedLink link = {0};
      ExpectCall(&link, (enum Call)call, bytes, takes);
      CHECK_TRACE(d.trace, &link);
      FreeExpectedLink(&link);

      if (!taken) {
        const int inData = data && takes >= commands;
        char words[200];
        snprintf(words, sizeof words, "did not take %s report %zu of %zu",
                 inData ? "data" : "command", inData ? takes - commands + 1 : takes + 1,
                 inData ? total - commands : commands);
        const char* error = rl_error(d.handle);
        CHECK_CONTAINS(error, words);
        CHECK_CONTAINS(error, "virtual:");
        CHECK_CONTAINS(error, "nothing more was sent");
        if (announced || call == kTransfer) CHECK_CONTAINS(error, "goods.bin");
        if (sent.partial) CHECK_CONTAINS(error, "the device holds a partial file");
      }
      if (status != (taken ? RL_OK : RL_NOT_TAKEN))
        fprintf(stderr, "  in %s, the device taking %zu\n", kCallNames[call], takes);
    }
  }
  free(bytes);
  rl_close(d.handle);
}

/* ---- Stopped by the callback ------------------------------------------------ */

typedef struct {
  rl_phase phase; /* the phase whose nth event asks to stop */
  size_t nth;
  size_t seen;
  int asked;         /* the callback asked */
  size_t afterwards; /* events after it asked */
} Stopper;

static int RL_CALL StopAt(const rl_progress* p, void* context) {
  Stopper* s = context;
  if (s->asked) {
    ++s->afterwards;
    return 1;
  }
  if (p->phase == s->phase && ++s->seen == s->nth) s->asked = 1;
  return s->asked;
}

void TestCancelAtEveryPhase(void) {
  Device d;
  if (!OpenDevice(&d, "device", 1)) return;
  char file[1100];
  snprintf(file, sizeof file, "%s/goods.bin", d.folder);
  unsigned char* bytes = Pattern(kFileSize);
  WriteBytes(file, bytes, kFileSize);

  static const struct {
    enum Call call;
    rl_phase phase;
    size_t nth;
    rl_status status;
    size_t reports; /* taken */
    const char* words;
  } kCases[] = {
      /* After the first command report: the next one is not sent. */
      {kAnnounce, RL_PHASE_ANNOUNCING, 1, RL_CANCELLED, 1,
       "cancelled while announcing %s, between two reports: the device took 1 of 3 command "
       "reports that announce %s; the device holds a partial file"},
      {kUpload, RL_PHASE_ANNOUNCING, 2, RL_CANCELLED, 2,
       "cancelled while sending the upload command, between two reports: the device took 2 of 3"},
      /* In the pause after the first report: the pause ends there. */
      {kUpload, RL_PHASE_PAUSING, 2, RL_CANCELLED, 1, "the device took 1 of 3"},
      {kBlock, RL_PHASE_SENDING, 2, RL_CANCELLED, 2,
       "cancelled while sending the block, between two reports: the device took 2 of 4 reports "
       "of the block (118 of 200 bytes)"},
      {kTransfer, RL_PHASE_SENDING, 10, RL_CANCELLED, 10,
       "cancelled while sending %s, between two reports: the device took 10 of 86 reports of %s "
       "(590 of 5000 bytes); the device holds a partial file"},
      /* In the pause after the first chunk. */
      {kTransfer, RL_PHASE_PAUSING, 1, RL_CANCELLED, 70, "the device took 70 of 86 reports"},
      /* In the pause between the announcement and the data: stopped
       * before its first data report. */
      {kSendFile, RL_PHASE_PAUSING, 10, RL_CANCELLED, 3,
       "cancelled while sending %s, between two reports: the device took 0 of 86 reports of %s "
       "(0 of 5000 bytes); the device holds a partial file"},
      /* After the last report there is nothing left to stop: its pause is
       * slept whole and the call is done. */
      {kDownloadData, RL_PHASE_ANNOUNCING, 1, RL_OK, 1, NULL},
      {kUpload, RL_PHASE_PAUSING, 7, RL_OK, 3, NULL},
  };
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    Stopper stopper = {kCases[i].phase, kCases[i].nth, 0, 0, 0};
    const rl_events events = {StopAt, &stopper};
    rl_transfer sent;
    WriteText(d.trace, "");
    const rl_status status = RunCall(&d, kCases[i].call, file, bytes, &events, &sent);
    CHECK(stopper.asked);
    CHECK_STATUS(status, kCases[i].status);
    CHECK_EQ(sent.reports, kCases[i].reports);
    CHECK_EQ(sent.reports_total, ReportsOf(kCases[i].call));
    if (kCases[i].words != NULL) {
      char words[600];
      snprintf(words, sizeof words, kCases[i].words, file, file);
      CHECK_CONTAINS(rl_error(d.handle), words);
    }
    /* Nothing went out after the stop: the trace's output reports are the
     * ones taken, and the pauses the ones begun before it. */
    char* trace = ReadWhole(d.trace, NULL);
    size_t out = 0;
    for (const char* at = trace; at != NULL && (at = strstr(at, "out ")) != NULL; at += 4) ++out;
    free(trace);
    CHECK_EQ(out, kCases[i].reports);
    if (status != kCases[i].status || sent.reports != kCases[i].reports)
      fprintf(stderr, "  in case %zu (%s)\n", i, kCallNames[kCases[i].call]);
  }

  /* Listening: stopped before the first read, the record stays with the
   * device, and the next listen reads it. */
  char input[1100];
  snprintf(input, sizeof input, "%s/input", d.folder);
  WriteText(input, "0105aabbccddee\n");
  WriteText(d.trace, "");
  Stopper stopper = {RL_PHASE_LISTENING, 1, 0, 0, 0};
  const rl_events events = {StopAt, &stopper};
  unsigned char buffer[RL_LISTENER_BUFFER_SIZE];
  size_t length = 99;
  CHECK_STATUS(rl_listen(d.handle, RL_LISTENER_3T, buffer, sizeof buffer, 0, 5, &events, &length),
               RL_CANCELLED);
  CHECK_EQ(length, 0);
  CHECK_CONTAINS(rl_error(d.handle), "cancelled while listening on virtual:");
  CHECK_CONTAINS(rl_error(d.handle), "after 0 listener call(s)");
  ExpectedLink none = {0};
  CHECK_TRACE(d.trace, &none);
  CHECK_STATUS(rl_listen(d.handle, RL_LISTENER_3T, buffer, sizeof buffer, 0, 5, NULL, &length),
               RL_OK);
  CHECK_EQ(length, 7);
  free(bytes);
  rl_close(d.handle);
}

/* ---- Imports ------------------------------------------------------------------ */

/* A goods list of `lines` lines whose reading passes pump points (one every
 * 500 lines), and whose index and lot files are written after it. */
static void WriteGoods(const char* path, int lines) {
  FILE* f = fopen(path, "wb");
  CHECK(f != NULL);
  if (f == NULL) return;
  for (int i = 0; i < lines; ++i)
    fprintf(f, "k%d,g%d,text,c4,c5,1.5,2,3,L%d,x,y,4\r\n", i, i / 4, i);
  fclose(f);
}

static int DeviceFilesLeft(const char* text) {
  static const char kLetters[] = "GIL";
  int left = 0;
  char name[1100];
  for (const char* l = kLetters; *l != '\0'; ++l) {
    snprintf(name, sizeof name, "%s%c", text, *l);
    left += FileExists(name);
  }
  return left;
}

/* The files of the folder whose names begin with the text file's: the
 * text file, its device files and any partial file of theirs. */
static int FilesNamedAfter(const char* folder, const char* name) {
  DIR* dir = opendir(folder);
  CHECK(dir != NULL);
  if (dir == NULL) return -1;
  int n = 0;
  for (const struct dirent* e; (e = readdir(dir)) != NULL;)
    n += strncmp(e->d_name, name, strlen(name)) == 0;
  closedir(dir);
  return n;
}

void TestImportsNotTakenOrCancelled(void) {
  Device d;
  if (!OpenDevice(&d, "device", 1)) return;
  char text[1100], takesFile[1100];
  snprintf(text, sizeof text, "%s/goods.txt", d.folder);
  snprintf(takesFile, sizeof takesFile, "%s/takes", d.folder);
  WriteGoods(text, 1200);
  rl_import_request request;
  rl_import_request_init(&request, RL_IMPORT_GOODS, text);
  request.separator = ',';

  /* The device is unplugged after the goods file and the index file's
   * announcement: the index file's first data report is refused, the lot
   * file is not sent. */
  rl_import_result* result = NULL;
  CHECK_STATUS(rl_import(d.handle, &request, NULL, &result), RL_OK);
  CHECK(result != NULL && rl_import_file_count(result) == 3);
  if (result == NULL || rl_import_file_count(result) != 3) return;
  const rl_transfer goods = rl_import_file_at(result, 0)->transfer;
  rl_import_free(result);
  char number[32];
  snprintf(number, sizeof number, "%llu", (unsigned long long)goods.reports_total + 3);
  WriteText(takesFile, number);
  result = NULL;
  CHECK_STATUS(rl_import(d.handle, &request, NULL, &result), RL_NOT_TAKEN);
  CHECK_CONTAINS(rl_error(d.handle), "did not take data report 1 of ");
  CHECK_CONTAINS(rl_error(d.handle), "goods.txtI");
  CHECK_CONTAINS(rl_error(d.handle), "the files after it are not sent");
  CHECK(result != NULL && rl_import_file_count(result) == 3);
  if (result != NULL && rl_import_file_count(result) == 3) {
    const rl_import_file* g = rl_import_file_at(result, 0);
    const rl_import_file* i = rl_import_file_at(result, 1);
    const rl_import_file* l = rl_import_file_at(result, 2);
    CHECK(g->sent == 1 && g->transfer.reports == g->transfer.reports_total);
    CHECK(i->sent == 0 && i->transfer.reports == 3 && i->transfer.partial == 1);
    CHECK(l->sent == 0 && l->transfer.reports == 0 && l->transfer.reports_total > 0);
  }
  rl_import_free(result);
  remove(takesFile);

  /* Stopped by the callback: before the download nothing of the device
   * files is left; in it they stay built, and the device took what was
   * sent up to the stop. */
  static const struct {
    rl_phase phase;
    size_t nth;
    int filesLeft;
    const char* words;
  } kStops[] = {
      {RL_PHASE_READING, 1, 0, "were built: none is left, and nothing was sent"},
      {RL_PHASE_BUILDING, 1, 0, "were built: none is left, and nothing was sent"},
      {RL_PHASE_PAUSING, 1, 3, "the device took 0 of 3 command reports that announce"},
      {RL_PHASE_ANNOUNCING, 2, 3, "the device took 2 of 3 command reports that announce"},
      {RL_PHASE_SENDING, 5, 3, "(295 of "},
  };
  for (size_t s = 0; s < sizeof kStops / sizeof kStops[0]; ++s) {
    Stopper stopper = {kStops[s].phase, kStops[s].nth, 0, 0, 0};
    const rl_events events = {StopAt, &stopper};
    result = NULL;
    CHECK_STATUS(rl_import(d.handle, &request, &events, &result), RL_CANCELLED);
    CHECK(stopper.asked);
    const char* error = rl_error(d.handle);
    CHECK_CONTAINS(error, "cancelled ");
    CHECK_CONTAINS(error, kStops[s].words);
    CHECK_EQ(DeviceFilesLeft(text), kStops[s].filesLeft);
    /* No partial file is left either. */
    CHECK_EQ(FilesNamedAfter(d.folder, "goods.txt"), 1 + kStops[s].filesLeft);
    CHECK(result != NULL);
    if (result != NULL) {
      CHECK_EQ(rl_import_file_count(result), kStops[s].filesLeft);
      if (kStops[s].filesLeft > 0) {
        const rl_import_file* g = rl_import_file_at(result, 0);
        CHECK_EQ(g->sent, 0);
        CHECK_CONTAINS(error, "stay built");
        if (kStops[s].phase == RL_PHASE_SENDING) {
          CHECK_EQ(g->transfer.reports, 3 + 5);
          CHECK_EQ(g->transfer.bytes, 5 * 59);
          CHECK_EQ(g->transfer.partial, 1);
        }
      }
    }
    rl_import_free(result);
    if (!stopper.asked) fprintf(stderr, "  in stop %zu\n", s);
  }
  rl_close(d.handle);
}
