/* The shared helpers of the Wine host program (wine_host.h). */
#include "wine_host.h"

#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* ---- Checks -------------------------------------------------------------- */

int passed;
int failed;

void Check(int ok, int line, const char* format, ...) {
  va_list args;
  if (ok) {
    ++passed;
    return;
  }
  ++failed;
  printf("FAILED (line %d): ", line);
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  fflush(stdout);
}

/* ---- Resolving ----------------------------------------------------------- */

HMODULE library;

enum { kMaxResolved = 128 };
static const char* resolved[kMaxResolved];
static int resolvedCount;

AnyFn Resolve(const char* name) {
  AnyFn fn = (AnyFn)GetProcAddress(library, name);
  CHECK(fn != NULL, "%s is not exported", name);
  if (fn != NULL && !WasResolved(name) && resolvedCount < kMaxResolved) {
    resolved[resolvedCount++] = name;
  }
  return fn;
}

int WasResolved(const char* name) {
  int i;
  for (i = 0; i < resolvedCount; ++i) {
    if (strcmp(resolved[i], name) == 0) return 1;
  }
  return 0;
}

/* ---- Files --------------------------------------------------------------- */

char folder[MAX_PATH];
char dataFolder[MAX_PATH];

void FolderPath(char* out, size_t size, const char* name) {
  snprintf(out, size, "%s\\%s", folder, name);
}

char* ReadAll(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  char* data;
  long n;
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  n = ftell(f);
  fseek(f, 0, SEEK_SET);
  data = (char*)malloc((size_t)n + 1);
  if (data == NULL || fread(data, 1, (size_t)n, f) != (size_t)n) {
    free(data);
    fclose(f);
    return NULL;
  }
  data[n] = '\0';
  fclose(f);
  if (size) *size = (size_t)n;
  return data;
}

void WriteAll(const char* path, const void* data, size_t size) {
  FILE* f = fopen(path, "wb");
  CHECK(f != NULL, "cannot create %s", path);
  if (f == NULL) return;
  CHECK(fwrite(data, 1, size, f) == size, "cannot write %s", path);
  fclose(f);
}

