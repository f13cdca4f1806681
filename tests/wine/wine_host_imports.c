/*
 * The imports, called as a host calls them, on small text files in the
 * virtual device folder: the result, the device files written next to the
 * text file and the files the device received byte for byte, the download
 * trace line by line. Then the message pump that runs inside an import:
 * window and thread messages posted before the call are dispatched by it,
 * a quit request stays queued for the host's own loop.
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

static void Reset(void) {
  BALANCED(RESOLVE(IntFn, "USB_Close")());
  ResetDeviceFolder();
}

/* The trace of an import of one device file: the device reopened, then the
 * file downloaded. */
static void AddOneFileImport(Lines* trace, unsigned code, const unsigned char* file,
                             size_t size) {
  AddLine(trace, "count 1");
  AddLine(trace, "open 0");
  AddFileDownload(trace, code, file, size, 500, 0);
}

/* ---- The worked examples ------------------------------------------------- */

static void BaseDataExample(void) {
  BaseImportFn import = RESOLVE(BaseImportFn, "ImportTextBase");
  char path[MAX_PATH], device[MAX_PATH];
  size_t size = 0;
  unsigned char* expected = ReadFixture("base_data_expected.bin", &size);
  Lines trace = {0};
  int rc = 99;

  Reset();
  CopyFixture("base_data.txt", "base.txt", path, sizeof path);
  BALANCED(rc = import(path, 0, ",", 7));
  CHECK(rc == 2, "ImportTextBase of the example gave %d, not 2", rc);
  DevicePath(device, sizeof device, path, 'D');
  EXPECT_FILE(device, expected, size);
  AddOneFileImport(&trace, 7, expected, size);
  EXPECT_LINES(&trace);
  EXPECT_RECEIVED("0001-c07.bin", expected, size);
  CHECK(ReceivedCount() == 1, "the device received %d files, not 1", ReceivedCount());
  FreeLines(&trace);
  free(expected);
}

static void BillExample(void) {
  BillImportFn import = RESOLVE(BillImportFn, "ImportTextBill");
  char path[MAX_PATH], device[MAX_PATH];
  size_t size = 0;
  unsigned char* expected = ReadFixture("bill_data_expected.bin", &size);
  Lines trace = {0};
  int rc = 99;

  Reset();
  CopyFixture("bill_data.txt", "bill.txt", path, sizeof path);
  BALANCED(rc = import(path, 0, ",", 9, 1));
  CHECK(rc == 3, "ImportTextBill of the example gave %d, not 3", rc);
  DevicePath(device, sizeof device, path, 'B');
  EXPECT_FILE(device, expected, size);
  AddOneFileImport(&trace, 9, expected, size);
  EXPECT_LINES(&trace);
  EXPECT_RECEIVED("0001-c09.bin", expected, size);
  CHECK(ReceivedCount() == 1, "the device received %d files, not 1", ReceivedCount());
  FreeLines(&trace);
  free(expected);
}

/* The goods files of the goods example, and the trace of its import: the
 * lot walk and the index walk pump once each, then the download; 7 lines
 * give a further 3 ms before the index file. */
typedef struct {
  unsigned char* goods;
  unsigned char* index;
  unsigned char* lots;
  size_t goodsSize, indexSize, lotsSize;
} GoodsFiles;

static GoodsFiles ReadGoodsExample(void) {
  GoodsFiles f;
  f.goods = ReadHexFixture("goods_example.G.hex", &f.goodsSize);
  f.index = ReadHexFixture("goods_example.I.hex", &f.indexSize);
  f.lots = ReadHexFixture("goods_example.L.hex", &f.lotsSize);
  CHECK(f.goodsSize == 246, "goods_example.G.hex holds %u bytes, not 246", (unsigned)f.goodsSize);
  return f;
}

static void FreeGoodsFiles(GoodsFiles* f) {
  free(f->goods);
  free(f->index);
  free(f->lots);
}

