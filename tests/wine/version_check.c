/*
 * Reads a DLL's version resource as a Windows host does (GetFileVersionInfo)
 * and compares it with the version the build was configured with.
 *
 *   version_check DLL VERSION     VERSION as in "0.1.0" or "0.1.0.2"
 *
 * The fixed part must hold the version's numbers (a missing fourth one is
 * 0) as file and product version, and the FileVersion and ProductVersion
 * texts of the resource's first language must be VERSION itself, and its
 * OriginalFilename the DLL's file name. Prints one line per difference; the
 * exit status is 0 when there is none.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static int failures;

static void Fail(const char* what, const char* got, const char* expected) {
  printf("%s is \"%s\", expected \"%s\"\n", what, got, expected);
  ++failures;
}

static void CheckText(void* info, const char* block, const char* name, const char* expected) {
  char key[96];
  char* text = NULL;
  UINT size = 0;
  snprintf(key, sizeof key, "\\StringFileInfo\\%s\\%s", block, name);
  if (!VerQueryValueA(info, key, (void**)&text, &size) || text == NULL) {
    Fail(name, "(missing)", expected);
    return;
  }
  if (strcmp(text, expected) != 0) Fail(name, text, expected);
}

int main(int argc, char** argv) {
  unsigned numbers[4] = {0, 0, 0, 0};
  char fixed[64];
  char expectedFixed[64];
  static unsigned char info[65536];
  VS_FIXEDFILEINFO* fixedInfo = NULL;
  struct {
    WORD language;
    WORD codePage;
  }* translation = NULL;
  UINT size = 0;
  DWORD handle = 0;
  DWORD infoSize;
  char block[16];
  int parsed;

  if (argc != 3) {
    printf("usage: version_check DLL VERSION\n");
    return 2;
  }
  parsed = sscanf(argv[2], "%u.%u.%u.%u", &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
  if (parsed < 3) {
    printf("'%s' is not a version\n", argv[2]);
    return 2;
  }

  infoSize = GetFileVersionInfoSizeA(argv[1], &handle);
  if (infoSize == 0 || infoSize > sizeof info || !GetFileVersionInfoA(argv[1], 0, infoSize, info)) {
    printf("%s has no version resource (error %lu)\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }

  if (!VerQueryValueA(info, "\\", (void**)&fixedInfo, &size) || size < sizeof *fixedInfo ||
      fixedInfo->dwSignature != 0xFEEF04BDu) {
    printf("the version resource has no fixed part\n");
    return 1;
  }
  snprintf(expectedFixed, sizeof expectedFixed, "%u.%u.%u.%u", numbers[0], numbers[1], numbers[2],
           numbers[3]);
  snprintf(fixed, sizeof fixed, "%u.%u.%u.%u", (unsigned)HIWORD(fixedInfo->dwFileVersionMS),
           (unsigned)LOWORD(fixedInfo->dwFileVersionMS),
           (unsigned)HIWORD(fixedInfo->dwFileVersionLS),
           (unsigned)LOWORD(fixedInfo->dwFileVersionLS));
  if (strcmp(fixed, expectedFixed) != 0) Fail("the fixed file version", fixed, expectedFixed);
  snprintf(fixed, sizeof fixed, "%u.%u.%u.%u", (unsigned)HIWORD(fixedInfo->dwProductVersionMS),
           (unsigned)LOWORD(fixedInfo->dwProductVersionMS),
           (unsigned)HIWORD(fixedInfo->dwProductVersionLS),
           (unsigned)LOWORD(fixedInfo->dwProductVersionLS));
  if (strcmp(fixed, expectedFixed) != 0) Fail("the fixed product version", fixed, expectedFixed);
  if ((fixedInfo->dwFileFlags & fixedInfo->dwFileFlagsMask & VS_FF_DEBUG) != 0) {
    printf("the DLL is flagged as a debug build\n");
    ++failures;
  }

  if (!VerQueryValueA(info, "\\VarFileInfo\\Translation", (void**)&translation, &size) ||
      size < sizeof *translation) {
    printf("the version resource names no language\n");
    return 1;
  }
  snprintf(block, sizeof block, "%04x%04x", translation->language, translation->codePage);
  CheckText(info, block, "FileVersion", argv[2]);
  CheckText(info, block, "ProductVersion", argv[2]);
  {
    /* The DLL's own file name, as its resource names it. */
    const char* name = argv[1];
    for (const char* c = argv[1]; *c != '\0'; ++c)
      if (*c == '\\' || *c == '/') name = c + 1;
    CheckText(info, block, "OriginalFilename", name);
  }

  if (failures == 0) printf("version %s (%s)\n", argv[2], expectedFixed);
  return failures == 0 ? 0 : 1;
}
