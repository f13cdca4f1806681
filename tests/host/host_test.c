/* The checks and the folders of the host API's tests, and the program that
 * runs the cases: host_tests ROOT [CASE...] runs every case, or those
 * named, each in a fresh folder below ROOT, and exits with 1 when a check
 * failed. */
#include "host/host_test.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef _WIN32
#include <direct.h>
#endif

/* Runs on through the whole program and is not reset between cases: main compares it before and
   after a case to judge that case, and turns a total above zero into exit code 1. */
static int g_failures;
/* Set by main before a case runs, so that each failure message can name the case; it points into
   kCases and is not freed. */
static const char* g_case = "";
static char g_folder[1024];

void HostCheck(int ok, const char* file, int line, const char* what) {
  if (ok) return;
  ++g_failures;
  fprintf(stderr, "%s:%d: %s: failed: %s\n", file, line, g_case, what);
}

/* A NULL on either side fails, even when both are NULL, so this check cannot state that a text is
   absent. */
void HostCheckText(const char* got, const char* expected, const char* file, int line,
                   const char* what) {
  if (got != NULL && expected != NULL && strcmp(got, expected) == 0) return;
  ++g_failures;
  fprintf(stderr, "%s:%d: %s: %s is \"%s\", expected \"%s\"\n", file, line, g_case, what,
          got ? got : "(null)", expected ? expected : "(null)");
}

/* The words of rl_error(NULL) are printed as a hint beside any failed number, so they may have
   nothing to do with a plain count that differs. */
void HostCheckNumber(long long got, long long expected, const char* file, int line,
                     const char* what) {
  if (got == expected) return;
  ++g_failures;
  fprintf(stderr, "%s:%d: %s: %s is %lld, expected %lld (rl_error(NULL): %s)\n", file, line, g_case,
          what, got, expected, rl_error(NULL));
}

void HostCheckContains(const char* text, const char* part, const char* file, int line,
                       const char* what) {
  if (text != NULL && part != NULL && strstr(text, part) != NULL) return;
  ++g_failures;
  fprintf(stderr, "%s:%d: %s: %s is \"%s\", which does not say \"%s\"\n", file, line, g_case, what,
          text ? text : "(null)", part ? part : "(null)");
}

const char* CaseFolder(void) { return g_folder; }

/* Returns out, so a call can stand inside another; the bound is the fixed 1024, not the real size
   of the caller's buffer. */
char* CasePath(char* out, const char* name) {
  snprintf(out, 1024, "%s/%s", g_folder, name);
  return out;
}

/* Makes one level only, so the parent must exist already. A folder that is there is accepted; any
   other failure ends the whole run with 2, apart from the 1 of failed checks. */
void MakeFolder(const char* path) {
#ifdef _WIN32
  const int rc = _mkdir(path);
#else
  const int rc = mkdir(path, 0755);
#endif
  if (rc != 0 && errno != EEXIST) {
    fprintf(stderr, "cannot make the folder %s\n", path);
    exit(2);
  }
}

void WriteBytes(const char* path, const void* bytes, size_t size) {
  FILE* f = fopen(path, "wb");
  /* fclose is tested too, because buffered bytes may reach the disk only then. A size of 0 passes
     and leaves an empty file, which is how OpenDevice clears a trace. */
  if (f == NULL || fwrite(bytes, 1, size, f) != size || fclose(f) != 0) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(2);
  }
}

void WriteText(const char* path, const char* text) { WriteBytes(path, text, strlen(text)); }

char* ReadWhole(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  size_t capacity = 4096, n = 0;
  /* The extra byte is never offered to fread, so the closing zero has room. */
  char* bytes = malloc(capacity + 1);
  for (size_t got; bytes != NULL && (got = fread(bytes + n, 1, capacity - n, f)) > 0;) {
    n += got;
    /* A full buffer must grow before the next fread, which would otherwise ask for 0 bytes and end
       the loop early. A file of 10000 bytes takes the capacity from 4096 to 8192 to 16384. */
    if (n == capacity) {
      capacity *= 2;
      char* grown = realloc(bytes, capacity + 1);
      /* A failed realloc leaves the old block allocated, so it is freed here; bytes then becomes
         NULL, which ends the loop and makes the function return NULL once the file is closed. */
      if (grown == NULL) free(bytes);
      bytes = grown;
    }
  }
  fclose(f);
  if (bytes == NULL) return NULL;
  bytes[n] = '\0';
  if (size) *size = n;
  return bytes;
}

int FileExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

char* MakeVirtualDevice(char* out, const char* name, const char* attached, const char* openStatus,
                        const char* serial) {
  char file[1100];
  CasePath(out, name);
  MakeFolder(out);
  /* The path is built anew from out for each file. A NULL argument writes nothing, so a file
     already in the folder stays as it was. */
  if (attached) WriteText(strcat(strcpy(file, out), "/attached"), attached);
  if (openStatus) WriteText(strcat(strcpy(file, out), "/open-status"), openStatus);
  if (serial) WriteText(strcat(strcpy(file, out), "/serial"), serial);
  return out;
}

int OpenDevice(Device* d, const char* name, int clearTrace) {
  char device[1100];
  MakeVirtualDevice(d->folder, name, NULL, NULL, NULL);
  snprintf(device, sizeof device, "virtual:%s", d->folder);
  snprintf(d->trace, sizeof d->trace, "%s/trace", d->folder);
  /* Cleared first, because the handle, not the status, decides the return value. */
  d->handle = NULL;
  /* The macro takes its position here, so a failed open is reported with this line; the case's
     name in the message tells who called. */
  CHECK_STATUS(rl_open(device, NULL, &d->handle), RL_OK);
  /* Drops whatever the opening traced, so that a later CheckTrace sees only what the case itself
     does. */
  if (d->handle != NULL && clearTrace) WriteText(d->trace, "");
  return d->handle != NULL;
}

/* Walks the trace and the expected events in step and stops at the first difference, so one call
   adds at most one failure. */
void CheckTrace(const char* tracePath, const ExpectedLink* expected, const char* file, int line) {
  size_t size = 0;
  char* trace = ReadWhole(tracePath, &size);
  if (trace == NULL) {
    HostCheck(0, file, line, "the trace file can be read");
    return;
  }
  const char* at = trace;
  for (size_t i = 0; i < expected->count; ++i) {
    char want[kLinkTraceLineSize];
    LinkEventTraceLine(&expected->events[i], want);
    const char* end = strchr(at, '\n');
    const size_t n = end ? (size_t)(end - at) : strlen(at);
    /* The lengths must agree as well: a trace line "close" against an expected "close 0" has n =
       5, and strncmp over 5 characters alone would accept it. */
    if (n != strlen(want) || strncmp(at, want, n) != 0) {
      ++g_failures;
      fprintf(stderr, "%s:%d: %s: trace line %zu is \"%.*s\", expected \"%s\"\n", file, line,
              g_case, i + 1, (int)n, at, want);
      free(trace);
      return;
    }
    /* After a last line without a line end, at rests on the closing zero, so further expected
       lines are compared with an empty text and reported as missing. */
    at = end ? end + 1 : at + n;
  }
  if (*at != '\0') {
    ++g_failures;
    fprintf(stderr, "%s:%d: %s: the trace goes on after %zu lines: \"%.80s\"\n", file, line, g_case,
            expected->count, at);
  }
  free(trace);
}

/* Removes a folder and what it holds. */
static void RemoveTree(const char* path) {
  DIR* dir = opendir(path);
  if (dir != NULL) {
    for (struct dirent* e; (e = readdir(dir)) != NULL;) {
      /* Following these two entries would lead the recursion back into this folder or up into its
         parent. */
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      char child[2048];
      snprintf(child, sizeof child, "%s/%s", path, e->d_name);
      struct stat st;
      if (stat(child, &st) == 0 && S_ISDIR(st.st_mode)) {
        RemoveTree(child);
      } else {
        remove(child);
      }
    }
    closedir(dir);
  }
  /* rmdir takes only an empty folder, so it comes after the contents. For a path that does not
     exist both opendir and rmdir fail without effect, as on a first run. */
  rmdir(path);
}

/* The name serves both as the command line argument and as the folder's name below ROOT, so it
   must be unique and usable in a path. */
typedef struct {
  const char* name;
  void (*run)(void);
} TestCase;

