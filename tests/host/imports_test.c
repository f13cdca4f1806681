/* Imports through the host API: the device files byte for byte those of
 * retaillink.h's imports, the download line for line as the device's rules
 * have it, each file's fate in the result, the progress of the reading and
 * the download, and every refusal and failure with its words. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <direct.h>
#define rmdir _rmdir
#else
#include <unistd.h>
#endif

#include "host/host_test.h"
#include "retaillink.h"

#ifndef RETAILLINK_EXAMPLES
#error "RETAILLINK_EXAMPLES names the examples folder"
#endif

/* A copy of an example file in the case's folder, at CaseFolder()/name. */
static char* CopyExample(char* out, const char* example, const char* name) {
  char source[1024];
  snprintf(source, sizeof source, "%s/%s", RETAILLINK_EXAMPLES, example);
  size_t size = 0;
  char* bytes = ReadWhole(source, &size);
  CHECK(bytes != NULL);
  CasePath(out, name);
  if (bytes != NULL) WriteBytes(out, bytes, size);
  free(bytes);
  return out;
}

static char* Read(const char* path, size_t* size) {
  char* bytes = ReadWhole(path, size);
  CHECK(bytes != NULL);
  return bytes;
}

static int SameFiles(const char* a, const char* b) {
  size_t na = 0, nb = 0;
  char* x = Read(a, &na);
  char* y = Read(b, &nb);
  const int same = x != NULL && y != NULL && na == nb && memcmp(x, y, na) == 0;
  free(x);
  free(y);
  return same;
}

typedef struct {
  rl_progress events[6000];
  size_t count;
} Events;

static int RL_CALL Keep(const rl_progress* p, void* context) {
  Events* e = context;
  if (e->count < sizeof e->events / sizeof e->events[0]) e->events[e->count++] = *p;
  return 0;
}