static void AddGoodsImport(Lines* trace, const GoodsFiles* f, unsigned code, unsigned indexCode,
                           unsigned lotCode) {
  AddLine(trace, "pump");
  AddLine(trace, "pump");
  AddLine(trace, "count 1");
  AddLine(trace, "open 0");
  AddFileDownload(trace, code, f->goods, f->goodsSize, 500, 0);
  AddFileDownload(trace, indexCode, f->index, f->indexSize, 2000, 3);
  AddFileDownload(trace, lotCode, f->lots, f->lotsSize, 2000, 0);
}

/* The goods files next to path and the three files the device received
 * equal the example's. */
static void ExpectGoodsFiles(int line, const char* path, const GoodsFiles* f, unsigned code,
                             unsigned indexCode, unsigned lotCode) {
  char device[MAX_PATH], name[32];
  DevicePath(device, sizeof device, path, 'G');
  ExpectFile(line, device, f->goods, f->goodsSize);
  DevicePath(device, sizeof device, path, 'I');
  ExpectFile(line, device, f->index, f->indexSize);
  DevicePath(device, sizeof device, path, 'L');
  ExpectFile(line, device, f->lots, f->lotsSize);
  snprintf(name, sizeof name, "0001-c%02x.bin", code & 0xFF);
  ExpectReceived(line, name, f->goods, f->goodsSize);
  snprintf(name, sizeof name, "0002-c%02x.bin", indexCode & 0xFF);
  ExpectReceived(line, name, f->index, f->indexSize);
  snprintf(name, sizeof name, "0003-c%02x.bin", lotCode & 0xFF);
  ExpectReceived(line, name, f->lots, f->lotsSize);
  Check(ReceivedCount() == 3, line, "the device received %d files, not 3", ReceivedCount());
}

static void GoodsExample(void) {
  GoodsImport2Fn import2 = RESOLVE(GoodsImport2Fn, "ImportText2");
  static const char* const names[] = {"ImportTextCMD", "ImportTextCMDi"};
  GoodsFiles f = ReadGoodsExample();
  char path[MAX_PATH];
  Lines trace = {0};
  size_t i;
  int rc = 99;

  Reset();
  CopyFixture("goods_example.txt", "goods.txt", path, sizeof path);
  BALANCED(rc = import2(path, 1, ","));
  CHECK(rc == 7, "ImportText2 of the example gave %d, not 7", rc);
  AddGoodsImport(&trace, &f, 1, 4, 5);
  EXPECT_LINES(&trace);
  FreeLines(&trace);
  ExpectGoodsFiles(__LINE__, path, &f, 1, 4, 5);

  /* The codes as given; the low byte is sent. */
  for (i = 0; i < sizeof names / sizeof *names; ++i) {
    GoodsImportFn import = RESOLVE(GoodsImportFn, names[i]);
    Reset();
    BALANCED(rc = import(path, 1, ",", 0x31, 0x134, 0x35));
    CHECK(rc == 7, "%s of the example gave %d, not 7", names[i], rc);
    AddGoodsImport(&trace, &f, 0x31, 0x34, 0x35);
    EXPECT_LINES(&trace);
    FreeLines(&trace);
    ExpectGoodsFiles(__LINE__, path, &f, 0x31, 0x34, 0x35);
  }
  FreeGoodsFiles(&f);
}

/* The K8/T4 example: two device files, no lot file; the index walk pumps
 * once and there is no further pause before the index file. */
