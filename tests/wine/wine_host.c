/*
 * A host program for the DLL, written as a Windows host application uses
 * it: the DLL is loaded with LoadLibrary, every function is found with
 * GetProcAddress and called through a pointer declared __stdcall with the
 * arguments the public header gives. Every call is made with a check that
 * the stack pointer is the same after it as before, so a function that does
 * not remove its own arguments fails the run.
 *
 *   wine_host virtual NAMES DATA   the virtual device of RETAILLINK_DEVICE;
 *                                  NAMES lists the names the DLL must
 *                                  export, DATA is the test data folder
 *   wine_host hid TRACE            the real HID backend (no device
 *                                  attached); TRACE is the file
 *                                  RETAILLINK_TRACE names
 *
 * The scenarios of the virtual device are spread over this file (export
 * table, connection, command reports, transfer, paths),
 * wine_host_listeners.c, wine_host_records.c and wine_host_imports.c.
 *
 * Prints one line per failed check and "N passed, N failed" at the end;
 * the exit status is 0 when nothing failed.
 */
#include "wine_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- Scenarios on the virtual device ------------------------------------- */

/* Every name the DLL exports, with the bytes of arguments its stdcall
 * function removes: the plain names, and the three functions that keep
 * their decorated names. */
static const struct {
  const char* name;
  int argumentBytes;
} kExports[] = {
    {"test", 0},                 {"AttemptConnection", 0},    {"USB_Close", 0},
    {"DownloadDATA", 8},         {"DownloadDATA2", 8},        {"DownloadDATABILL", 4},
    {"DownloadDATAMACHINE", 4},  {"DownloadDATACOMPANY", 4},  {"DownloadCMD", 8},
    {"ItemDownloadCMD", 4},      {"FIREDownloadCMD", 4},      {"IndexDownloadCMD", 4},
    {"LotDownloadCMD", 4},       {"BillDataDownloadCMD", 4},  {"UploadCMD", 4},
    {"_ItemUploadCMD@0", 0},     {"TransmitToDevice", 8},     {"TransmitToDevice2", 8},
    {"Transferfile", 4},         {"ListenerUSBCMD", 4},       {"Listener2", 4},
    {"Listener3t", 4},           {"ListenerPOS", 8},          {"CheckData", 8},
    {"GetOpenCode", 4},          {"GetCloseCode", 4},         {"ImportTextCMD", 24},
    {"ImportText2", 12},         {"ImportTextCMDi", 24},      {"ImportTextCMDK8", 20},
    {"ImportTextCMDT4", 20},     {"ImportTextBase", 16},      {"ImportTextBill", 20},
    {"AnalyseData2", 20},        {"AnalyseDataK8", 20},       {"AnalyseDataT4", 20},
    {"_AnalyseData525@16", 16},  {"AnalyseQueryData", 16},    {"_ReturnGoodsInfo@32", 32},
    {"ReturnGoodsInfo3", 48},    {"ReturnLotInfo2", 24},
};
enum { kExportCount = sizeof kExports / sizeof *kExports };

static int IsExpectedExport(const char* name) {
  int i;
  for (i = 0; i < kExportCount; ++i) {
    if (strcmp(kExports[i].name, name) == 0) return 1;
  }
  return 0;
}

/* The export table of the loaded DLL, read from its image in memory, holds
 * exactly the names above; the build's list of exports (NAMES) is the same
 * list; no name has a twin that a wrong build would add (undecorated or
 * decorated forms of a stdcall function). */