void TestImportMatchesTheLibrary(void) {
  static const struct {
    rl_import_kind kind;
    const char* example;
    const char* letters;
    const char* separator;
  } kKinds[] = {
      {RL_IMPORT_GOODS, "goods.txt", "GIL", "\t"},
      {RL_IMPORT_GOODS_K8, "goods-k8.txt", "GI", "\t"},
      {RL_IMPORT_BASE, "base.txt", "D", ","},
      {RL_IMPORT_BILL, "bill.txt", "B", ","},
  };
  char folder[1024], device[1100], trace[1100];
  MakeVirtualDevice(folder, "device", NULL, NULL, NULL);
  snprintf(device, sizeof device, "virtual:%s", folder);
  snprintf(trace, sizeof trace, "%s/trace", folder);
  rl_device* handle = NULL;
  CHECK_STATUS(rl_open(device, NULL, &handle), RL_OK);
  if (handle == NULL) return;
  int received = 0;
  for (size_t k = 0; k < sizeof kKinds / sizeof kKinds[0]; ++k) {
    char mine[1024], theirs[1024], name[64];
    snprintf(name, sizeof name, "host-%s", kKinds[k].example);
    CopyExample(mine, kKinds[k].example, name);
    snprintf(name, sizeof name, "library-%s", kKinds[k].example);
    CopyExample(theirs, kKinds[k].example, name);

    /* The library's own import: its download finds no device here, or the
     * one the machine has; the files are built either way. */
    int lines = -1;
    switch (kKinds[k].kind) {
      case RL_IMPORT_GOODS: lines = ImportText2(theirs, 1, kKinds[k].separator); break;
      case RL_IMPORT_GOODS_K8: lines = ImportTextCMDK8(theirs, 1, kKinds[k].separator, 1, 4); break;
      case RL_IMPORT_BASE: lines = ImportTextBase(theirs, 1, kKinds[k].separator, 7); break;
      case RL_IMPORT_BILL: lines = ImportTextBill(theirs, 1, kKinds[k].separator, 6, 0); break;
    }
    CHECK(lines >= 0 || lines == -4);

    rl_import_request request;
    rl_import_request_init(&request, kKinds[k].kind, mine);
    request.header = 1;
    request.separator = kKinds[k].separator[0];
    if (kKinds[k].kind == RL_IMPORT_BASE || kKinds[k].kind == RL_IMPORT_BILL) {
      request.codes[0] = kKinds[k].kind == RL_IMPORT_BASE ? 7 : 6;
      request.code_count = 1;
    }
    WriteText(trace, "");
    rl_import_result* result = NULL;
    CHECK_STATUS(rl_import(handle, &request, NULL, &result), RL_OK);
    if (result == NULL) continue;
    if (lines >= 0) CHECK_EQ(rl_import_lines(result), lines);
    const size_t n = strlen(kKinds[k].letters);
    CHECK_EQ(rl_import_file_count(result), n);

    ExpectedLink link = {0};
    ExpectConnection(&link, 1);
    for (size_t i = 0; i < n && i < rl_import_file_count(result); ++i) {
      const rl_import_file* f = rl_import_file_at(result, i);
      char built[1100];
      snprintf(built, sizeof built, "%s%c", theirs, kKinds[k].letters[i]);
      CHECK_EQ(f->letter, kKinds[k].letters[i]);
      CHECK(SameFiles(f->name, built));
      size_t size = 0;
      char* bytes = Read(f->name, &size);
      CHECK_EQ(f->size, size);
      /* Each file that is not empty went out whole. */
      CHECK_EQ(f->sent, 1);
      CHECK_EQ(f->transfer.bytes, size);
      CHECK_EQ(f->transfer.bytes_total, size);
      CHECK_EQ(f->transfer.reports, f->transfer.reports_total);
      CHECK_EQ(f->transfer.partial, 0);
      const unsigned long further =
          kKinds[k].kind == RL_IMPORT_GOODS && f->letter == 'I' ? rl_import_lines(result) / 2 : 0;
      ExpectFileDownload(&link, i == 0, (unsigned long)f->code, (const unsigned char*)bytes, size,
                         further);
      if (size > 0) {
        char got[1200];
        ++received;
        snprintf(got, sizeof got, "%s/received/%04d-c%02x.bin", folder, received, f->code);
        CHECK(SameFiles(got, f->name));
      }
      free(bytes);
    }
    CHECK(rl_import_file_at(result, n) == NULL);
    /* The pumps of the reading come before the download: the trace from
     * the connection on is the download. */
    char* text = Read(trace, NULL);
    const char* from = text ? strstr(text, "close 0\n") : NULL;
    if (from != NULL) {
      char rest[1100];
      snprintf(rest, sizeof rest, "%s/download.trace", CaseFolder());
      WriteText(rest, from);
      CHECK_TRACE(rest, &link);
    }
    free(text);
    FreeExpectedLink(&link);
    rl_import_free(result);
  }
  rl_close(handle);
}