unsigned char* ReadFixture(const char* name, size_t* size) {
  char path[MAX_PATH];
  unsigned char* data;
  snprintf(path, sizeof path, "%s\\%s", dataFolder, name);
  data = (unsigned char*)ReadAll(path, size);
  CHECK(data != NULL, "cannot read the test data file %s", path);
  return data;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

unsigned char* ReadHexFixture(const char* name, size_t* size) {
  size_t textSize = 0, n = 0, i;
  unsigned char* text = ReadFixture(name, &textSize);
  unsigned char* bytes;
  int high = -1, inComment = 0;
  *size = 0;
  if (text == NULL) return NULL;
  bytes = (unsigned char*)malloc(textSize / 2 + 1);
  for (i = 0; i < textSize; ++i) {
    const char c = (char)text[i];
    int digit;
    if (c == '\n') inComment = 0;
    if (c == '#') inComment = 1;
    digit = inComment ? -1 : HexDigit(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes[n++] = (unsigned char)(high * 16 + digit);
      high = -1;
    }
  }
  CHECK(high < 0, "%s has an odd number of hexadecimal digits", name);
  free(text);
  *size = n;
  return bytes;
}

void CopyFixture(const char* name, const char* as, char* path, size_t pathSize) {
  size_t size = 0;
  unsigned char* data = ReadFixture(name, &size);
  FolderPath(path, pathSize, as);
  if (data != NULL) WriteAll(path, data, size);
  free(data);
}

/* Deletes every file of the received folder, so the next one is 0001. */
static void ClearReceived(void) {
  char pattern[MAX_PATH], path[MAX_PATH];
  WIN32_FIND_DATAA found;
  HANDLE search;
  FolderPath(pattern, sizeof pattern, "received\\*");
  search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    snprintf(path, sizeof path, "%s\\received\\%s", folder, found.cFileName);
    CHECK(DeleteFileA(path), "cannot delete %s", path);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

void ResetDeviceFolder(void) {
  static const char* const settings[] = {"attached", "open-status", "input-length", "input"};
  char path[MAX_PATH];
  size_t i;
  for (i = 0; i < sizeof settings / sizeof *settings; ++i) {
    FolderPath(path, sizeof path, settings[i]);
    DeleteFileA(path);
  }
  ClearReceived();
  ClearTrace();
}

int ReceivedCount(void) {
  char pattern[MAX_PATH];
  WIN32_FIND_DATAA found;
  HANDLE search;
  int n = 0;
  FolderPath(pattern, sizeof pattern, "received\\*.bin");
  search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do ++n;
  while (FindNextFileA(search, &found));
  FindClose(search);
  return n;
}

void ExpectBytes(int line, const char* what, const void* got, size_t gotSize,
                 const void* expected, size_t expectedSize) {
  const unsigned char* g = (const unsigned char*)got;
  const unsigned char* e = (const unsigned char*)expected;
  size_t i, n = gotSize < expectedSize ? gotSize : expectedSize;
  if (got == NULL) {
    Check(0, line, "%s: nothing to compare", what);
    return;
  }
  for (i = 0; i < n && g[i] == e[i]; ++i) {
  }
  if (i < n) {
    Check(0, line, "%s: byte %u is %02x, not %02x", what, (unsigned)i, g[i], e[i]);
  } else {
    Check(gotSize == expectedSize, line, "%s: %u bytes, not %u", what, (unsigned)gotSize,
          (unsigned)expectedSize);
  }
}

void ExpectFile(int line, const char* path, const void* expected, size_t size) {
  size_t got = 0;
  char* data = ReadAll(path, &got);
  Check(data != NULL, line, "cannot read %s", path);
  if (data != NULL) ExpectBytes(line, path, data, got, expected, size);
  free(data);
}

void ExpectReceived(int line, const char* name, const void* expected, size_t size) {
  char path[MAX_PATH];
  snprintf(path, sizeof path, "%s\\received\\%s", folder, name);
  ExpectFile(line, path, expected, size);
}

int AnsiName(const WCHAR* format, char* narrow, size_t narrowSize, WCHAR* wide, size_t wideSize) {
  /* Tried in turn: Western European, German, Chinese, Cyrillic. */
  static const WCHAR* const letters[] = {L"\x00E9", L"\x00FC", L"\x4E2D", L"\x0416"};
  size_t i;
  for (i = 0; i < sizeof letters / sizeof *letters; ++i) {
    BOOL lossy = FALSE;
    swprintf(wide, wideSize, format, letters[i]);
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, narrow, (int)narrowSize,
                            NULL, &lossy) != 0 &&
        !lossy) {
      return 1;
    }
  }
  narrow[0] = '\0';
  return 0;
}

int UseDecimalCommaLocale(void) {
  static const char* const names[] = {"German_Germany.1252", "German", "de-DE", "de_DE"};
  size_t i;
  for (i = 0; i < sizeof names / sizeof *names; ++i) {
    if (setlocale(LC_ALL, names[i]) != NULL && localeconv()->decimal_point[0] == ',') return 1;
  }
  UseCLocale();
  return 0;
}

void UseCLocale(void) { setlocale(LC_ALL, "C"); }

/* ---- The trace ----------------------------------------------------------- */

char tracePath[MAX_PATH];

void ClearTrace(void) { WriteAll(tracePath, "", 0); }

void ExpectTrace(int line, const char* const* expected, int count) {
  size_t size = 0;
  char* text = ReadAll(tracePath, &size);
  char* cursor = text;
  int i;
  Check(text != NULL, line, "no trace at %s", tracePath);
  if (text == NULL) return;
  for (i = 0; i < count; ++i) {
    char* end = strchr(cursor, '\n');
    if (end == NULL) {
      Check(0, line, "the trace ends after %d lines; line %d should be \"%.60s\"", i, i + 1,
            expected[i]);
      break;
    }
    *end = '\0';
    Check(strcmp(cursor, expected[i]) == 0, line, "trace line %d is \"%.70s\", not \"%.70s\"",
          i + 1, cursor, expected[i]);
    cursor = end + 1;
  }
  if (i == count) {
    Check(*cursor == '\0', line, "the trace goes on after %d lines: \"%.70s\"", count, cursor);
  }
  free(text);
  ClearTrace();
}

