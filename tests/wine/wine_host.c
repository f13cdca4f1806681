/*
 * A host program for the DLL, written as a Windows host application uses
 * it: the DLL is loaded with LoadLibrary, every function is found with
 * GetProcAddress and called through a pointer declared __stdcall with the
 * arguments the public header gives. Every call is made with a check that
 * the stack pointer is the same after it as before, so a function that does
 * not remove its own arguments fails the run.
 *
 *   wine_host virtual NAMES   the virtual device of RETAILLINK_DEVICE;
 *                             NAMES lists the names the DLL must export
 *   wine_host hid TRACE       the real HID backend (no device attached);
 *                             TRACE is the file RETAILLINK_TRACE names
 *
 * Prints one line per failed check and "N passed, N failed" at the end;
 * the exit status is 0 when nothing failed.
 */
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- Checks -------------------------------------------------------------- */

static int passed;
static int failed;

static void Check(int ok, int line, const char* format, ...) {
  va_list args;
  if (ok) {
    ++passed;
    return;
  }
  ++failed;
  printf("FAILED (line %d): ", line);
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  fflush(stdout);
}
#define CHECK(ok, ...) Check((ok) != 0, __LINE__, __VA_ARGS__)

/* The stack pointer before and after one call through a stdcall pointer: a
 * stdcall function removes its arguments, so the two are equal; a function
 * with the C convention leaves them behind. */
