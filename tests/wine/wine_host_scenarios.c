/*
 * What only Windows has, called as a Windows host calls it: files the host
 * holds open with share modes of its own, narrow paths in the ANSI code
 * page, and the message pump that runs inside an import (window and thread
 * messages posted before the call are dispatched by it, a quit request
 * stays queued for the host's own loop). Everything else is in the cases
 * of tests/cases.
 */
#include "wine_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* A device file written next to the text file at path: its name is the
 * text file's followed by letter. */
static void DevicePath(char* out, size_t size, const char* path, char letter) {
  snprintf(out, size, "%s%c", path, letter);
}

static void ExpectNoTrace(int line) {
  const ExpectedLink none = {NULL, 0, 0, 0, 0, 0};
  CaseExpectTrace(__FILE__, line, &none);
}

/* The trace of an import that reopens the device and downloads one file. */
static void ExpectOneFileImport(int line, int pumpsBefore, unsigned code, const unsigned char* file,
                                size_t size) {
  ExpectedLink expected = {NULL, 0, 0, 0, 0, 0};
  int i;
  for (i = 0; i < pumpsBefore; ++i) ExpectPump(&expected);
  ExpectConnection(&expected, 0);
  ExpectFileDownload(&expected, 1, code, file, size, 0);
  CaseExpectTrace(__FILE__, line, &expected);
  FreeExpectedLink(&expected);
}

/* The device opened, as the case files' connect does; the trace emptied. A
 * closed device takes no report. */
static void Connect(void) {
  AttemptConnectionFn attempt = RESOLVE(AttemptConnectionFn, "AttemptConnection");
  int rc = 99;
  BALANCED(rc = attempt());
  CHECK(rc == 0, "AttemptConnection gave %d", rc);
  CaseClearTrace();
}

/* ---- Files the host holds open --------------------------------------------- */

/* Text files are opened so that others may go on reading and writing them:
 * a file the host holds open for writing can still be announced and sent;
 * one nobody else may open is not read. */
static void FilesTheHostHoldsOpen(void) {
  DownloadCMDFn announce = RESOLVE(DownloadCMDFn, "DownloadCMD");
  TransferfileFn transfer = RESOLVE(TransferfileFn, "Transferfile");
  ExpectedLink expected = {NULL, 0, 0, 0, 0, 0};
  char path[MAX_PATH];
  HANDLE held;
  DWORD written = 0;
  int rc = 99;

  CaseResetDevice();
  Connect();
  CaseFolderPath(path, sizeof path, "held.txt");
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
  ExpectAnnouncement(&expected, 1, 10);
  ExpectTransfer(&expected, (const unsigned char*)"0123456789", 10);
  CaseExpectTrace(__FILE__, __LINE__, &expected);
  FreeExpectedLink(&expected);

  held = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  CHECK(held != INVALID_HANDLE_VALUE, "cannot open %s", path);
  BALANCED(rc = announce(path, 1));
  CHECK(rc == -1, "DownloadCMD of a file locked by the host gave %d", rc);
  BALANCED(rc = transfer(path));
  CHECK(rc == -3, "Transferfile of a file locked by the host gave %d", rc);
  CloseHandle(held);
  ExpectNoTrace(__LINE__);
}

/* Device files are opened with no sharing: an existing device file that
 * the host holds open without letting others delete it cannot be replaced,
 * and the import gives -2 before it reads anything. */