void ExpectEmptyTrace(int line) { ExpectTrace(line, NULL, 0); }

const char* Out(const char* head) {
  static char ring[8][4 + 122 + 1];
  static int next;
  char* s = ring[next++ % 8];
  size_t n = strlen(head);
  memcpy(s, "out ", 4);
  memcpy(s + 4, head, n);
  memset(s + 4 + n, '0', 122 - n);
  s[4 + 122] = '\0';
  return s;
}

void Hex(char* out, const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  size_t i;
  for (i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[2 * n] = '\0';
}

void DataLine(char* out, const unsigned char* payload, size_t n) {
  unsigned char report[61] = {0};
  report[0] = 2;
  report[1] = (unsigned char)n;
  memcpy(report + 2, payload, n);
  memcpy(out, "out ", 4);
  Hex(out + 4, report, 61);
}

static void Append(Lines* lines, char* line) {
  if (lines->count == lines->capacity) {
    lines->capacity = lines->capacity ? 2 * lines->capacity : 64;
    lines->items = (char**)realloc(lines->items, (size_t)lines->capacity * sizeof *lines->items);
  }
  lines->items[lines->count++] = line;
}

void AddLine(Lines* lines, const char* format, ...) {
  char text[512];
  char* line;
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  line = (char*)malloc(strlen(text) + 1);
  strcpy(line, text);
  Append(lines, line);
}

void AddReport(Lines* lines, const char* prefix, const unsigned char* bytes, size_t n,
               size_t width) {
  const size_t p = strlen(prefix);
  char* line = (char*)malloc(p + 2 * width + 1);
  memcpy(line, prefix, p);
  Hex(line + p, bytes, n);
  memset(line + p + 2 * n, '0', 2 * (width - n));
  line[p + 2 * width] = '\0';
  Append(lines, line);
}

void AddFileDownload(Lines* lines, unsigned code, const unsigned char* file, size_t size,
                     unsigned pause, unsigned further) {
  const unsigned char announce[6] = {4,
                                     (unsigned char)code,
                                     (unsigned char)(size >> 24),
                                     (unsigned char)(size >> 16),
                                     (unsigned char)(size >> 8),
                                     (unsigned char)size};
  size_t chunk;
  int i;
  AddLine(lines, "pump");
  AddLine(lines, "sleep %u", pause);
  if (further > 0) AddLine(lines, "sleep %u", further);
  if (size == 0) return;
  for (i = 0; i < 3; ++i) {
    AddReport(lines, "out ", announce, 6, 61);
    AddLine(lines, "sleep 200");
  }
  AddLine(lines, "sleep 500");
  for (chunk = 0; chunk < size; chunk += 4096) {
    const size_t end = chunk + 4096 < size ? chunk + 4096 : size;
    size_t at;
    for (at = chunk; at < end; at += 59) {
      unsigned char head[61];
      const size_t c = end - at < 59 ? end - at : 59;
      head[0] = 2;
      head[1] = (unsigned char)c;
      memcpy(head + 2, file + at, c);
      AddReport(lines, "out ", head, 2 + c, 61);
    }
    AddLine(lines, "sleep 100");
  }
}

void FreeLines(Lines* lines) {
  int i;
  for (i = 0; i < lines->count; ++i) free(lines->items[i]);
  free(lines->items);
  lines->items = NULL;
  lines->count = lines->capacity = 0;
}

void WriteLines(const char* path, const Lines* lines) {
  FILE* f = fopen(path, "wb");
  int i;
  CHECK(f != NULL, "cannot create %s", path);
  if (f == NULL) return;
  for (i = 0; i < lines->count; ++i) fprintf(f, "%s\n", lines->items[i]);
  fclose(f);
}