#define READ_ESP(v) __asm__ __volatile__("movl %%esp, %0" : "=r"(v) : : "memory")
#define BALANCED(call)                                                          \
  do {                                                                          \
    unsigned long espBefore_, espAfter_;                                        \
    READ_ESP(espBefore_);                                                       \
    call;                                                                       \
    READ_ESP(espAfter_);                                                        \
    CHECK(espBefore_ == espAfter_, "%s: the stack pointer moved by %ld bytes", \
          #call, (long)(espBefore_ - espAfter_));                               \
  } while (0)

/* ---- The exports as a host declares them --------------------------------- */

typedef const char*(__stdcall* TextFn)(void);
typedef int(__stdcall* IntFn)(void);
typedef int(__stdcall* LengthCodeFn)(int length, int code);
typedef int(__stdcall* LengthFn)(int length);
typedef int(__stdcall* PathFn)(const char* path);
typedef int(__stdcall* PathCodeFn)(const char* path, int code);
typedef int(__stdcall* CodeFn)(int code);
typedef void(__stdcall* TransmitFn)(const unsigned char* data, unsigned int length);

static HMODULE library;

/* GetProcAddress, cast through the one function type that converts to any
 * other without a warning. */
typedef void (*AnyFn)(void);
static AnyFn Resolve(const char* name) {
  AnyFn fn = (AnyFn)GetProcAddress(library, name);
  CHECK(fn != NULL, "%s is not exported", name);
  return fn;
}
#define RESOLVE(type, name) ((type)Resolve(name))

/* ---- Files --------------------------------------------------------------- */

static char folder[MAX_PATH];

static void FolderPath(char* out, size_t size, const char* name) {
  snprintf(out, size, "%s\\%s", folder, name);
}

/* The whole content of a file; NULL when it cannot be read. */
static char* ReadAll(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  char* data;
  long n;
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  n = ftell(f);
  fseek(f, 0, SEEK_SET);
  data = (char*)malloc((size_t)n + 1);
  if (data == NULL || fread(data, 1, (size_t)n, f) != (size_t)n) {
    free(data);
    fclose(f);
    return NULL;
  }
  data[n] = '\0';
  fclose(f);
  if (size) *size = (size_t)n;
  return data;
}

static void WriteAll(const char* path, const void* data, size_t size) {
  FILE* f = fopen(path, "wb");
  CHECK(f != NULL, "cannot create %s", path);
  if (f == NULL) return;
  CHECK(fwrite(data, 1, size, f) == size, "cannot write %s", path);
  fclose(f);
}

/* ---- The trace ----------------------------------------------------------- */

static char tracePath[MAX_PATH];

static void ClearTrace(void) { WriteAll(tracePath, "", 0); }

/* Compares the trace line by line with the expected lines, then clears it. */
static void ExpectTrace(int line, const char* const* expected, int count) {
  size_t size = 0;
  char* text = ReadAll(tracePath, &size);
  char* cursor = text;
  int i;
  Check(text != NULL, line, "no trace at %s", tracePath);
  if (text == NULL) return;
  for (i = 0; i < count; ++i) {
    char* end = strchr(cursor, '\n');
    if (end == NULL) {
      Check(0, line, "the trace ends after %d lines; line %d should be \"%.60s\"", i, i + 1,
            expected[i]);
      break;
    }
    *end = '\0';
    Check(strcmp(cursor, expected[i]) == 0, line, "trace line %d is \"%.70s\", not \"%.70s\"",
          i + 1, cursor, expected[i]);
    cursor = end + 1;
  }
  if (i == count) {
    Check(*cursor == '\0', line, "the trace goes on after %d lines: \"%.70s\"", count, cursor);
  }
  free(text);
  ClearTrace();
}
#define EXPECT_TRACE(...)                                                      \
  do {                                                                         \
    const char* const expected_[] = {__VA_ARGS__};                             \
    ExpectTrace(__LINE__, expected_, (int)(sizeof expected_ / sizeof *expected_)); \
  } while (0)

static void ExpectEmptyTrace(int line) { ExpectTrace(line, NULL, 0); }

/* "out " and a 61-byte report as trace hex: the leading bytes given as hex,
 * zeros after. Kept in a ring of buffers, so that one trace expectation can
 * use several. */
static const char* Out(const char* head) {
  static char ring[8][4 + 122 + 1];
  static int next;
  char* s = ring[next++ % 8];
  size_t n = strlen(head);
  memcpy(s, "out ", 4);
  memcpy(s + 4, head, n);
  memset(s + 4 + n, '0', 122 - n);
  s[4 + 122] = '\0';
  return s;
}

/* The trace line of a data report carrying payload. */
static void DataLine(char* out, const unsigned char* payload, size_t n) {
  static const char digits[] = "0123456789abcdef";
  unsigned char report[61] = {0};
  size_t i;
  report[0] = 2;
  report[1] = (unsigned char)n;
  memcpy(report + 2, payload, n);
  memcpy(out, "out ", 4);
  for (i = 0; i < 61; ++i) {
    out[4 + 2 * i] = digits[report[i] >> 4];
    out[5 + 2 * i] = digits[report[i] & 15];
  }
  out[4 + 122] = '\0';
}

/* ---- Scenarios on the virtual device ------------------------------------- */

/* The DLL exports every listed name, and none of the names a wrong build
 * would add: undecorated or decorated twins of a stdcall function. */
static void ExportsEveryListedName(const char* namesFile) {
  static const char* const twins[] = {"ItemUploadCMD", "ItemUploadCMD@0", "_ItemUploadCMD",
                                      "AttemptConnection@0", "_AttemptConnection@0",
                                      "_AttemptConnection", "DownloadDATA@8", "Transferfile@4"};
  char line[256];
  int names = 0;
  size_t i;
  FILE* f = fopen(namesFile, "r");
  CHECK(f != NULL, "cannot read the list of exports %s", namesFile);
  if (f == NULL) return;
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '\0') continue;
    Resolve(line);
    ++names;
  }
  fclose(f);
  CHECK(names > 0, "the list of exports is empty");
  for (i = 0; i < sizeof twins / sizeof *twins; ++i) {
    CHECK(GetProcAddress(library, twins[i]) == NULL, "%s is exported", twins[i]);
  }
}

/* The stack check sees a function that leaves its arguments behind. */
static int __cdecl AddWithTheCConvention(int a, int b) { return a + b; }
static void TheStackCheckSeesAConventionMismatch(void) {
  typedef int(__stdcall * AddFn)(int, int);
  AddFn add = (AddFn)(AnyFn)AddWithTheCConvention;
  unsigned long before, after;
  int sum;
  READ_ESP(before);
  sum = add(2, 3);
  READ_ESP(after);
  CHECK(sum == 5 && before - after == 8,
        "a C-convention function called as stdcall moved the stack pointer by %ld bytes, not 8",
        (long)(before - after));
}

