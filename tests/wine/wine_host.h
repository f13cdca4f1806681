/*
 * What the parts of the Wine host program share: the checks, the stack
 * pointer check around every call, the exports as a host declares them,
 * the virtual device folder, its trace and the test data.
 */
#ifndef RETAILLINK_WINE_HOST_H
#define RETAILLINK_WINE_HOST_H

#include <windows.h>

#include <stddef.h>

/* ---- Checks -------------------------------------------------------------- */

extern int passed;
extern int failed;

void Check(int ok, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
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

typedef int(__stdcall* ListenerFn)(unsigned char* buffer);
typedef int(__stdcall* ListenerPosFn)(unsigned char* buffer, int position);
typedef int(__stdcall* CheckDataFn)(const unsigned char* frame, int length);
typedef unsigned char*(__stdcall* ControlCodeFn)(unsigned char* code);

typedef int(__stdcall* TransactionFn)(const unsigned char* record, int length, int layout,
                                      unsigned char* head, char* text);
typedef int(__stdcall* Model525Fn)(const unsigned char* record, int length, int spare,
                                   char* text);
typedef int(__stdcall* QueryFn)(const unsigned char* record, int length, unsigned char* head,
                                char* text);
typedef int(__stdcall* GoodsAnswerFn)(unsigned char* buffer, int offset, const char* text1,
                                      const char* text2, const char* text3, const char* value3,
                                      const char* value1, const char* value2);
typedef int(__stdcall* GoodsAnswer3Fn)(unsigned char* buffer, int offset, const char* text1,
                                       const char* text2, const char* text3, const char* text4,
                                       const char* text5, const char* value4,
                                       const char* value1, const char* value2,
                                       const char* value3, int extra);
typedef int(__stdcall* LotAnswerFn)(unsigned char* buffer, int offset, const char* text1,
                                    const char* text2, const char* text3, const char* value1);

typedef int(__stdcall* BaseImportFn)(const char* path, int header, const char* separator,
                                     int code);
typedef int(__stdcall* BillImportFn)(const char* path, int header, const char* separator,
                                     int code, int tag);
typedef int(__stdcall* GoodsImportFn)(const char* path, int header, const char* separator,
                                      int code, int indexCode, int lotCode);
typedef int(__stdcall* GoodsImport2Fn)(const char* path, int header, const char* separator);
typedef int(__stdcall* ModelImportFn)(const char* path, int header, const char* separator,
                                      int code, int indexCode);

extern HMODULE library;

/* GetProcAddress, cast through the one function type that converts to any
 * other without a warning. Every name a scenario resolves is noted, so the
 * run can tell that every export was called. */
typedef void (*AnyFn)(void);
AnyFn Resolve(const char* name);
#define RESOLVE(type, name) ((type)Resolve(name))
/* Whether a scenario resolved name. */
int WasResolved(const char* name);

/* ---- Files --------------------------------------------------------------- */

/* The virtual device folder, and the folder of the test data files. */
extern char folder[MAX_PATH];
extern char dataFolder[MAX_PATH];

void FolderPath(char* out, size_t size, const char* name);
/* The whole content of a file, with a zero byte after it; NULL when it
 * cannot be read. */
char* ReadAll(const char* path, size_t* size);
void WriteAll(const char* path, const void* data, size_t size);

/* A test data file, as it stands or, for a .hex file, as the bytes its
 * hexadecimal digits give (comments run from '#' to the line's end). */
unsigned char* ReadFixture(const char* name, size_t* size);
unsigned char* ReadHexFixture(const char* name, size_t* size);
/* Copies a test data file into the device folder under the name as; path
 * receives its full path. */
void CopyFixture(const char* name, const char* as, char* path, size_t pathSize);

/* The device folder as a new scenario wants it: no device settings, no
 * input, no received file, an empty trace. */
void ResetDeviceFolder(void);
/* The number of files the virtual device received. */
int ReceivedCount(void);

/* Compares bytes; a difference is reported with its first offset. */
void ExpectBytes(int line, const char* what, const void* got, size_t gotSize,
                 const void* expected, size_t expectedSize);
#define EXPECT_BYTES(what, got, gotSize, expected, expectedSize) \
  ExpectBytes(__LINE__, what, got, gotSize, expected, expectedSize)
/* Compares a file's content with the expected bytes. */
void ExpectFile(int line, const char* path, const void* expected, size_t size);
#define EXPECT_FILE(path, expected, size) ExpectFile(__LINE__, path, expected, size)
/* The file the virtual device received under name (e.g. "0001-c07.bin"). */
void ExpectReceived(int line, const char* name, const void* expected, size_t size);
#define EXPECT_RECEIVED(name, expected, size) ExpectReceived(__LINE__, name, expected, size)

/* A letter outside ASCII that the ANSI code page holds, put into format
 * (a wide format with one %ls); narrow receives the name in the code page,
 * wide the same name. 0 when the code page holds none of those tried. */
int AnsiName(const WCHAR* format, char* narrow, size_t narrowSize, WCHAR* wide, size_t wideSize);

/* Sets the C runtime's locale, which the host shares with the DLL, to one
 * with a decimal comma; 0 when none of those tried exists. UseCLocale
 * sets it back. */
int UseDecimalCommaLocale(void);
void UseCLocale(void);

/* ---- The trace ----------------------------------------------------------- */

extern char tracePath[MAX_PATH];

void ClearTrace(void);
/* Compares the trace line by line with the expected lines, then clears it. */
void ExpectTrace(int line, const char* const* expected, int count);
#define EXPECT_TRACE(...)                                                          \
  do {                                                                             \
    const char* const expected_[] = {__VA_ARGS__};                                 \
    ExpectTrace(__LINE__, expected_, (int)(sizeof expected_ / sizeof *expected_)); \
  } while (0)
void ExpectEmptyTrace(int line);

/* "out " and a 61-byte report as trace hex: the leading bytes given as hex,
 * zeros after. Kept in a ring of buffers, so that one trace expectation can
 * use several. */
const char* Out(const char* head);
/* The trace line of a data report carrying payload. */
void DataLine(char* out, const unsigned char* payload, size_t n);
/* Lower-case hexadecimal, two digits a byte, zero-terminated. */
void Hex(char* out, const unsigned char* bytes, size_t n);

/* A growing list of lines: expected trace lines, or lines of the virtual
 * device's input file. */
typedef struct {
  char** items;
  int count;
  int capacity;
} Lines;

void AddLine(Lines* lines, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* prefix, then n bytes as hex, then zeros up to width bytes. */
void AddReport(Lines* lines, const char* prefix, const unsigned char* bytes, size_t n,
               size_t width);
/* The trace of one device file in an import's download step: the pump, its
 * pause (and a further one when above 0), three announcements and, unless
 * the file is empty, its chunks as data reports. */
void AddFileDownload(Lines* lines, unsigned code, const unsigned char* file, size_t size,
                     unsigned pause, unsigned further);
void FreeLines(Lines* lines);
#define EXPECT_LINES(lines) ExpectTrace(__LINE__, (const char* const*)(lines)->items, (lines)->count)
/* Writes the lines, each ended by a line feed, to a file. */
void WriteLines(const char* path, const Lines* lines);

/* ---- Scenarios ----------------------------------------------------------- */

void ListenerScenarios(void);
void RecordScenarios(void);
void ImportScenarios(void);
void MessagePumpScenarios(void);

#endif