static void ModelGoodsExample(void) {
  static const char* const names[] = {"ImportTextCMDK8", "ImportTextCMDT4"};
  size_t goodsSize = 0, indexSize = 0, i;
  unsigned char* goods = ReadHexFixture("k8_example.G.hex", &goodsSize);
  unsigned char* index = ReadHexFixture("k8_example.I.hex", &indexSize);
  char path[MAX_PATH], device[MAX_PATH];
  int rc = 99;

  CHECK(goodsSize == 163, "k8_example.G.hex holds %u bytes, not 163", (unsigned)goodsSize);
  for (i = 0; i < sizeof names / sizeof *names; ++i) {
    ModelImportFn import = RESOLVE(ModelImportFn, names[i]);
    Lines trace = {0};
    Reset();
    CopyFixture("k8_example.txt", "k8.txt", path, sizeof path);
    BALANCED(rc = import(path, 0, ",", 1, 4));
    CHECK(rc == 7, "%s of the example gave %d, not 7", names[i], rc);
    DevicePath(device, sizeof device, path, 'G');
    EXPECT_FILE(device, goods, goodsSize);
    DevicePath(device, sizeof device, path, 'I');
    EXPECT_FILE(device, index, indexSize);
    DevicePath(device, sizeof device, path, 'L');
    CHECK(GetFileAttributesA(device) == INVALID_FILE_ATTRIBUTES, "%s wrote a lot file", names[i]);
    AddLine(&trace, "pump");
    AddLine(&trace, "count 1");
    AddLine(&trace, "open 0");
    AddFileDownload(&trace, 1, goods, goodsSize, 500, 0);
    AddFileDownload(&trace, 4, index, indexSize, 2000, 0);
    EXPECT_LINES(&trace);
    FreeLines(&trace);
    EXPECT_RECEIVED("0001-c01.bin", goods, goodsSize);
    EXPECT_RECEIVED("0002-c04.bin", index, indexSize);
    CHECK(ReceivedCount() == 2, "%s: the device received %d files, not 2", names[i],
          ReceivedCount());
  }
  free(goods);
  free(index);
}

/* ---- Failures ------------------------------------------------------------ */

/* Refused paths give -1 before anything is touched; a directory where a
 * device file should be gives -2 and stays; without a device the files
 * are written and -4 is returned. */
static void ImportFailures(void) {
  BaseImportFn base = RESOLVE(BaseImportFn, "ImportTextBase");
  BillImportFn bill = RESOLVE(BillImportFn, "ImportTextBill");
  GoodsImport2Fn goods2 = RESOLVE(GoodsImport2Fn, "ImportText2");
  GoodsImportFn goods = RESOLVE(GoodsImportFn, "ImportTextCMD");
  GoodsImportFn goodsI = RESOLVE(GoodsImportFn, "ImportTextCMDi");
  ModelImportFn k8 = RESOLVE(ModelImportFn, "ImportTextCMDK8");
  ModelImportFn t4 = RESOLVE(ModelImportFn, "ImportTextCMDT4");
  char text[MAX_PATH], missing[MAX_PATH], device[MAX_PATH], attached[MAX_PATH];
  size_t size = 0;
  unsigned char* expected = ReadFixture("base_data_expected.bin", &size);
  const char* const refused[] = {NULL, "", missing};
  size_t i;
  int rc = 99;

  Reset();
  CopyFixture("base_data.txt", "fail.txt", text, sizeof text);
  FolderPath(missing, sizeof missing, "missing.txt");
  for (i = 0; i < sizeof refused / sizeof *refused; ++i) {
    const char* p = refused[i];
    BALANCED(rc = base(p, 0, ",", 7));
    CHECK(rc == -1, "ImportTextBase of refused path %u gave %d", (unsigned)i, rc);
    BALANCED(rc = bill(p, 0, ",", 9, 1));
    CHECK(rc == -1, "ImportTextBill of refused path %u gave %d", (unsigned)i, rc);
    BALANCED(rc = goods2(p, 0, ","));
    CHECK(rc == -1, "ImportText2 of refused path %u gave %d", (unsigned)i, rc);
    BALANCED(rc = goods(p, 0, ",", 1, 4, 5));
    CHECK(rc == -1, "ImportTextCMD of refused path %u gave %d", (unsigned)i, rc);
    BALANCED(rc = goodsI(p, 0, ",", 1, 4, 5));
    CHECK(rc == -1, "ImportTextCMDi of refused path %u gave %d", (unsigned)i, rc);
    BALANCED(rc = k8(p, 0, ",", 1, 4));
    CHECK(rc == -1, "ImportTextCMDK8 of refused path %u gave %d", (unsigned)i, rc);
    BALANCED(rc = t4(p, 0, ",", 1, 4));
    CHECK(rc == -1, "ImportTextCMDT4 of refused path %u gave %d", (unsigned)i, rc);
  }
  ExpectEmptyTrace(__LINE__);

  DevicePath(device, sizeof device, text, 'B');
  CHECK(CreateDirectoryA(device, NULL), "cannot create the folder %s", device);
  BALANCED(rc = bill(text, 0, ",", 9, 1));
  CHECK(rc == -2, "ImportTextBill with a folder in the way gave %d", rc);
  CHECK(GetFileAttributesA(device) & FILE_ATTRIBUTE_DIRECTORY, "the folder %s is gone", device);
  RemoveDirectoryA(device);
  DevicePath(device, sizeof device, text, 'I');
  CHECK(CreateDirectoryA(device, NULL), "cannot create the folder %s", device);
  BALANCED(rc = goods2(text, 0, ","));
  CHECK(rc == -2, "ImportText2 with a folder in the way gave %d", rc);
  BALANCED(rc = t4(text, 0, ",", 1, 4));
  CHECK(rc == -2, "ImportTextCMDT4 with a folder in the way gave %d", rc);
  CHECK(GetFileAttributesA(device) & FILE_ATTRIBUTE_DIRECTORY, "the folder %s is gone", device);
  RemoveDirectoryA(device);
  ExpectEmptyTrace(__LINE__);

  FolderPath(attached, sizeof attached, "attached");
  WriteAll(attached, "0", 1);
  BALANCED(rc = base(text, 0, ",", 7));
  CHECK(rc == -4, "ImportTextBase without a device gave %d", rc);
  DevicePath(device, sizeof device, text, 'D');
  EXPECT_FILE(device, expected, size);
  WriteAll(attached, "2", 1);
  BALANCED(rc = k8(text, 0, ",", 1, 4));
  CHECK(rc == -4, "ImportTextCMDK8 with two devices gave %d", rc);
  EXPECT_TRACE("count 0", "pump", "count 2");
  CHECK(ReceivedCount() == 0, "the device received %d files", ReceivedCount());
  DeleteFileA(attached);
  free(expected);
}