static void ConnectionAndCommandReports(void) {
  TextFn test = RESOLVE(TextFn, "test");
  IntFn attempt = RESOLVE(IntFn, "AttemptConnection");
  IntFn close = RESOLVE(IntFn, "USB_Close");
  LengthCodeFn download = RESOLVE(LengthCodeFn, "DownloadDATA");
  LengthCodeFn download2 = RESOLVE(LengthCodeFn, "DownloadDATA2");
  LengthFn bill = RESOLVE(LengthFn, "DownloadDATABILL");
  LengthFn machine = RESOLVE(LengthFn, "DownloadDATAMACHINE");
  LengthFn company = RESOLVE(LengthFn, "DownloadDATACOMPANY");
  CodeFn upload = RESOLVE(CodeFn, "UploadCMD");
  IntFn itemUpload = RESOLVE(IntFn, "_ItemUploadCMD@0");
  const char* text = NULL;
  int rc = 99;
  char path[MAX_PATH];

  BALANCED(text = test());
  CHECK(text != NULL && strcmp(text, "\xB2\xE2\xCA\xD4\xB3\xC9\xB9\xA6") == 0,
        "test() does not return its fixed text");

  BALANCED(rc = attempt());
  CHECK(rc == 0, "AttemptConnection gave %d", rc);
  BALANCED(rc = attempt());
  CHECK(rc == 0, "AttemptConnection again gave %d", rc);
  EXPECT_TRACE("count 1", "open 0", "close 0", "count 1", "open 0");

  BALANCED(rc = download(1000, 6));
  CHECK(rc == 0, "DownloadDATA gave %d", rc);
  BALANCED(rc = download2(0x01020304, 0x1FF));
  CHECK(rc == 0, "DownloadDATA2 gave %d", rc);
  BALANCED(rc = bill(1));
  CHECK(rc == 0, "DownloadDATABILL gave %d", rc);
  BALANCED(rc = machine(2));
  CHECK(rc == 0, "DownloadDATAMACHINE gave %d", rc);
  BALANCED(rc = company(3));
  CHECK(rc == 0, "DownloadDATACOMPANY gave %d", rc);
  BALANCED(rc = download(0, 6));
  CHECK(rc == -2, "DownloadDATA of length 0 gave %d", rc);
  EXPECT_TRACE(Out("0406000003e8"), "sleep 200", Out("04ff01020304"), "sleep 200",
               Out("040600000001"), "sleep 200", Out("040700000002"), "sleep 200",
               Out("040800000003"), "sleep 200");

  BALANCED(rc = itemUpload());
  CHECK(rc == 0, "_ItemUploadCMD@0 gave %d", rc);
  BALANCED(rc = upload(0x0A));
  CHECK(rc == 0, "UploadCMD gave %d", rc);
  EXPECT_TRACE(Out("040300000000"), "sleep 200", Out("040300000000"), "sleep 200",
               Out("040300000000"), "sleep 200", Out("040a00000000"), "sleep 200",
               Out("040a00000000"), "sleep 200", Out("040a00000000"), "sleep 200");

  /* Many calls in a row: a convention mismatch would add up. */
  {
    int i;
    for (i = 0; i < 200; ++i) BALANCED(rc = download2(i + 1, 7));
    ClearTrace();
  }

  BALANCED(rc = close());
  CHECK(rc == 0, "USB_Close of the open device gave %d", rc);
  BALANCED(rc = close());
  CHECK(rc != 0, "USB_Close of a closed device gave 0");
  EXPECT_TRACE("close 0", "close 1");

  /* A failed open leaves the device closed. */
  FolderPath(path, sizeof path, "open-status");
  WriteAll(path, "5", 1);
  BALANCED(rc = attempt());
  CHECK(rc == -1, "AttemptConnection with a failing open gave %d", rc);
  DeleteFileA(path);
  FolderPath(path, sizeof path, "attached");
  WriteAll(path, "2", 1);
  BALANCED(rc = attempt());
  CHECK(rc == -2, "AttemptConnection with two devices gave %d", rc);
  DeleteFileA(path);
  BALANCED(rc = close());
  CHECK(rc != 0, "USB_Close after failed attempts gave 0");
  EXPECT_TRACE("count 1", "open 5", "count 2", "close 1");
}

/* A file announced and sent: the trace report by report, and the file the
 * virtual device received byte by byte. */
