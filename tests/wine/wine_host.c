/*
 * A host program for the DLL, written as a Windows host application uses
 * it: the DLL is loaded with LoadLibrary, every function is found with
 * GetProcAddress and called through a pointer declared __stdcall with the
 * arguments the public header gives. In the 32-bit DLL every call is made
 * with a check that the stack pointer is the same after it as before, so a
 * function that does not remove its own arguments fails the run; the 64-bit
 * DLL has the one convention of x64, and its three decorated names are
 * plain ones.
 *
 *   wine_host virtual NAMES DATA CASE...
 *                                  the virtual device of RETAILLINK_DEVICE:
 *                                  the export table against the list of
 *                                  names NAMES, the cases of the case files
 *                                  (tests/cases, DATA the test data
 *                                  folder), then the scenarios only
 *                                  Windows has (wine_host_scenarios.c)
 *   wine_host hid TRACE            the real HID backend (no device
 *                                  attached); TRACE is the file
 *                                  RETAILLINK_TRACE names
 *
 * Prints one line per case and per failed check and the totals at the end;
 * the exit status is 0 when nothing failed.
 */
#include "wine_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- The export table ------------------------------------------------------ */
/* Every name the DLL exports, with the bytes of arguments its stdcall
 * function removes: the plain names, and the three functions that keep
 * their decorated names. x64 has one calling convention and no decoration:
 * the 64-bit DLL exports those three under their plain names too, and the
 * bytes only name the decorated twins that it must not have either. */
