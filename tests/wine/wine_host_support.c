/* The case runner's host functions on Windows, and the Windows-only helpers
 * of the Wine host program (wine_host.h). */
#include "wine_host.h"

#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

/* Every export lookup goes through this handle, so it must be set before the first HostFindExport. */
HMODULE library;

AnyFn HostFindExport(const char* symbol) { return (AnyFn)GetProcAddress(library, symbol); }

int HostMakeDirectory(const char* path) { return CreateDirectoryA(path, NULL) != 0; }
int HostRemoveDirectory(const char* path) { return RemoveDirectoryA(path) != 0; }

int HostIsDirectory(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  /* INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
     as a directory. */
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int HostExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

/* Returns -1 if folder is not a directory. Subfolders are not counted or entered, and "." and ".."
   drop out as directories. */
int HostCountFiles(const char* folder) {
  char pattern[MAX_PATH + 4];
  WIN32_FIND_DATAA found;
  HANDLE search;
  int n = 0;
  if (!HostIsDirectory(folder)) return -1;
  snprintf(pattern, sizeof pattern, "%s\\*", folder);
  search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return n;
}

/* The entry named keep survives at the top level only: the recursive call passes "", which matches
   no entry, so subfolders go completely. */
void HostEmptyFolder(const char* folder, const char* keep) {
  char pattern[MAX_PATH + 4], path[MAX_PATH + 4];
  WIN32_FIND_DATAA found;
  HANDLE search;
  snprintf(pattern, sizeof pattern, "%s\\*", folder);
  search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0 ||
        strcmp(found.cFileName, keep) == 0) {
      continue;
    }
    snprintf(path, sizeof path, "%s\\%s", folder, found.cFileName);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      HostEmptyFolder(path, "");
      CHECK(RemoveDirectoryA(path), "cannot remove the folder %s", path);
    } else {
      /* DeleteFileA refuses a read-only file, so the attributes are reset first. */
      SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
      CHECK(DeleteFileA(path), "cannot delete %s", path);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

/* A locale counts only if it is accepted and really writes a comma. An accepted one without a
   comma stays set, hence the return to "C" before reporting 0. */
int HostUseDecimalCommaLocale(void) {
  static const char* const names[] = {"German_Germany.1252", "German", "de-DE", "de_DE"};
  size_t i;
  for (i = 0; i < sizeof names / sizeof *names; ++i) {
    if (setlocale(LC_ALL, names[i]) != NULL && localeconv()->decimal_point[0] == ',') return 1;
  }
  HostUseCLocale();
  return 0;
}

void HostUseCLocale(void) { setlocale(LC_ALL, "C"); }

int AnsiName(const WCHAR* format, char* narrow, size_t narrowSize, WCHAR* wide, size_t wideSize) {
  /* Tried in turn: Western European, German, Chinese, Cyrillic. */
  static const WCHAR* const letters[] = {L"\x00E9", L"\x00FC", L"\x4E2D", L"\x0416"};
  size_t i;
  for (i = 0; i < sizeof letters / sizeof *letters; ++i) {
    BOOL lossy = FALSE;
    swprintf(wide, wideSize, format, letters[i]);
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, narrow, (int)narrowSize, NULL,
                            &lossy) != 0 &&
        !lossy) {
      return 1;
    }
  }
  narrow[0] = '\0';
  return 0;
}