static void FileTransfer(void) {
  enum { kSize = 5000, kChunk = 4096, kPayload = 59 };
  IntFn attempt = RESOLVE(IntFn, "AttemptConnection");
  IntFn close = RESOLVE(IntFn, "USB_Close");
  PathFn item = RESOLVE(PathFn, "ItemDownloadCMD");
  PathFn fire = RESOLVE(PathFn, "FIREDownloadCMD");
  PathFn index = RESOLVE(PathFn, "IndexDownloadCMD");
  PathFn lot = RESOLVE(PathFn, "LotDownloadCMD");
  PathFn billData = RESOLVE(PathFn, "BillDataDownloadCMD");
  PathCodeFn announce = RESOLVE(PathCodeFn, "DownloadCMD");
  PathFn transfer = RESOLVE(PathFn, "Transferfile");
  TransmitFn transmit = RESOLVE(TransmitFn, "TransmitToDevice");
  TransmitFn transmit2 = RESOLVE(TransmitFn, "TransmitToDevice2");
  static unsigned char content[kSize];
  static char lines[6 + 70 + 1 + 16 + 1][4 + 122 + 1];
  const char* expected[sizeof lines / sizeof *lines];
  char path[MAX_PATH], received[MAX_PATH];
  int rc = 99, n = 0, i;
  size_t offset, size = 0;
  char* got;

  for (i = 0; i < kSize; ++i) content[i] = (unsigned char)(i * 7 + i / 256);
  FolderPath(path, sizeof path, "goods.txtG");
  WriteAll(path, content, kSize);

  BALANCED(rc = attempt());
  CHECK(rc == 0, "AttemptConnection gave %d", rc);
  ClearTrace();
  BALANCED(rc = item(path));
  CHECK(rc == 0, "ItemDownloadCMD gave %d", rc);
  BALANCED(rc = transfer(path));
  CHECK(rc == 0, "Transferfile gave %d", rc);

  for (i = 0; i < 3; ++i) {
    strcpy(lines[n], Out("040100001388"));
    expected[n] = lines[n];
    ++n;
    expected[n++] = "sleep 200";
  }
  for (offset = 0; offset < kSize; offset += kChunk) {
    size_t chunkEnd = offset + kChunk < kSize ? offset + kChunk : kSize;
    size_t at;
    for (at = offset; at < chunkEnd; at += kPayload) {
      size_t c = chunkEnd - at < kPayload ? chunkEnd - at : kPayload;
      DataLine(lines[n], content + at, c);
      expected[n] = lines[n];
      ++n;
    }
    expected[n++] = "sleep 100";
  }
  ExpectTrace(__LINE__, expected, n);

  FolderPath(received, sizeof received, "received\\0001-c01.bin");
  got = ReadAll(received, &size);
  CHECK(got != NULL && size == kSize && memcmp(got, content, kSize) == 0,
        "the device did not receive the file as it was sent");
  free(got);

  /* Each announcing function sends its own code, three times. */
  {
    struct {
      PathFn fn;
      const char* head;
    } cases[] = {{fire, "040200001388"},
                 {index, "040400001388"},
                 {lot, "040500001388"},
                 {billData, "040900001388"}};
    size_t c;
    for (c = 0; c < sizeof cases / sizeof *cases; ++c) {
      BALANCED(rc = cases[c].fn(path));
      CHECK(rc == 0, "announcing with code %.4s gave %d", cases[c].head + 2, rc);
      EXPECT_TRACE(Out(cases[c].head), "sleep 200", Out(cases[c].head), "sleep 200",
                   Out(cases[c].head), "sleep 200");
    }
    BALANCED(rc = announce(path, 0x33));
    CHECK(rc == 0, "DownloadCMD gave %d", rc);
    EXPECT_TRACE(Out("043300001388"), "sleep 200", Out("043300001388"), "sleep 200",
                 Out("043300001388"), "sleep 200");
  }

  /* Blocks go out as data reports of at most 59 bytes, back to back. */
  {
    static const unsigned char block[] = {0xDE, 0xAD, 0xBE, 0xEF};
    BALANCED(transmit(block, 4));
    BALANCED(transmit2(block, 0));
    BALANCED(transmit2(block, 1));
    EXPECT_TRACE(Out("0204deadbeef"), Out("0201de"));
  }

  /* Failures send nothing. */
  {
    char missing[MAX_PATH], empty[MAX_PATH];
    FolderPath(missing, sizeof missing, "missing");
    FolderPath(empty, sizeof empty, "empty.bin");
    WriteAll(empty, "", 0);
    BALANCED(rc = announce(empty, 1));
    CHECK(rc == -2, "DownloadCMD of an empty file gave %d", rc);
    BALANCED(rc = announce(missing, 1));
    CHECK(rc == -1, "DownloadCMD of a missing file gave %d", rc);
    BALANCED(rc = announce(NULL, 1));
    CHECK(rc == -1, "DownloadCMD of a null path gave %d", rc);
    BALANCED(rc = announce(folder, 1));
    CHECK(rc == -1, "DownloadCMD of a folder gave %d", rc);
    BALANCED(rc = transfer(""));
    CHECK(rc == -2, "Transferfile of an empty path gave %d", rc);
    BALANCED(rc = transfer(missing));
    CHECK(rc == -3, "Transferfile of a missing file gave %d", rc);
    BALANCED(rc = transfer(empty));
    CHECK(rc == 0, "Transferfile of an empty file gave %d", rc);
    ExpectEmptyTrace(__LINE__);
  }
  BALANCED(rc = close());
  ClearTrace();
}