#if defined(_WIN64)
#define DECORATED(plain, decorated) plain
#else
#define DECORATED(plain, decorated) decorated
#endif
static const struct {
  const char* name;
  int argumentBytes;
} kExports[] = {
    {"test", 0},
    {"AttemptConnection", 0},
    {"USB_Close", 0},
    {"DownloadDATA", 8},
    {"DownloadDATA2", 8},
    {"DownloadDATABILL", 4},
    {"DownloadDATAMACHINE", 4},
    {"DownloadDATACOMPANY", 4},
    {"DownloadCMD", 8},
    {"ItemDownloadCMD", 4},
    {"FIREDownloadCMD", 4},
    {"IndexDownloadCMD", 4},
    {"LotDownloadCMD", 4},
    {"BillDataDownloadCMD", 4},
    {"UploadCMD", 4},
    {DECORATED("ItemUploadCMD", "_ItemUploadCMD@0"), 0},
    {"TransmitToDevice", 8},
    {"TransmitToDevice2", 8},
    {"Transferfile", 4},
    {"ListenerUSBCMD", 4},
    {"Listener2", 4},
    {"Listener3t", 4},
    {"ListenerPOS", 8},
    {"CheckData", 8},
    {"GetOpenCode", 4},
    {"GetCloseCode", 4},
    {"ImportTextCMD", 24},
    {"ImportText2", 12},
    {"ImportTextCMDi", 24},
    {"ImportTextCMDK8", 20},
    {"ImportTextCMDT4", 20},
    {"ImportTextBase", 16},
    {"ImportTextBill", 20},
    {"AnalyseData2", 20},
    {"AnalyseDataK8", 20},
    {"AnalyseDataT4", 20},
    {DECORATED("AnalyseData525", "_AnalyseData525@16"), 16},
    {"AnalyseQueryData", 16},
    {DECORATED("ReturnGoodsInfo", "_ReturnGoodsInfo@32"), 32},
    {"ReturnGoodsInfo3", 48},
    {"ReturnLotInfo2", 24},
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
  const IMAGE_DATA_DIRECTORY* dir = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const IMAGE_EXPORT_DIRECTORY* table = (const IMAGE_EXPORT_DIRECTORY*)(base + dir->VirtualAddress);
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

/* The stack check sees a function that leaves its arguments behind. Only
 * 32-bit Windows has two conventions to mix up. */
#if HOST_HAS_STACK_CHECK
static int __cdecl AddWithTheCConvention(int a, int b) { return a + b; }
static void TheStackCheckSeesAConventionMismatch(void) {
  typedef int(__stdcall * AddFn)(int, int);
  AddFn add = (AddFn)(AnyFn)AddWithTheCConvention;
  unsigned long before, after;
  int sum;
  HOST_READ_ESP(before);
  sum = add(2, 3);
  HOST_READ_ESP(after);
  CHECK(sum == 5 && before - after == 8,
        "a C-convention function called as stdcall moved the stack pointer by %ld bytes, not 8",
        (long)(before - after));
}
#endif

/* ---- The virtual device ----------------------------------------------------- */

static int RunOnTheVirtualDevice(const char* namesFile, const char* data, int cases,
                                 char** caseFiles) {
  const char* device = getenv("RETAILLINK_DEVICE");
  int i;
  if (device == NULL || strncmp(device, "virtual:", 8) != 0) {
    printf("RETAILLINK_DEVICE must name a virtual device folder\n");
    return 2;
  }
  CaseSetUp(device + 8, data, '\\');
  CaseClearTrace();

  library = LoadLibraryA("retaillink.dll");
  CHECK(library != NULL, "LoadLibrary failed with error %lu", GetLastError());
  if (library == NULL) return 1;

#if HOST_HAS_STACK_CHECK
  TheStackCheckSeesAConventionMismatch();
#endif
  ExportsExactlyTheNamesOfTheLibrary(namesFile);
  for (i = 0; i < cases; ++i) RunCaseFile(caseFiles[i]);
  WindowsScenarios();
  CheckEveryExportWasCalled(namesFile);

  CaseResetDevice();
  CHECK(FreeLibrary(library), "FreeLibrary failed");
  return 0;
}

/* ---- The real HID backend ------------------------------------------------ */

/* With no device attached, the connection fails with -2 and the device
 * stays closed; the sends reach nothing, so the device takes none of them. */
static int RunOnTheHidBackend(const char* trace) {
  AttemptConnectionFn attempt;
  USB_CloseFn close;
  DownloadDATAFn download;
  TransmitToDeviceFn transmit;
  int rc = 99;
  static const unsigned char block[] = {1, 2, 3};
  ExpectedLink expected = {NULL, 0, 0, 0, 0, 0};

  CaseSetTracePath(trace);
  CaseClearTrace();
  library = LoadLibraryA("retaillink.dll");
  CHECK(library != NULL, "LoadLibrary failed with error %lu", GetLastError());
  if (library == NULL) return 1;
  attempt = RESOLVE(AttemptConnectionFn, "AttemptConnection");
  close = RESOLVE(USB_CloseFn, "USB_Close");
  download = RESOLVE(DownloadDATAFn, "DownloadDATA");
  transmit = RESOLVE(TransmitToDeviceFn, "TransmitToDevice");

  BALANCED(rc = attempt());
  CHECK(rc == -2, "AttemptConnection without a device gave %d", rc);
  BALANCED(rc = close());
  CHECK(rc != 0, "USB_Close found the device open");
  BALANCED(rc = download(10, 6));
  CHECK(rc == -3, "DownloadDATA to no device gave %d", rc);
  BALANCED(rc = transmit(block, 3));
  CHECK(rc == -1, "TransmitToDevice to no device gave %d", rc);
  BALANCED(rc = attempt());
  CHECK(rc == -2, "AttemptConnection again gave %d", rc);
  BALANCED(rc = close());
  CHECK(rc != 0, "USB_Close found the device open");
  ExpectCount(&expected, 0);
  ExpectClose(&expected, 1);
  ExpectDeviceTakes(&expected, 0);
  ExpectDownloadData(&expected, 6, 10);
  ExpectBlock(&expected, block, sizeof block);
  ExpectCount(&expected, 0);
  ExpectClose(&expected, 1);
  CaseExpectTrace(__FILE__, __LINE__, &expected);
  FreeExpectedLink(&expected);
  CHECK(FreeLibrary(library), "FreeLibrary failed");
  return 0;
}

int main(int argc, char** argv) {
  int rc;
  setvbuf(stdout, NULL, _IONBF, 0);
  if (argc >= 4 && strcmp(argv[1], "virtual") == 0) {
    rc = RunOnTheVirtualDevice(argv[2], argv[3], argc - 4, argv + 4);
  } else if (argc == 3 && strcmp(argv[1], "hid") == 0) {
    rc = RunOnTheHidBackend(argv[2]);
  } else {
    printf("usage: wine_host virtual NAMES DATA CASE... | wine_host hid TRACE\n");
    return 2;
  }
  printf("%d checks passed, %d failed; %d cases failed\n", casePassed, caseFailed, casesFailed);
  return rc != 0 ? rc : caseFailed != 0;
}
