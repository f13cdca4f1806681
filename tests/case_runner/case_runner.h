/*
 * The case runner: reads the case files of tests/cases and runs each case
 * against the library on the virtual device, as a host does. It is built
 * twice, into a Linux program that loads the shared library with dlopen
 * (posix_host.c) and into the Wine host program that loads the DLL with
 * LoadLibrary and calls through __stdcall pointers with the stack pointer
 * checked (tests/wine). The few things that differ between the two are the
 * Host functions below; the case files say what they hold in README.md.
 */
#ifndef RETAILLINK_TESTS_CASE_RUNNER_H
#define RETAILLINK_TESTS_CASE_RUNNER_H

#include <stddef.h>

#include "case_runner/export_types.h"
#include "support/expected_link.h"

/* ---- What the host gives the runner -------------------------------------- */

typedef void (*AnyFn)(void);
/* The library's export of that symbol name, NULL when there is none. */
AnyFn HostFindExport(const char* symbol);
/* 1 on success. */
int HostMakeDirectory(const char* path);
int HostRemoveDirectory(const char* path);
int HostIsDirectory(const char* path);
/* Whether anything (file or folder) has that name. */
int HostExists(const char* path);
/* The number of files in a folder, -1 when there is no such folder. */
int HostCountFiles(const char* folder);
/* Removes everything in a folder, folders with what they hold, except the
 * entry named keep. */
void HostEmptyFolder(const char* folder, const char* keep);
/* Sets the C runtime's locale, which the library shares with its host, to
 * one with a decimal comma; 0 when there is none. HostUseCLocale sets it
 * back. */
int HostUseDecimalCommaLocale(void);
void HostUseCLocale(void);

/* ---- Running ------------------------------------------------------------- */

/* The virtual device folder the library was loaded with, the folder of the
 * test data files, and what separates a folder from a name in a path. */
void CaseSetUp(const char* folder, const char* dataFolder, char separator);
/* Runs every case of a case file. */
void RunCaseFile(const char* path);
/* Every export of the build's list of exported names (one a line, as the
 * host finds them) was called, by a case or by the host's own code. */
void CheckEveryExportWasCalled(const char* namesFile);
/* Checks passed and failed so far, cases that failed. */
extern int casePassed;
extern int caseFailed;
extern int casesFailed;

/* ---- For the host's own scenarios ----------------------------------------- */

void CaseCheck(int ok, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
#define CHECK(ok, ...) CaseCheck((ok) != 0, __FILE__, __LINE__, __VA_ARGS__)

/* An export by its name in the case files (for ItemUploadCMD,
 * AnalyseData525 and ReturnGoodsInfo the host's decorated names are
 * found), noted as called. */
AnyFn CaseResolve(const char* name);
#define RESOLVE(type, name) ((type)CaseResolve(name))

/* One call through a pointer, with the stack pointer checked where there is
 * one to check. */
#define BALANCED(call)                                                                \
  do {                                                                                \
    unsigned long espBefore_, espAfter_;                                              \
    HOST_READ_ESP(espBefore_);                                                        \
    call;                                                                             \
    HOST_READ_ESP(espAfter_);                                                         \
    CHECK(espBefore_ == espAfter_, "%s: the stack pointer moved by %ld bytes", #call, \
          (long)(espBefore_ - espAfter_));                                            \
  } while (0)

extern char caseFolder[];
extern char caseDataFolder[];
void CaseFolderPath(char* out, size_t size, const char* name);
/* The whole content of a file with a zero byte after it, NULL when it
 * cannot be read. */
unsigned char* CaseReadFile(const char* path, size_t* size);
void CaseWriteFile(const char* path, const void* data, size_t size);
/* A test data file; one ending in .hex as the bytes its digits give. */
unsigned char* CaseReadData(const char* name, size_t* size);
/* Copies a test data file into the device folder under the name as; path
 * receives its full path. */
void CaseCopyData(const char* name, const char* as, char* path, size_t pathSize);
/* The device closed, the folder as a new case finds it: empty but for an
 * empty trace. */
void CaseResetDevice(void);
int CaseReceivedCount(void);

/* The trace file, by default the device folder's. */
void CaseSetTracePath(const char* path);
void CaseClearTrace(void);
/* The trace line by line against the expected sequence, then cleared. */
void CaseExpectTrace(const char* file, int line, const ExpectedLink* expected);
/* A file's content against the expected bytes. */
void CaseExpectFile(const char* file, int line, const char* path, const void* expected,
                    size_t size);

#endif