/* Device files are opened with no sharing: an existing device file that
 * the host holds open without letting others delete it cannot be replaced,
 * and the import gives -2 before it reads anything. */
static void DeviceFilesTheHostHoldsOpen(void) {
  BaseImportFn base = RESOLVE(BaseImportFn, "ImportTextBase");
  GoodsImport2Fn goods2 = RESOLVE(GoodsImport2Fn, "ImportText2");
  static const char* const letters = "GIL";
  char text[MAX_PATH], goodsText[MAX_PATH], device[MAX_PATH];
  size_t i;
  HANDLE held;
  DWORD written = 0;
  int rc = 99;

  Reset();
  CopyFixture("base_data.txt", "held.txt", text, sizeof text);
  DevicePath(device, sizeof device, text, 'D');
  held = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  CHECK(held != INVALID_HANDLE_VALUE, "cannot create %s", device);
  WriteFile(held, "old", 3, &written, NULL);
  BALANCED(rc = base(text, 0, ",", 7));
  CHECK(rc == -2, "ImportTextBase over a device file the host holds open gave %d", rc);
  CloseHandle(held);
  EXPECT_FILE(device, "old", 3);

  CopyFixture("goods_example.txt", "heldgoods.txt", goodsText, sizeof goodsText);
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
  ExpectEmptyTrace(__LINE__);
  CHECK(ReceivedCount() == 0, "the device received %d files", ReceivedCount());
}

/* The path rule in an import: a goods text file whose name holds a letter
 * outside ASCII in the ANSI code page is found, and its device files carry
 * the same name with their letter appended. */