static void DeviceFilesTheHostHoldsOpen(void) {
  ImportTextBaseFn base = RESOLVE(ImportTextBaseFn, "ImportTextBase");
  ImportText2Fn goods2 = RESOLVE(ImportText2Fn, "ImportText2");
  static const char* const letters = "GIL";
  char text[MAX_PATH], goodsText[MAX_PATH], device[MAX_PATH];
  size_t i;
  HANDLE held;
  DWORD written = 0;
  int rc = 99;

  CaseResetDevice();
  CaseCopyData("base_data.txt", "held.txt", text, sizeof text);
  DevicePath(device, sizeof device, text, 'D');
  held = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  CHECK(held != INVALID_HANDLE_VALUE, "cannot create %s", device);
  WriteFile(held, "old", 3, &written, NULL);
  BALANCED(rc = base(text, 0, ",", 7));
  CHECK(rc == -2, "ImportTextBase over a device file the host holds open gave %d", rc);
  CloseHandle(held);
  CaseExpectFile(__FILE__, __LINE__, device, "old", 3);

  CaseCopyData("goods_example.txt", "heldgoods.txt", goodsText, sizeof goodsText);
  for (i = 0; letters[i]; ++i) {
    DevicePath(device, sizeof device, goodsText, letters[i]);
    held = CreateFileA(device, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    CHECK(held != INVALID_HANDLE_VALUE, "cannot create %s", device);
    BALANCED(rc = goods2(goodsText, 1, ","));
    CHECK(rc == -2, "ImportText2 over a %c file the host holds open gave %d", letters[i], rc);
    CloseHandle(held);
    DeleteFileA(device);
  }
  ExpectNoTrace(__LINE__);
  CHECK(CaseReceivedCount() == 0, "the device received %d files", CaseReceivedCount());
}

/* ---- Paths in the ANSI code page ------------------------------------------- */

/* A name of the format holding a letter outside ASCII that the ANSI code
 * page has (AnsiName); 0, and a failed check, when it has none. */
static int NonAsciiName(const WCHAR* format, char* narrow, size_t narrowSize, WCHAR* wide,
                        size_t wideSize) {
  const int found = AnsiName(format, narrow, narrowSize, wide, wideSize);
  CHECK(found, "code page %u holds none of the letters tried", GetACP());
  return found;
}

/* Whether the device folder holds a file of that wide name, with suffix
 * after it. */
static int WideNameExists(const WCHAR* name, const WCHAR* suffix) {
  WCHAR path[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, caseFolder, -1, path, MAX_PATH);
  wcscat(path, L"\\");
  wcscat(path, name);
  wcscat(path, suffix);
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

/* Narrow paths are converted with the ANSI code page, as the host's own
 * narrow calls are: a file the host created under a non-ASCII narrow name
 * is found by that name. */
static void PathsInTheAnsiCodePage(void) {
  DownloadCMDFn announce = RESOLVE(DownloadCMDFn, "DownloadCMD");
  TransferfileFn transfer = RESOLVE(TransferfileFn, "Transferfile");
  ExpectedLink expected = {NULL, 0, 0, 0, 0, 0};
  char narrowName[32] = {0}, path[MAX_PATH];
  WCHAR wideName[32];
  size_t i;
  int rc = 99;
  HANDLE h;
  DWORD written = 0;

  CaseResetDevice();
  Connect();
  if (!NonAsciiName(L"caf%ls.txt", narrowName, sizeof narrowName, wideName, 32)) return;
  CHECK((unsigned char)narrowName[3] >= 0x80, "the name is ASCII in code page %u", GetACP());
  printf("ANSI code page %u; file name bytes:", GetACP());
  for (i = 0; narrowName[i]; ++i) printf(" %02x", (unsigned char)narrowName[i]);
  printf("\n");

  CaseFolderPath(path, sizeof path, narrowName);
  h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  CHECK(h != INVALID_HANDLE_VALUE, "cannot create %s", path);
  if (h == INVALID_HANDLE_VALUE) return;
  WriteFile(h, "abc", 3, &written, NULL);
  CloseHandle(h);
  CHECK(WideNameExists(wideName, L""), "the host's narrow name did not make the wide one");

  BALANCED(rc = announce(path, 1));
  CHECK(rc == 0, "DownloadCMD of a non-ASCII file name gave %d", rc);
  BALANCED(rc = transfer(path));
  CHECK(rc == 0, "Transferfile of a non-ASCII file name gave %d", rc);
  ExpectAnnouncement(&expected, 1, 3);
  ExpectTransfer(&expected, (const unsigned char*)"abc", 3);
  CaseExpectTrace(__FILE__, __LINE__, &expected);
  FreeExpectedLink(&expected);
}

/* The path rule in an import: a goods text file whose name holds a letter
 * outside ASCII in the ANSI code page is found, and its device files carry
 * the same name with their letter appended. */
static void ANonAsciiTextFileName(void) {
  ImportText2Fn import2 = RESOLVE(ImportText2Fn, "ImportText2");
  static const char letters[] = "GIL";
  static const unsigned codes[] = {1, 4, 5};
  static const char* const fixtures[] = {"goods_example.G.hex", "goods_example.I.hex",
                                         "goods_example.L.hex"};
  unsigned char* files[3];
  size_t sizes[3];
  ExpectedLink expected = {NULL, 0, 0, 0, 0, 0};
  char narrowName[64], path[MAX_PATH], device[MAX_PATH], name[32];
  WCHAR wideName[64];
  size_t i;
  int rc = 99;

  CaseResetDevice();
  if (!NonAsciiName(L"g%lsods.txt", narrowName, sizeof narrowName, wideName, 64)) return;
  CaseCopyData("goods_example.txt", narrowName, path, sizeof path);
  BALANCED(rc = import2(path, 1, ","));
  CHECK(rc == 7, "ImportText2 of a non-ASCII file name gave %d, not 7", rc);
  /* The lot walk and the index walk pump once each; 7 lines give a
   * further 3 ms before the index file. */
  ExpectPump(&expected);
  ExpectPump(&expected);
  ExpectConnection(&expected, 0);
  for (i = 0; i < 3; ++i) {
    files[i] = CaseReadData(fixtures[i], &sizes[i]);
    ExpectFileDownload(&expected, i == 0, codes[i], files[i], sizes[i], i == 1 ? 3 : 0);
  }
  CaseExpectTrace(__FILE__, __LINE__, &expected);
  FreeExpectedLink(&expected);
  for (i = 0; i < 3; ++i) {
    const WCHAR letter[2] = {(WCHAR)letters[i], 0};
    DevicePath(device, sizeof device, path, letters[i]);
    CaseExpectFile(__FILE__, __LINE__, device, files[i], sizes[i]);
    snprintf(name, sizeof name, "received\\%04u-c%02x.bin", (unsigned)i + 1, codes[i]);
    CaseFolderPath(device, sizeof device, name);
    CaseExpectFile(__FILE__, __LINE__, device, files[i], sizes[i]);
    /* The same files under their wide names. */
    CHECK(WideNameExists(wideName, letter), "no device file %c under the wide name", letters[i]);
    free(files[i]);
  }
  CHECK(CaseReceivedCount() == 3, "the device received %d files, not 3", CaseReceivedCount());
}

/* ---- The message pump ------------------------------------------------------ */

/* What the host's window saw: its WM_USER messages, and, when asked to,
 * what the files of a running import allowed at the moment of dispatch. */
static struct {
  int userMessages;
  int outsideAnImport;
  int insideAnImport;
  const char* deviceFile;
  const char* partialFile;
  const char* textFile;
  DWORD deviceFileError;
  DWORD partialFileError;
  int textFileOpened;
} seen;

/* The error of opening a file for reading with every share mode allowed; 0
 * when it opens. */
static DWORD OpeningError(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(h);
  return 0;
}

static LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_USER) return DefWindowProcA(window, message, wParam, lParam);
  ++seen.userMessages;
  if (!seen.insideAnImport) ++seen.outsideAnImport;
  if (seen.deviceFile != NULL) {
    /* While the import writes, the device file is only under its partial
     * name, and any other opener of that is refused. */
    seen.deviceFileError = OpeningError(seen.deviceFile);
    seen.partialFileError = OpeningError(seen.partialFile);
  }
  if (seen.textFile != NULL) {
    /* The text file may be read and written by others meanwhile. */
    HANDLE h =
        CreateFileA(seen.textFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    seen.textFileOpened = h != INVALID_HANDLE_VALUE;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  return 0;
}

static int QueueIsEmpty(void) {
  MSG msg;
  return !PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE);
}

/* Two messages posted to the host's window before an import: the import's
 * pump dispatches both, before it announces the device file. */
static void WindowMessagesAreDispatchedByTheImport(HWND window) {
  ImportTextBaseFn base = RESOLVE(ImportTextBaseFn, "ImportTextBase");
  char path[MAX_PATH];
  size_t size = 0;
  unsigned char* expected = CaseReadData("base_data_expected.bin", &size);
  int rc = 99;

  CaseResetDevice();
  CaseCopyData("base_data.txt", "pumped.txt", path, sizeof path);
  memset(&seen, 0, sizeof seen);
  CHECK(PostMessageA(window, WM_USER, 1, 0) && PostMessageA(window, WM_USER, 2, 0),
        "PostMessage failed with error %lu", GetLastError());
  seen.insideAnImport = 1;
  BALANCED(rc = base(path, 0, ",", 7));
  seen.insideAnImport = 0;
  CHECK(rc == 2, "ImportTextBase gave %d, not 2", rc);
  CHECK(seen.userMessages == 2, "the import dispatched %d of the 2 window messages",
        seen.userMessages);
  CHECK(seen.outsideAnImport == 0, "%d messages were dispatched outside the import",
        seen.outsideAnImport);
  CHECK(QueueIsEmpty(), "the import left messages in the queue");
  ExpectOneFileImport(__LINE__, 0, 7, expected, size);
  free(expected);
}

/* A message dispatched at the pump after line 500, while the device file
 * is being written: it has no file under its name yet, its partial file
 * admits no other opener, the text file may be opened for reading and
 * writing. */
static void TheFilesWhileTheImportReads(HWND window) {
  ImportTextBaseFn base = RESOLVE(ImportTextBaseFn, "ImportTextBase");
  enum { kLines = 600 };
  char path[MAX_PATH], device[MAX_PATH], partial[MAX_PATH + 1];
  char* text = (char*)malloc(kLines * 32);
  size_t at = 0, size = 0;
  unsigned char* file;
  int rc = 99, i;

  CaseResetDevice();
  for (i = 0; i < kLines; ++i) at += (size_t)sprintf(text + at, "K%d,text%d,x\r\n", i, i);
  CaseFolderPath(path, sizeof path, "long.txt");
  CaseWriteFile(path, text, at);
  free(text);
  DevicePath(device, sizeof device, path, 'D');
  memset(&seen, 0, sizeof seen);
  seen.deviceFile = device;
  sprintf(partial, "%s~", device);
  seen.partialFile = partial;
  seen.textFile = path;
  CHECK(PostMessageA(window, WM_USER, 0, 0), "PostMessage failed with error %lu", GetLastError());
  seen.insideAnImport = 1;
  BALANCED(rc = base(path, 0, ",", 7));
  seen.insideAnImport = 0;
  CHECK(rc == kLines, "ImportTextBase of %d lines gave %d", kLines, rc);
  CHECK(seen.userMessages == 1, "the import dispatched %d messages, not 1", seen.userMessages);
  CHECK(seen.deviceFileError == ERROR_FILE_NOT_FOUND,
        "opening the device file during the import gave error %lu, not file not found",
        seen.deviceFileError);
  CHECK(seen.partialFileError == ERROR_SHARING_VIOLATION,
        "opening the partial file during the import gave error %lu, not a sharing violation",
        seen.partialFileError);
  CHECK(seen.textFileOpened, "the text file could not be opened during the import");
  seen.deviceFile = seen.partialFile = seen.textFile = NULL;

  file = CaseReadFile(device, &size);
  CHECK(file != NULL && size > 4096, "the device file holds %u bytes", (unsigned)size);
  if (file != NULL) {
    char received[MAX_PATH];
    ExpectOneFileImport(__LINE__, 1, 7, file, size);
    CaseFolderPath(received, sizeof received, "received\\0001-c07.bin");
    CaseExpectFile(__FILE__, __LINE__, received, file, size);
  }
  free(file);
}

/* A thread message, which has no window: the import's pump takes it out of
 * the queue (there is nothing to dispatch it to). */
static void ThreadMessagesAreRemovedByTheImport(void) {
  ImportText2Fn goods2 = RESOLVE(ImportText2Fn, "ImportText2");
  char path[MAX_PATH];
  MSG msg;
  int rc = 99;

  CaseResetDevice();
  CaseCopyData("goods_example.txt", "thread.txt", path, sizeof path);
  CHECK(PostThreadMessageA(GetCurrentThreadId(), WM_APP + 1, 5, 6),
        "PostThreadMessage failed with error %lu", GetLastError());
  CHECK(PeekMessageA(&msg, NULL, WM_APP + 1, WM_APP + 1, PM_NOREMOVE),
        "the thread message is not in the queue");
  BALANCED(rc = goods2(path, 1, ","));
  CHECK(rc == 7, "ImportText2 gave %d, not 7", rc);
  CHECK(!PeekMessageA(&msg, NULL, WM_APP + 1, WM_APP + 1, PM_NOREMOVE),
        "the thread message is still in the queue after the import");
  CHECK(QueueIsEmpty(), "the import left messages in the queue");
  CaseClearTrace();
}

/* A quit request posted before an import: the messages before it are
 * dispatched, and the host's own loop still finds it afterwards, once,
 * with its exit code. */
static void AQuitRequestStaysForTheHost(HWND window) {
  ImportTextBillFn bill = RESOLVE(ImportTextBillFn, "ImportTextBill");
  ImportText2Fn goods2 = RESOLVE(ImportText2Fn, "ImportText2");
  char path[MAX_PATH], goodsPath[MAX_PATH], received[MAX_PATH];
  size_t size = 0;
  unsigned char* expected = CaseReadData("bill_data_expected.bin", &size);
  MSG msg;
  int rc = 99;

  CaseResetDevice();
  CaseCopyData("bill_data.txt", "quit.txt", path, sizeof path);
  memset(&seen, 0, sizeof seen);
  CHECK(PostMessageA(window, WM_USER, 0, 0), "PostMessage failed with error %lu", GetLastError());
  PostQuitMessage(7);
  seen.insideAnImport = 1;
  BALANCED(rc = bill(path, 0, ",", 9, 1));
  seen.insideAnImport = 0;
  CHECK(rc == 3, "ImportTextBill with a quit request queued gave %d, not 3", rc);
  CHECK(seen.userMessages == 1, "the import dispatched %d messages, not 1", seen.userMessages);
  ExpectOneFileImport(__LINE__, 0, 9, expected, size);
  CaseFolderPath(received, sizeof received, "received\\0001-c09.bin");
  CaseExpectFile(__FILE__, __LINE__, received, expected, size);

  /* An import with several pump points keeps it as well. */
  CaseCopyData("goods_example.txt", "quitgoods.txt", goodsPath, sizeof goodsPath);
  BALANCED(rc = goods2(goodsPath, 1, ","));
  CHECK(rc == 7, "ImportText2 with a quit request queued gave %d, not 7", rc);
  CaseClearTrace();

  CHECK(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE) && msg.message == WM_QUIT &&
            msg.wParam == 7,
        "the quit request with exit code 7 is not in the queue after the imports");
  CHECK(!PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE),
        "the quit request is in the queue twice");
  CHECK(QueueIsEmpty(), "the imports left messages in the queue");
  free(expected);
}

static void MessagePumpScenarios(void) {
  WNDCLASSA windowClass;
  HWND window;
  MSG msg;

  memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = GetModuleHandleA(NULL);
  windowClass.lpszClassName = "RetaillinkWineHost";
  CHECK(RegisterClassA(&windowClass) != 0, "RegisterClass failed with error %lu", GetLastError());
  /* A message-only window: it needs no display. */
  window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                           windowClass.hInstance, NULL);
  CHECK(window != NULL, "CreateWindow failed with error %lu", GetLastError());
  if (window == NULL) return;
  /* The window's creation may leave messages of its own: the queue starts
   * empty. */
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);

  WindowMessagesAreDispatchedByTheImport(window);
  TheFilesWhileTheImportReads(window);
  ThreadMessagesAreRemovedByTheImport();
  AQuitRequestStaysForTheHost(window);

  DestroyWindow(window);
  UnregisterClassA(windowClass.lpszClassName, windowClass.hInstance);
}

void WindowsScenarios(void) {
  FilesTheHostHoldsOpen();
  PathsInTheAnsiCodePage();
  DeviceFilesTheHostHoldsOpen();
  ANonAsciiTextFileName();
  MessagePumpScenarios();
}