void TestImportProgress(void) {
  char folder[1024], device[1100], trace[1100], text[1024];
  MakeVirtualDevice(folder, "device", NULL, NULL, NULL);
  snprintf(device, sizeof device, "virtual:%s", folder);
  snprintf(trace, sizeof trace, "%s/trace", folder);
  rl_device* handle = NULL;
  CHECK_STATUS(rl_open(device, "", &handle), RL_OK);
  if (handle == NULL) return;
  CopyExample(text, "goods.txt", "goods.txt");
  size_t textSize = 0;
  free(Read(text, &textSize));

  static Events e;
  memset(&e, 0, sizeof e);
  const rl_events events = {Keep, &e};
  rl_import_request request;
  rl_import_request_init(&request, RL_IMPORT_GOODS, text);
  request.header = 1;
  rl_import_result* result = NULL;
  CHECK_STATUS(rl_import(handle, &request, &events, &result), RL_OK);
  CHECK(e.count > 0 && e.count < sizeof e.events / sizeof e.events[0]);
  if (result == NULL || e.count == 0) return;

  /* The reading comes first, pacing not known yet; it reads the whole text
   * file (a file in the device's form is read as it is, with at most a
   * line end after it) and counts its line ends (the header's too). */
  CHECK_EQ(e.events[0].phase, RL_PHASE_READING);
  const uint64_t readTotal = e.events[0].total;
  CHECK(readTotal >= textSize && readTotal <= textSize + 2);
  size_t i = 0;
  for (; i < e.count && e.events[i].phase == RL_PHASE_READING; ++i) {
    CHECK_EQ(e.events[i].pacing_ms, RL_PACING_UNKNOWN);
    CHECK_EQ(e.events[i].total, readTotal);
  }
  CHECK(i > 0 && e.events[i - 1].done == readTotal);
  CHECK_EQ(e.events[i - 1].lines, rl_import_lines(result) + 1);
  /* The device files written after the reading: the lot and index files. */
  int building = 0;
  for (; i < e.count && e.events[i].phase == RL_PHASE_BUILDING; ++i) {
    CHECK_EQ(e.events[i].pacing_ms, RL_PACING_UNKNOWN);
    ++building;
  }
  CHECK(building > 0);
  /* The download: the pacing ahead is known from its first pause, is what
   * the rest of the call sleeps, and falls to 0. */
  CHECK(i < e.count && e.events[i].phase == RL_PHASE_PAUSING);
  if (i >= e.count) return;
  unsigned long slept = 0;
  for (size_t j = i; j < e.count; ++j) {
    CHECK(e.events[j].pacing_ms != RL_PACING_UNKNOWN);
    CHECK(e.events[j].phase != RL_PHASE_READING && e.events[j].phase != RL_PHASE_BUILDING);
    if (e.events[j].phase == RL_PHASE_PAUSING && e.events[j].done == e.events[j].total)
      slept += (unsigned long)e.events[j].total;
  }
  CHECK_EQ(e.events[i].pacing_ms, slept);
  CHECK_EQ(e.events[e.count - 1].pacing_ms, 0);
  rl_import_free(result);
  rl_close(handle);
}

void TestImportBuildOnly(void) {
  char text[1024];
  CopyExample(text, "goods.txt", "goods.txt");
  static Events e;
  memset(&e, 0, sizeof e);
  const rl_events events = {Keep, &e};
  rl_import_request request;
  rl_import_request_init(&request, RL_IMPORT_GOODS, text);
  request.header = 1;
  request.build_only = 1;
  rl_import_result* result = NULL;
  /* No handle: nothing is opened, nothing traced. */
  CHECK_STATUS(rl_import(NULL, &request, &events, &result), RL_OK);
  CHECK(result != NULL);
  if (result == NULL) return;
  CHECK_EQ(rl_import_file_count(result), 3);
  for (size_t i = 0; i < rl_import_file_count(result); ++i) {
    const rl_import_file* f = rl_import_file_at(result, i);
    CHECK(FileExists(f->name));
    CHECK_EQ(f->sent, 0);
    CHECK_EQ(f->transfer.reports, 0);
    CHECK_EQ(f->transfer.reports_total, 0);
    /* Built, so sized, though nothing downloads them. */
    FILE* built = fopen(f->name, "rb");
    CHECK(built != NULL);
    if (built != NULL) {
      fseek(built, 0, SEEK_END);
      CHECK(f->size > 0);
      CHECK_EQ(f->size, (uint64_t)ftell(built));
      fclose(built);
    }
  }
  for (size_t i = 0; i < e.count; ++i) {
    CHECK_EQ(e.events[i].pacing_ms, 0);
    CHECK(e.events[i].phase == RL_PHASE_READING || e.events[i].phase == RL_PHASE_BUILDING);
  }
  rl_import_free(result);
}