static void ExportsExactlyTheNamesOfTheLibrary(const char* namesFile) {
  const BYTE* base = (const BYTE*)library;
  const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
  const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY* dir =
      &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const IMAGE_EXPORT_DIRECTORY* table =
      (const IMAGE_EXPORT_DIRECTORY*)(base + dir->VirtualAddress);
  const DWORD* names = (const DWORD*)(base + table->AddressOfNames);
  char line[256];
  int listed = 0, i;
  DWORD n;
  FILE* f;

  CHECK(dir->Size > 0, "the DLL has no export table");
  if (dir->Size == 0) return;
  CHECK(table->NumberOfNames == kExportCount, "the DLL exports %lu names, not %d",
        (unsigned long)table->NumberOfNames, kExportCount);
  CHECK(table->NumberOfFunctions == table->NumberOfNames,
        "the DLL exports %lu functions under %lu names", (unsigned long)table->NumberOfFunctions,
        (unsigned long)table->NumberOfNames);
  for (n = 0; n < table->NumberOfNames; ++n) {
    const char* name = (const char*)(base + names[n]);
    CHECK(IsExpectedExport(name), "the DLL exports %s", name);
  }

  f = fopen(namesFile, "r");
  CHECK(f != NULL, "cannot read the list of exports %s", namesFile);
  if (f == NULL) return;
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '\0') continue;
    CHECK(IsExpectedExport(line), "the build lists %s among the exports", line);
    ++listed;
  }
  fclose(f);
  CHECK(listed == kExportCount, "the build lists %d exports, not %d", listed, kExportCount);

  for (i = 0; i < kExportCount; ++i) {
    const char* name = kExports[i].name;
    char twins[3][128];
    int t;
    CHECK(GetProcAddress(library, name) != NULL, "%s is not exported", name);
    if (name[0] == '_') {
      /* _Name@N: neither Name, Name@N nor _Name. */
      const size_t at = strcspn(name, "@");
      snprintf(twins[0], sizeof twins[0], "%.*s", (int)(at - 1), name + 1);
      snprintf(twins[1], sizeof twins[1], "%s", name + 1);
      snprintf(twins[2], sizeof twins[2], "%.*s", (int)at, name);
    } else {
      /* Name: neither Name@N, _Name@N nor _Name. */
      snprintf(twins[0], sizeof twins[0], "%s@%d", name, kExports[i].argumentBytes);
      snprintf(twins[1], sizeof twins[1], "_%s@%d", name, kExports[i].argumentBytes);
      snprintf(twins[2], sizeof twins[2], "_%s", name);
    }
    for (t = 0; t < 3; ++t) {
      CHECK(GetProcAddress(library, twins[t]) == NULL, "%s is exported", twins[t]);
    }
  }
}

/* Every export was called by some scenario. */
static void EveryExportWasCalled(void) {
  int i;
  for (i = 0; i < kExportCount; ++i) {
    CHECK(WasResolved(kExports[i].name), "no scenario calls %s", kExports[i].name);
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
  PathCodeFn announce = RESOLVE(PathCodeFn, "DownloadCMD");
  PathFn transfer = RESOLVE(PathFn, "Transferfile");
  char narrowName[32] = {0}, path[MAX_PATH], longPath[400];
  WCHAR wideName[32], widePath[MAX_PATH];
  size_t i;
  int rc = 99;
  HANDLE h;
  DWORD written = 0;

  CHECK(AnsiName(L"caf%ls.txt", narrowName, sizeof narrowName, wideName, 32),
        "code page %u holds none of the letters tried", GetACP());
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

static int RunOnTheVirtualDevice(const char* namesFile, const char* data) {
  const char* device = getenv("RETAILLINK_DEVICE");
  if (device == NULL || strncmp(device, "virtual:", 8) != 0) {
    printf("RETAILLINK_DEVICE must name a virtual device folder\n");
    return 2;
  }
  snprintf(folder, sizeof folder, "%s", device + 8);
  snprintf(dataFolder, sizeof dataFolder, "%s", data);
  FolderPath(tracePath, sizeof tracePath, "trace");
  ClearTrace();

  library = LoadLibraryA("retaillink.dll");
  CHECK(library != NULL, "LoadLibrary failed with error %lu", GetLastError());
  if (library == NULL) return 1;

  TheStackCheckSeesAConventionMismatch();
  ExportsExactlyTheNamesOfTheLibrary(namesFile);
  ConnectionAndCommandReports();
  FileTransfer();
  FilesTheHostHoldsOpen();
  PathsInTheAnsiCodePage();
  ListenerScenarios();
  RecordScenarios();
  ImportScenarios();
  MessagePumpScenarios();
  EveryExportWasCalled();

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
  if (argc == 4 && strcmp(argv[1], "virtual") == 0) {
    rc = RunOnTheVirtualDevice(argv[2], argv[3]);
  } else if (argc == 3 && strcmp(argv[1], "hid") == 0) {
    rc = RunOnTheHidBackend(argv[2]);
  } else {
    printf("usage: wine_host virtual NAMES DATA | wine_host hid TRACE\n");
    return 2;
  }
  printf("%d passed, %d failed\n", passed, failed);
  return rc != 0 ? rc : failed != 0;
}