static void ANonAsciiTextFileName(void) {
  GoodsImport2Fn import2 = RESOLVE(GoodsImport2Fn, "ImportText2");
  static const char letters[] = "GIL";
  GoodsFiles f = ReadGoodsExample();
  char narrowName[64], path[MAX_PATH];
  WCHAR wideName[64], widePath[MAX_PATH];
  Lines trace = {0};
  size_t i;
  int rc = 99;

  Reset();
  CHECK(AnsiName(L"g%lsods.txt", narrowName, sizeof narrowName, wideName, 64),
        "code page %u holds none of the letters tried", GetACP());
  if (narrowName[0] == '\0') return;
  CopyFixture("goods_example.txt", narrowName, path, sizeof path);
  BALANCED(rc = import2(path, 1, ","));
  CHECK(rc == 7, "ImportText2 of a non-ASCII file name gave %d, not 7", rc);
  AddGoodsImport(&trace, &f, 1, 4, 5);
  EXPECT_LINES(&trace);
  FreeLines(&trace);
  ExpectGoodsFiles(__LINE__, path, &f, 1, 4, 5);
  /* The same files under their wide names. */
  for (i = 0; letters[i]; ++i) {
    const WCHAR letter[2] = {(WCHAR)letters[i], 0};
    MultiByteToWideChar(CP_ACP, 0, folder, -1, widePath, MAX_PATH);
    wcscat(widePath, L"\\");
    wcscat(widePath, wideName);
    wcscat(widePath, letter);
    CHECK(GetFileAttributesW(widePath) != INVALID_FILE_ATTRIBUTES,
          "no device file %c under the wide name", letters[i]);
  }
  FreeGoodsFiles(&f);
}

/* The bill example once more with a decimal-comma locale in the host's C
 * runtime, which the DLL shares: the amounts are read as before. */
static void BillExampleInADecimalCommaLocale(void) {
  BillImportFn import = RESOLVE(BillImportFn, "ImportTextBill");
  char path[MAX_PATH], device[MAX_PATH];
  size_t size = 0;
  unsigned char* expected = ReadFixture("bill_data_expected.bin", &size);
  int rc = 99;

  Reset();
  CopyFixture("bill_data.txt", "comma.txt", path, sizeof path);
  if (!UseDecimalCommaLocale()) {
    printf("no locale with a decimal comma: the locale import is skipped\n");
  } else {
    BALANCED(rc = import(path, 0, ",", 9, 1));
    UseCLocale();
    CHECK(rc == 3, "ImportTextBill in a decimal-comma locale gave %d, not 3", rc);
    DevicePath(device, sizeof device, path, 'B');
    EXPECT_FILE(device, expected, size);
    EXPECT_RECEIVED("0001-c09.bin", expected, size);
  }
  ClearTrace();
  free(expected);
}

/* A text file path of 258 characters: its device file, of 259, is
 * written and sent. One of 259: the text file is read, but its device file
 * name has 260 characters and is refused, so nothing is written or sent. */
static void DeviceFileNamesAtThePathLimit(void) {
  BaseImportFn base = RESOLVE(BaseImportFn, "ImportTextBase");
  size_t size = 0, length;
  unsigned char* content = ReadFixture("base_data.txt", &size);
  unsigned char* expected;
  size_t expectedSize = 0;
  char path[MAX_PATH + 8], device[MAX_PATH + 8];
  int rc = 99;

  expected = ReadFixture("base_data_expected.bin", &expectedSize);
  for (length = 258; length <= 259; ++length) {
    Reset();
    snprintf(path, sizeof path, "%s\\", folder);
    memset(path + strlen(path), 'n', length - 4 - strlen(path));
    strcpy(path + length - 4, ".txt");
    CHECK(strlen(path) == length, "the path has %u characters", (unsigned)strlen(path));
    WriteAll(path, content, size);
    DevicePath(device, sizeof device, path, 'D');
    BALANCED(rc = base(path, 0, ",", 7));
    if (length == 258) {
      CHECK(rc == 2, "ImportTextBase of a 258-character path gave %d, not 2", rc);
      EXPECT_FILE(device, expected, expectedSize);
      EXPECT_RECEIVED("0001-c07.bin", expected, expectedSize);
      ClearTrace();
      DeleteFileA(device);
    } else {
      CHECK(rc == -3, "ImportTextBase of a 259-character path gave %d, not -3", rc);
      CHECK(GetFileAttributesA(device) == INVALID_FILE_ATTRIBUTES,
            "a device file of 260 characters was written");
      ExpectEmptyTrace(__LINE__);
    }
    DeleteFileA(path);
  }
  free(expected);
  free(content);
}