void TestImportFailures(void) {
  char folder[1024], device[1100], text[1024], file[1100];
  MakeVirtualDevice(folder, "device", NULL, NULL, NULL);
  snprintf(device, sizeof device, "virtual:%s", folder);
  rl_device* handle = NULL;
  CHECK_STATUS(rl_open(device, "", &handle), RL_OK);
  if (handle == NULL) return;
  CopyExample(text, "base.txt", "base.txt");

  /* Requests that are wrong are refused before any file is touched. */
  static const struct {
    rl_import_kind kind;
    int separator;
    size_t codes;
    const char* says;
  } kRefused[] = {
      {(rl_import_kind)9, '\t', 1, "import kind 9 is not one of"},
      {RL_IMPORT_BASE, -1, 1, "the separator is 0 (found) or a byte from 1 to 127"},
      {RL_IMPORT_BASE, 128, 1, "double quote, not 128"},
      {RL_IMPORT_BASE, '\r', 1, "double quote, not 13"},
      {RL_IMPORT_BASE, '\n', 1, "double quote, not 10"},
      {RL_IMPORT_BASE, '"', 1, "double quote, not 34"},
      {RL_IMPORT_BASE, '\t', 0, "has no codes of its own"},
      {RL_IMPORT_BASE, '\t', 2, "takes 1 command code(s)"},
      {RL_IMPORT_GOODS, '\t', 2, "takes 3 command code(s), one for each of its device files (GIL)"},
  };
  for (size_t i = 0; i < sizeof kRefused / sizeof kRefused[0]; ++i) {
    rl_import_request request;
    rl_import_request_init(&request, kRefused[i].kind, text);
    request.separator = kRefused[i].separator;
    request.code_count = kRefused[i].codes;
    request.codes[0] = request.codes[1] = 7;
    rl_import_result* result = (rl_import_result*)&request;
    CHECK_STATUS(rl_import(handle, &request, NULL, &result), RL_BAD_INPUT);
    CHECK(result == NULL);
    CHECK_CONTAINS(rl_error(handle), kRefused[i].says);
  }
  snprintf(file, sizeof file, "%sD", text);
  CHECK(!FileExists(file));
  rl_import_result* result = NULL;
  CHECK_STATUS(rl_import(handle, NULL, NULL, &result), RL_BAD_INPUT);
  CHECK_STATUS(rl_import(handle, NULL, NULL, NULL), RL_BAD_INPUT);

  /* A text file that is missing: nothing is built. */
  rl_import_request request;
  char missing[1100];
  snprintf(missing, sizeof missing, "%s/missing.txt", CaseFolder());
  rl_import_request_init(&request, RL_IMPORT_BASE, missing);
  request.codes[0] = 7;
  request.code_count = 1;
  CHECK_STATUS(rl_import(handle, &request, NULL, &result), RL_FILE_ERROR);
  CHECK_CONTAINS(rl_error(handle), "/missing.txt does not exist");
  CHECK_CONTAINS(rl_error(handle), "nothing is built or sent");
  CHECK(result != NULL);
  if (result != NULL) {
    const rl_finding* why = rl_import_first_refusal(result);
    CHECK(why != NULL && why->kind == RL_FINDING_UNREADABLE && why->line == 0);
    CHECK_EQ(rl_import_file_count(result), 0);
    rl_import_free(result);
  }
  snprintf(file, sizeof file, "%sD", missing);
  CHECK(!FileExists(file));

  /* A folder where a device file goes: the import reads nothing, and says
   * which file and why. */
  char inTheWay[1100];
  snprintf(inTheWay, sizeof inTheWay, "%sD", text);
  MakeFolder(inTheWay);
  rl_import_request_init(&request, RL_IMPORT_BASE, text);
  request.header = 1;
  request.codes[0] = 7;
  request.code_count = 1;
  request.build_only = 1;
  CHECK_STATUS(rl_import(handle, &request, NULL, &result), RL_FILE_ERROR);
  CHECK_CONTAINS(rl_error(handle), "exists and cannot be removed");
  CHECK_CONTAINS(rl_error(handle), "base.txtD cannot be deleted: ");
  rl_import_free(result);
  rmdir(inTheWay);

  /* No device for the download: the files are built, nothing is sent, and
   * the words say why. */
  snprintf(file, sizeof file, "%s/attached", folder);
  WriteText(file, "0");
  rl_import_request_init(&request, RL_IMPORT_BASE, text);
  request.header = 1;
  request.separator = ',';
  request.codes[0] = 7;
  request.code_count = 1;
  CHECK_STATUS(rl_import(handle, &request, NULL, &result), RL_NO_DEVICE);
  CHECK_CONTAINS(rl_error(handle), "no device is attached");
  CHECK_CONTAINS(rl_error(handle), "are built, nothing is downloaded");
  CHECK(result != NULL);
  if (result != NULL) {
    const rl_import_file* f = rl_import_file_at(result, 0);
    CHECK(f != NULL && f->size > 0 && f->sent == 0 && f->transfer.reports == 0);
    CHECK_EQ(rl_import_lines(result), 3);
  }
  rl_import_free(result);
  WriteText(file, "1");
  rl_close(handle);
}