/* Text files are opened so that others may go on reading and writing them:
 * a file the host holds open for writing can still be announced and sent. */
static void FilesTheHostHoldsOpen(void) {
  PathCodeFn announce = RESOLVE(PathCodeFn, "DownloadCMD");
  PathFn transfer = RESOLVE(PathFn, "Transferfile");
  char path[MAX_PATH];
  HANDLE held;
  DWORD written = 0;
  int rc = 99;

  FolderPath(path, sizeof path, "held.txt");
  held = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, NULL);
  CHECK(held != INVALID_HANDLE_VALUE, "cannot create %s", path);
  if (held == INVALID_HANDLE_VALUE) return;
  WriteFile(held, "0123456789", 10, &written, NULL);
  BALANCED(rc = announce(path, 1));
  CHECK(rc == 0, "DownloadCMD of a file held open for writing gave %d", rc);
  BALANCED(rc = transfer(path));
  CHECK(rc == 0, "Transferfile of a file held open for writing gave %d", rc);
  CloseHandle(held);
  EXPECT_TRACE(Out("04010000000a"), "sleep 200", Out("04010000000a"), "sleep 200",
               Out("04010000000a"), "sleep 200", Out("020a30313233343536373839"), "sleep 100");

  /* A file nobody else may open is not read. */
  held = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  CHECK(held != INVALID_HANDLE_VALUE, "cannot open %s", path);
  BALANCED(rc = announce(path, 1));
  CHECK(rc == -1, "DownloadCMD of a file locked by the host gave %d", rc);
  BALANCED(rc = transfer(path));
  CHECK(rc == -3, "Transferfile of a file locked by the host gave %d", rc);
  CloseHandle(held);
  ExpectEmptyTrace(__LINE__);
}

/* Narrow paths are converted with the ANSI code page, as the host's own
 * narrow calls are: a file the host created under a non-ASCII narrow name
 * is found by that name. */
static void PathsInTheAnsiCodePage(void) {
  /* A letter outside ASCII that the code page holds, tried in turn. */
  static const WCHAR* const letters[] = {L"\x00E9", L"\x00FC", L"\x4E2D", L"\x0416"};
  PathCodeFn announce = RESOLVE(PathCodeFn, "DownloadCMD");
  PathFn transfer = RESOLVE(PathFn, "Transferfile");
  char narrowName[32] = {0}, path[MAX_PATH], longPath[400];
  WCHAR wideName[32], widePath[MAX_PATH];
  size_t i;
  int rc = 99;
  HANDLE h;
  DWORD written = 0;

  for (i = 0; i < sizeof letters / sizeof *letters && narrowName[0] == '\0'; ++i) {
    BOOL lossy = FALSE;
    swprintf(wideName, 32, L"caf%ls.txt", letters[i]);
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wideName, -1, narrowName,
                            sizeof narrowName, NULL, &lossy) == 0 ||
        lossy) {
      narrowName[0] = '\0';
    }
  }
  CHECK(narrowName[0] != '\0', "code page %u holds none of the letters tried", GetACP());
  if (narrowName[0] == '\0') return;
  CHECK((unsigned char)narrowName[3] >= 0x80, "the name is ASCII in code page %u", GetACP());
  printf("ANSI code page %u; file name bytes:", GetACP());
  for (i = 0; narrowName[i]; ++i) printf(" %02x", (unsigned char)narrowName[i]);
  printf("\n");

  FolderPath(path, sizeof path, narrowName);
  h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  CHECK(h != INVALID_HANDLE_VALUE, "cannot create %s", path);
  if (h == INVALID_HANDLE_VALUE) return;
  WriteFile(h, "abc", 3, &written, NULL);
  CloseHandle(h);
  /* The same file under its wide name. */
  MultiByteToWideChar(CP_ACP, 0, folder, -1, widePath, MAX_PATH);
  wcscat(widePath, L"\\");
  wcscat(widePath, wideName);
  CHECK(GetFileAttributesW(widePath) != INVALID_FILE_ATTRIBUTES,
        "the host's narrow name did not make the wide one");

  BALANCED(rc = announce(path, 1));
  CHECK(rc == 0, "DownloadCMD of a non-ASCII file name gave %d", rc);
  BALANCED(rc = transfer(path));
  CHECK(rc == 0, "Transferfile of a non-ASCII file name gave %d", rc);
  EXPECT_TRACE(Out("040100000003"), "sleep 200", Out("040100000003"), "sleep 200",
               Out("040100000003"), "sleep 200", Out("0203616263"), "sleep 100");

  /* 260 characters or more are refused like a missing file. */
  memset(longPath, 0, sizeof longPath);
  snprintf(longPath, sizeof longPath, "%s\\", folder);
  memset(longPath + strlen(longPath), 'q', 260 - strlen(longPath));
  CHECK(strlen(longPath) == 260, "the long path has %u characters", (unsigned)strlen(longPath));
  BALANCED(rc = announce(longPath, 1));
  CHECK(rc == -1, "DownloadCMD of a 260-character path gave %d", rc);
  BALANCED(rc = transfer(longPath));
  CHECK(rc == -3, "Transferfile of a 260-character path gave %d", rc);
  ExpectEmptyTrace(__LINE__);
}