/* Cases run in the order of this table, whatever the order of the names on the command line. */
static const TestCase kCases[] = {
    {"version", TestVersion},
    {"status_texts", TestStatusTexts},
    {"device_strings", TestDeviceStrings},
    {"open_virtual_by_path", TestOpenVirtualByPath},
    {"open_virtual_by_serial", TestOpenVirtualBySerial},
    {"open_failures", TestOpenFailures},
    {"list_virtual_bus", TestListVirtualBus},
    {"list_hid", TestListHid},
    {"connect_and_disconnect", TestConnectAndDisconnect},
    {"trace_choice", TestTraceChoice},
    {"create_without_opening", TestCreateWithoutOpening},
    {"decoders_match_the_library", TestDecodersMatchTheLibrary},
    {"decoder_buffers", TestDecoderBuffers},
    {"encoders_match_the_library", TestEncodersMatchTheLibrary},
    {"encoder_buffers", TestEncoderBuffers},
    {"frames_and_codes", TestFramesAndCodes},
    {"command_reports", TestCommandReports},
    {"blocks_and_files", TestBlocksAndFiles},
    {"listeners", TestListeners},
    {"scenario_on_a_handle", TestScenarioOnAHandle},
    {"two_devices_from_two_threads", TestTwoDevicesFromTwoThreads},
    {"two_imports_of_one_list", TestTwoImportsOfOneList},
    {"progress_of_a_sent_file", TestProgressOfASentFile},
    {"progress_of_each_link_call", TestProgressOfEachLinkCall},
    {"listening_progress_and_busy_handle", TestListeningProgressAndBusyHandle},
    {"import_matches_the_library", TestImportMatchesTheLibrary},
    {"import_progress", TestImportProgress},
    {"import_build_only", TestImportBuildOnly},
    {"import_failures", TestImportFailures},
    {"import_out_of_memory", TestImportOutOfMemory},
    {"prepared_lists_give_the_device_forms_files", TestPreparedListsGiveTheDeviceFormsFiles},
    {"refused_lists_build_nothing", TestRefusedListsBuildNothing},
    {"findings_are_kept_and_counted", TestFindingsAreKeptAndCounted},
    {"check_only_touches_nothing", TestCheckOnlyTouchesNothing},
    {"a_prepared_list_is_downloaded", TestAPreparedListIsDownloaded},
    {"what_is_found_or_given", TestWhatIsFoundOrGiven},
    {"bad_preparation_options", TestBadPreparationOptions},
    {"the_check_stops_on_request", TestTheCheckStopsOnRequest},
    {"reports_not_taken", TestReportsNotTaken},
    {"cancel_at_every_phase", TestCancelAtEveryPhase},
    {"imports_not_taken_or_cancelled", TestImportsNotTakenOrCancelled},
#ifdef _WIN32
    {"cdecl_convention", TestCdeclConvention},
#endif
};

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: host_tests ROOT [CASE...]\n");
    return 2;
  }
  /* The cases choose their devices and traces themselves. */
#ifdef _WIN32
  _putenv("RETAILLINK_DEVICE=");
  _putenv("RETAILLINK_TRACE=");
  _putenv("RETAILLINK_SLEEP=");
#else
  unsetenv("RETAILLINK_DEVICE");
  unsetenv("RETAILLINK_TRACE");
  unsetenv("RETAILLINK_SLEEP");
#endif
  /* Has to come before the loop, since MakeFolder does not create missing parents of a case's
     folder. */
  MakeFolder(argv[1]);
  int ran = 0;
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    /* With ROOT alone argc is 2 and every case is chosen; otherwise one matching name is enough,
       and a name given twice still runs its case once. */
    int chosen = argc == 2;
    for (int a = 2; a < argc; ++a) chosen |= strcmp(argv[a], kCases[i].name) == 0;
    if (!chosen) continue;
    g_case = kCases[i].name;
    snprintf(g_folder, sizeof g_folder, "%s/%s", argv[1], kCases[i].name);
    /* Clears what an earlier run left, so that old traces and device files cannot influence the
       checks. */
    RemoveTree(g_folder);
    MakeFolder(g_folder);
    /* With 2 failures before a case and 2 after it, the case prints ok although the run as a whole
       exits with 1. */
    const int before = g_failures;
    kCases[i].run();
    printf("%s %s\n", g_failures == before ? "ok    " : "FAILED", kCases[i].name);
    ++ran;
  }
  /* Without this, a run in which no name matched would end with 0 failures and look like a
     success. */
  if (ran == 0) {
    fprintf(stderr, "no case of that name\n");
    return 2;
  }
  printf("%d case(s), %d failed check(s)\n", ran, g_failures);
  return g_failures == 0 ? 0 : 1;
}
