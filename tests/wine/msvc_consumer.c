/*
 * A host program built as MSVC builds one (compiled for the MSVC ABI,
 * linked by an MSVC-compatible linker against the SDK's retaillink.lib,
 * without a C runtime): every function of the public header is linked
 * through the import library, so the program only loads when each import
 * names a function the DLL exports, and a few are called on the virtual
 * device.
 *
 * The exit status is 0 when every call gave what it should, else the
 * number of the first check that failed.
 */
#include "retaillink.h"

#include "case_runner/export_list.h"

typedef void (*AnyFunction)(void);

/* Every export, through the import library (the list is made from the
 * table of exports): the decorated three by the names a stdcall caller
 * links (_Name@N), the others too. Volatile, so that the compiler keeps
 * every entry. */
#define EXPORT_ENTRY(name, runs) (AnyFunction) name,
static const volatile AnyFunction kAll[] = {RETAILLINK_EACH_EXPORT(EXPORT_ENTRY)};
#undef EXPORT_ENTRY

static unsigned char record[RETAILLINK_525_RECORD_SIZE];
static char text[RETAILLINK_525_TEXT_SIZE];
static unsigned char answer[64];

int __cdecl Start(void) {
  unsigned char code[RETAILLINK_CODE_SIZE];
  const char* greeting;
  unsigned i;

  for (i = 0; i < sizeof kAll / sizeof kAll[0]; ++i) {
    if (kAll[i] == 0) return 1;
  }

  /* "test succeeded" in code page 936 begins with B2 E2. */
  greeting = test();
  if (greeting == 0 || (unsigned char)greeting[0] != 0xB2 || (unsigned char)greeting[1] != 0xE2)
    return 3;
  if (AttemptConnection() != 0) return 4;
  /* The upload command, three times: 04 03 and a zero length. */
  if (ItemUploadCMD() != 0) return 5;
  if (DownloadDATA(1000, 6) != 0) return 6;

  /* A 525 record with nothing in it decodes to eight fields. */
  record[3] = 0x10;
  if (AnalyseData525(record, 16, 0, text) != 0) return 7;
  {
    int separators = 0;
    for (i = 0; i < sizeof text; ++i) separators += text[i] == '\x01';
    if (separators != 8) return 8;
  }

  /* 14 bytes, then "A" 0x20 0x07 0x00: 18 in all. */
  if (ReturnGoodsInfo(answer, 0, "A", "", "", "1", "2", "3") != 18) return 9;
  if (answer[0] != 4 || answer[14] != 'A' || answer[15] != 0x20 || answer[16] != 0x07) return 10;

  if (GetOpenCode(code) != code || code[0] != 0xFD || code[1] != 0xFC || code[2] != 0xFF) return 11;
  if (CheckData(code, 3) != 255) return 12;
  if (USB_Close() != 0) return 13;
  return 0;
}