static int RunOnTheVirtualDevice(const char* namesFile) {
  const char* device = getenv("RETAILLINK_DEVICE");
  if (device == NULL || strncmp(device, "virtual:", 8) != 0) {
    printf("RETAILLINK_DEVICE must name a virtual device folder\n");
    return 2;
  }
  snprintf(folder, sizeof folder, "%s", device + 8);
  FolderPath(tracePath, sizeof tracePath, "trace");
  ClearTrace();

  library = LoadLibraryA("retaillink.dll");
  CHECK(library != NULL, "LoadLibrary failed with error %lu", GetLastError());
  if (library == NULL) return 1;

  TheStackCheckSeesAConventionMismatch();
  ExportsEveryListedName(namesFile);
  ConnectionAndCommandReports();
  FileTransfer();
  FilesTheHostHoldsOpen();
  PathsInTheAnsiCodePage();

  CHECK(FreeLibrary(library), "FreeLibrary failed");
  return 0;
}

/* ---- The real HID backend ------------------------------------------------ */

/* With no device attached, the connection fails with -2 and the device
 * stays closed; the sends reach nothing and fail no call. */
static int RunOnTheHidBackend(const char* trace) {
  IntFn attempt, close;
  LengthCodeFn download;
  TransmitFn transmit;
  int rc = 99;
  static const unsigned char block[] = {1, 2, 3};

  snprintf(tracePath, sizeof tracePath, "%s", trace);
  ClearTrace();
  library = LoadLibraryA("retaillink.dll");
  CHECK(library != NULL, "LoadLibrary failed with error %lu", GetLastError());
  if (library == NULL) return 1;
  attempt = RESOLVE(IntFn, "AttemptConnection");
  close = RESOLVE(IntFn, "USB_Close");
  download = RESOLVE(LengthCodeFn, "DownloadDATA");
  transmit = RESOLVE(TransmitFn, "TransmitToDevice");

  BALANCED(rc = attempt());
  CHECK(rc == -2, "AttemptConnection without a device gave %d", rc);
  BALANCED(rc = close());
  CHECK(rc != 0, "USB_Close found the device open");
  BALANCED(rc = download(10, 6));
  CHECK(rc == 0, "DownloadDATA to no device gave %d", rc);
  BALANCED(transmit(block, 3));
  BALANCED(rc = attempt());
  CHECK(rc == -2, "AttemptConnection again gave %d", rc);
  BALANCED(rc = close());
  CHECK(rc != 0, "USB_Close found the device open");
  EXPECT_TRACE("count 0", "close 1", Out("04060000000a"), "sleep 200", Out("0203010203"),
               "count 0", "close 1");
  CHECK(FreeLibrary(library), "FreeLibrary failed");
  return 0;
}

int main(int argc, char** argv) {
  int rc;
  setvbuf(stdout, NULL, _IONBF, 0);
  if (argc == 3 && strcmp(argv[1], "virtual") == 0) {
    rc = RunOnTheVirtualDevice(argv[2]);
  } else if (argc == 3 && strcmp(argv[1], "hid") == 0) {
    rc = RunOnTheHidBackend(argv[2]);
  } else {
    printf("usage: wine_host virtual NAMES | wine_host hid TRACE\n");
    return 2;
  }
  printf("%d passed, %d failed\n", passed, failed);
  return rc != 0 ? rc : failed != 0;
}