void ImportScenarios(void) {
  BaseDataExample();
  BillExample();
  GoodsExample();
  ModelGoodsExample();
  ImportFailures();
  DeviceFilesTheHostHoldsOpen();
  ANonAsciiTextFileName();
  BillExampleInADecimalCommaLocale();
  DeviceFileNamesAtThePathLimit();
}

/* ---- The message pump ---------------------------------------------------- */

/* What the host's window saw: its WM_USER messages, and, when asked to,
 * what the files of a running import allowed at the moment of dispatch. */
static struct {
  int userMessages;
  int outsideAnImport;
  int insideAnImport;
  const char* deviceFile;
  const char* textFile;
  DWORD deviceFileError;
  int textFileOpened;
} seen;

static LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_USER) return DefWindowProcA(window, message, wParam, lParam);
  ++seen.userMessages;
  if (!seen.insideAnImport) ++seen.outsideAnImport;
  if (seen.deviceFile != NULL) {
    /* Any other opener is refused while the import writes. */
    HANDLE h = CreateFileA(seen.deviceFile, GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    seen.deviceFileError = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  if (seen.textFile != NULL) {
    /* The text file may be read and written by others meanwhile. */
    HANDLE h = CreateFileA(seen.textFile, GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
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
  BaseImportFn base = RESOLVE(BaseImportFn, "ImportTextBase");
  char path[MAX_PATH];
  size_t size = 0;
  unsigned char* expected = ReadFixture("base_data_expected.bin", &size);
  Lines trace = {0};
  int rc = 99;

  Reset();
  CopyFixture("base_data.txt", "pumped.txt", path, sizeof path);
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
  AddOneFileImport(&trace, 7, expected, size);
  EXPECT_LINES(&trace);
  FreeLines(&trace);
  free(expected);
}

/* A message dispatched at the pump after line 500, while the device file
 * is being written: the device file admits no other opener, the text file
 * may be opened for reading and writing. */
static void TheFilesWhileTheImportReads(HWND window) {
  BaseImportFn base = RESOLVE(BaseImportFn, "ImportTextBase");
  enum { kLines = 600 };
  char path[MAX_PATH], device[MAX_PATH];
  char* text = (char*)malloc(kLines * 32);
  size_t at = 0, size = 0;
  unsigned char* file;
  Lines trace = {0};
  int rc = 99, i;

  Reset();
  for (i = 0; i < kLines; ++i) at += (size_t)sprintf(text + at, "K%d,text%d,x\r\n", i, i);
  FolderPath(path, sizeof path, "long.txt");
  WriteAll(path, text, at);
  free(text);
  DevicePath(device, sizeof device, path, 'D');
  memset(&seen, 0, sizeof seen);
  seen.deviceFile = device;
  seen.textFile = path;
  CHECK(PostMessageA(window, WM_USER, 0, 0), "PostMessage failed with error %lu", GetLastError());
  seen.insideAnImport = 1;
  BALANCED(rc = base(path, 0, ",", 7));
  seen.insideAnImport = 0;
  CHECK(rc == kLines, "ImportTextBase of %d lines gave %d", kLines, rc);
  CHECK(seen.userMessages == 1, "the import dispatched %d messages, not 1", seen.userMessages);
  CHECK(seen.deviceFileError == ERROR_SHARING_VIOLATION,
        "opening the device file during the import gave error %lu, not a sharing violation",
        seen.deviceFileError);
  CHECK(seen.textFileOpened, "the text file could not be opened during the import");
  seen.deviceFile = seen.textFile = NULL;

  file = (unsigned char*)ReadAll(device, &size);
  CHECK(file != NULL && size > 4096, "the device file holds %u bytes", (unsigned)size);
  if (file != NULL) {
    AddLine(&trace, "pump");
    AddOneFileImport(&trace, 7, file, size);
    EXPECT_LINES(&trace);
    EXPECT_RECEIVED("0001-c07.bin", file, size);
  }
  FreeLines(&trace);
  free(file);
}

/* A thread message, which has no window: the import's pump takes it out of
 * the queue (there is nothing to dispatch it to). */
static void ThreadMessagesAreRemovedByTheImport(void) {
  GoodsImport2Fn goods2 = RESOLVE(GoodsImport2Fn, "ImportText2");
  char path[MAX_PATH];
  MSG msg;
  int rc = 99;

  Reset();
  CopyFixture("goods_example.txt", "thread.txt", path, sizeof path);
  CHECK(PostThreadMessageA(GetCurrentThreadId(), WM_APP + 1, 5, 6),
        "PostThreadMessage failed with error %lu", GetLastError());
  CHECK(PeekMessageA(&msg, NULL, WM_APP + 1, WM_APP + 1, PM_NOREMOVE),
        "the thread message is not in the queue");
  BALANCED(rc = goods2(path, 1, ","));
  CHECK(rc == 7, "ImportText2 gave %d, not 7", rc);
  CHECK(!PeekMessageA(&msg, NULL, WM_APP + 1, WM_APP + 1, PM_NOREMOVE),
        "the thread message is still in the queue after the import");
  CHECK(QueueIsEmpty(), "the import left messages in the queue");
  ClearTrace();
}

/* A quit request posted before an import: the messages before it are
 * dispatched, and the host's own loop still finds it afterwards, once,
 * with its exit code. */
static void AQuitRequestStaysForTheHost(HWND window) {
  BillImportFn bill = RESOLVE(BillImportFn, "ImportTextBill");
  GoodsImport2Fn goods2 = RESOLVE(GoodsImport2Fn, "ImportText2");
  char path[MAX_PATH], goodsPath[MAX_PATH];
  size_t size = 0;
  unsigned char* expected = ReadFixture("bill_data_expected.bin", &size);
  Lines trace = {0};
  MSG msg;
  int rc = 99;

  Reset();
  CopyFixture("bill_data.txt", "quit.txt", path, sizeof path);
  memset(&seen, 0, sizeof seen);
  CHECK(PostMessageA(window, WM_USER, 0, 0), "PostMessage failed with error %lu", GetLastError());
  PostQuitMessage(7);
  seen.insideAnImport = 1;
  BALANCED(rc = bill(path, 0, ",", 9, 1));
  seen.insideAnImport = 0;
  CHECK(rc == 3, "ImportTextBill with a quit request queued gave %d, not 3", rc);
  CHECK(seen.userMessages == 1, "the import dispatched %d messages, not 1", seen.userMessages);
  AddOneFileImport(&trace, 9, expected, size);
  EXPECT_LINES(&trace);
  FreeLines(&trace);
  EXPECT_RECEIVED("0001-c09.bin", expected, size);

  /* An import with several pump points keeps it as well. */
  CopyFixture("goods_example.txt", "quitgoods.txt", goodsPath, sizeof goodsPath);
  BALANCED(rc = goods2(goodsPath, 1, ","));
  CHECK(rc == 7, "ImportText2 with a quit request queued gave %d, not 7", rc);
  ClearTrace();

  CHECK(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE) && msg.message == WM_QUIT &&
            msg.wParam == 7,
        "the quit request with exit code 7 is not in the queue after the imports");
  CHECK(!PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE),
        "the quit request is in the queue twice");
  CHECK(QueueIsEmpty(), "the imports left messages in the queue");
  free(expected);
}

void MessagePumpScenarios(void) {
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
  BALANCED(RESOLVE(IntFn, "USB_Close")());
  ClearTrace();
}