#if !defined(_WIN32) && !defined(RETAILLINK_HOST_SANITIZED)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

void TestImportOutOfMemory(void) {
#if defined(_WIN32) || defined(RETAILLINK_HOST_SANITIZED)
  /* No child process with a limit of its own on Windows; the sanitizers
   * need more address space than the limit leaves. */
  fprintf(stderr, "import_out_of_memory: not run here (%s)\n",
#ifdef _WIN32
          "no fork on Windows"
#else
          "under the sanitizers"
#endif
  );
#else
  /* A goods list of 200,000 lines, imported (built only) in a child process
   * that may use 12 MB of address space beyond what it holds at the start:
   * the import runs out of memory, says so, and leaves no device file. */
  char text[1024];
  CasePath(text, "big.txt");
  FILE* f = fopen(text, "wb");
  CHECK(f != NULL);
  if (f == NULL) return;
  for (int i = 0; i < 200000; ++i)
    fprintf(f, "%lld,Group %d,Article %d,a,b,1.25,2,3,LOT%d\r\n", 6900000000000LL + 7919LL * i,
            i / 20, i, i % 40);
  fclose(f);
  int pipeEnds[2];
  CHECK(pipe(pipeEnds) == 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == NULL || fscanf(statm, "%ld", &pages) != 1) _exit(3);
    fclose(statm);
    const rlim_t limit = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + 12u * 1024u * 1024u;
    const struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
    rl_import_request request;
    rl_import_request_init(&request, RL_IMPORT_GOODS, text);
    request.build_only = 1;
    rl_import_result* result = NULL;
    const rl_status status = rl_import(NULL, &request, NULL, &result);
    char said[512];
    const int n = snprintf(said, sizeof said, "%d %s", (int)status, rl_error(NULL));
    if (write(pipeEnds[1], said, (size_t)n) != n) _exit(4);
    _exit(0);
  }
  close(pipeEnds[1]);
  char said[512] = {0};
  size_t got = 0;
  for (ssize_t n;
       got + 1 < sizeof said && (n = read(pipeEnds[0], said + got, sizeof said - 1 - got)) > 0;)
    got += (size_t)n;
  close(pipeEnds[0]);
  int exitStatus = 0;
  CHECK(waitpid(child, &exitStatus, 0) == child);
  CHECK(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
  char expected[32];
  snprintf(expected, sizeof expected, "%d ", (int)RL_OUT_OF_MEMORY);
  CHECK(strncmp(said, expected, strlen(expected)) == 0);
  CHECK_CONTAINS(said, "memory ran out while the device files of");
  for (const char* letter = "GIL"; *letter != '\0'; ++letter) {
    char file[1100];
    snprintf(file, sizeof file, "%s%c", text, *letter);
    CHECK(!FileExists(file));
    snprintf(file, sizeof file, "%s%c~", text, *letter);
    CHECK(!FileExists(file));
  }
#endif
}
