/*
 * The host API's own tests, in C as a host writes them: built for Linux
 * against libretaillink_host.so and for Windows against retaillink_host.dll
 * (run under Wine), from the same sources. Each test case is a function;
 * host_tests.c lists them. The checks report the file and line of what
 * failed and let the case go on; a case that cannot go on returns.
 *
 * Every case works in folders of its own below the run's folder: virtual
 * devices, virtual buses, text files.
 */
#ifndef RETAILLINK_TESTS_HOST_TEST_H
#define RETAILLINK_TESTS_HOST_TEST_H

#include <stddef.h>
#include <stdint.h>

#include "retaillink_host.h"
#include "support/expected_link.h"

void HostCheck(int ok, const char* file, int line, const char* what);
void HostCheckText(const char* got, const char* expected, const char* file, int line,
                   const char* what);
void HostCheckNumber(long long got, long long expected, const char* file, int line,
                     const char* what);
void HostCheckContains(const char* text, const char* part, const char* file, int line,
                       const char* what);

#define CHECK(cond) HostCheck((cond) ? 1 : 0, __FILE__, __LINE__, #cond)
#define CHECK_TEXT(got, expected) HostCheckText((got), (expected), __FILE__, __LINE__, #got)
#define CHECK_EQ(got, expected) \
  HostCheckNumber((long long)(got), (long long)(expected), __FILE__, __LINE__, #got)
/* A status and, when it is not RL_OK, rl_error's words must say `part`. */
#define CHECK_STATUS(got, expected) \
  HostCheckNumber((long long)(got), (long long)(expected), __FILE__, __LINE__, #got)
#define CHECK_CONTAINS(text, part) HostCheckContains((text), (part), __FILE__, __LINE__, #text)

/* The folder of the running case (made fresh), and paths in it. */
const char* CaseFolder(void);
/* CaseFolder()/name, in a buffer of the caller's of at least 1024 bytes. */
char* CasePath(char* out, const char* name);

/* Folders and files. */
void MakeFolder(const char* path);
void WriteBytes(const char* path, const void* bytes, size_t size);
void WriteText(const char* path, const char* text);
/* The file's bytes (a zero byte after them), in memory the caller frees;
 * NULL when it cannot be read. */
char* ReadWhole(const char* path, size_t* size);
int FileExists(const char* path);

/* A virtual device in CaseFolder()/name, its files written as given (NULL:
 * left missing); its folder in out (1024 bytes). */
char* MakeVirtualDevice(char* out, const char* name, const char* attached, const char* openStatus,
                        const char* serial);

/* A virtual device made on a fresh folder of the case and opened through
 * rl_open; its trace is the folder's file "trace". */
typedef struct {
  char folder[1024];
  char trace[1100];
  rl_device* handle;
} Device;
/* 1 when it opened (a failed open is a failed check). With clearTrace the
 * trace is emptied after the opening. */
int OpenDevice(Device* d, const char* name, int clearTrace);

/* Whether the trace file holds exactly the expected lines. */
void CheckTrace(const char* tracePath, const ExpectedLink* expected, const char* file, int line);
#define CHECK_TRACE(path, expected) CheckTrace((path), (expected), __FILE__, __LINE__)

/* The test cases. */
void TestVersion(void);
void TestStatusTexts(void);
void TestDeviceStrings(void);
void TestOpenVirtualByPath(void);
void TestOpenVirtualBySerial(void);
void TestOpenFailures(void);
void TestListVirtualBus(void);
void TestListHid(void);
void TestConnectAndDisconnect(void);
void TestTraceChoice(void);
void TestCreateWithoutOpening(void);
void TestDecodersMatchTheLibrary(void);
void TestDecoderBuffers(void);
void TestEncodersMatchTheLibrary(void);
void TestEncoderBuffers(void);
void TestFramesAndCodes(void);
void TestCommandReports(void);
void TestBlocksAndFiles(void);
void TestListeners(void);
void TestScenarioOnAHandle(void);
void TestTwoDevicesFromTwoThreads(void);
void TestTwoImportsOfOneList(void);
void TestProgressOfASentFile(void);
void TestProgressOfEachLinkCall(void);
void TestListeningProgressAndBusyHandle(void);
void TestImportMatchesTheLibrary(void);
void TestImportProgress(void);
void TestImportBuildOnly(void);
void TestImportFailures(void);
void TestImportOutOfMemory(void);
void TestPreparedListsGiveTheDeviceFormsFiles(void);
void TestRefusedListsBuildNothing(void);
void TestFindingsAreKeptAndCounted(void);
void TestCheckOnlyTouchesNothing(void);
void TestAPreparedListIsDownloaded(void);
void TestWhatIsFoundOrGiven(void);
void TestBadPreparationOptions(void);
void TestTheCheckStopsOnRequest(void);
void TestReportsNotTaken(void);
void TestCancelAtEveryPhase(void);
void TestImportsNotTakenOrCancelled(void);
#ifdef _WIN32
void TestCdeclConvention(void);
#endif

#endif
