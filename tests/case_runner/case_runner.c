/* The case runner (case_runner.h); the case file format is in
 * tests/cases/README.md. */
#include "case_runner/case_runner.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "case_runner/export_list.h"

/* Reads test case files line by line and plays them against a library's exports, counting checks
   as it goes. RunCaseFile cuts a file into lines, opens and ends cases at the "case" lines and
   hands the others to Directive, which splits a line into tokens and acts on them. Bytes written
   as tokens are evaluated into a Buf, and from there go into named blocks, into files of the case
   folder or into a comparison. Call turns tokens into arguments, runs the export and checks its
   result, while trace blocks are compared with the trace file. The running case, its blocks and
   the counters are static state, so one file runs at a time, and CaseSetUp has to set the folders
   before the first. */
enum { kUntouched = 0xEE, kMaxTokens = 64, kMaxBlocks = 64, kPathSize = 1024 };

/* ---- Checks -------------------------------------------------------------- */

int casePassed;
int caseFailed;
/* The two counters above count checks; this one counts cases, and EndCase raises it once for a
   case however many of its checks failed. */
int casesFailed;

/* The case being run: its file, title and the line of the directive. */
static const char* caseFile;
/* NULL between cases, which is how CaseCheck, EndCase and RunCaseFile tell whether a case is
   running. It points into the text of the case file, so it must be NULL again before that text is
   freed. */
static const char* caseTitle;
static int caseLine;
/* Failed checks of the running case. RunCaseFile sets it to zero at each "case" line, and EndCase
   takes the verdict from it. */
static int caseFailures;
/* Why the rest of the case is not run, when it is not. */
static const char* caseSkipped;

/* Both separators are looked for, whatever the platform: "a/b\c.txt" gives "c.txt". A path without
   any is returned whole, and the result points into path. */
static const char* BaseName(const char* path) {
  const char* name = path;
  const char* p;
  for (p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

/* A check that holds is counted and prints nothing; the format is used when it fails. A failure
   outside a case raises caseFailed but no case's own count, so it shows in the total and not in a
   verdict. */
void CaseCheck(int ok, const char* file, int line, const char* format, ...) {
  va_list args;
  if (ok) {
    ++casePassed;
    return;
  }
  ++caseFailed;
  /* caseFile is NULL while no case file runs, and BaseName could not walk a null path. */
  if (file == NULL) file = "host";
  if (caseTitle != NULL) {
    ++caseFailures;
    printf("FAILED %s:%d (%s): ", BaseName(file), line, caseTitle);
  } else {
    printf("FAILED %s:%d: ", BaseName(file), line);
  }
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  /* Flushed at once, so that the message is not lost if a later call brings the process down. */
  fflush(stdout);
}

/* A check of the directive being run, and one that failed. */
#define Expect(ok, ...) CaseCheck((ok) != 0, caseFile, caseLine, __VA_ARGS__)
/* Counts and prints but does not leave the function: whoever uses it has to return, or go on with
   a value that does no harm. */
#define Fail(...) CaseCheck(0, caseFile, caseLine, __VA_ARGS__)

static void* Allocate(size_t size) {
  /* malloc(0) may return NULL, so at least one byte is asked for; NULL then means that memory ran
     out. Callers need no check, because the process ends here with exit code 2. */
  void* p = malloc(size > 0 ? size : 1);
  if (p == NULL) {
    printf("out of memory for %lu bytes\n", (unsigned long)size);
    exit(2);
  }
  return p;
}

/* ---- Growing byte strings ------------------------------------------------ */

typedef struct {
  /* NULL until the first append, even one of no bytes. Code that needs a pointer for an empty
     string therefore appends zero bytes first. */
  unsigned char* data;
  size_t size;
  size_t capacity;
} Buf;

/* The capacity starts at 256 and doubles until the bytes and one closing zero fit: with 250 bytes
   held, 10 more need 261 and get 512. The old memory is freed before the new bytes are copied, so
   bytes must not point into b itself. */
static void BufAppend(Buf* b, const void* bytes, size_t n) {
  if (b->size + n + 1 > b->capacity) {
    size_t capacity = b->capacity ? b->capacity : 256;
    unsigned char* grown;
    while (capacity < b->size + n + 1) capacity *= 2;
    grown = (unsigned char*)Allocate(capacity);
    if (b->size > 0) memcpy(grown, b->data, b->size);
    free(b->data);
    b->data = grown;
    b->capacity = capacity;
  }
  if (n > 0) memcpy(b->data + b->size, bytes, n);
  b->size += n;
  b->data[b->size] = 0; /* a zero after the bytes, so text can be read as text */
}

static void BufByte(Buf* b, unsigned value) {
  const unsigned char byte = (unsigned char)value;
  BufAppend(b, &byte, 1);
}

static void BufText(Buf* b, const char* text) { BufAppend(b, text, strlen(text)); }

/* Leaves the Buf as a fresh one, so it can be filled again and a second call does nothing. */
static void BufFree(Buf* b) {
  free(b->data);
  b->data = NULL;
  b->size = b->capacity = 0;
}

/* ---- The exports ---------------------------------------------------------- */

/* 32-bit Windows keeps three stdcall functions under their decorated
 * names; ELF and x64 have no decoration. The cases call them by their plain
 * names. */
static const char* Symbol(const char* name) {
#if defined(_WIN32) && !defined(_WIN64)
#define DECORATED_SYMBOL(plain, decorated) \
  if (strcmp(#plain, name) == 0) return decorated;
  /* Each pair of the list becomes one "if" that returns the decorated name. A name that matches
     none of them falls through and is returned unchanged. */
  RETAILLINK_EACH_DECORATED_EXPORT(DECORATED_SYMBOL)
#undef DECORATED_SYMBOL
#endif
  return name;
}

/* The symbols resolved so far. */
enum { kMostExports = 128 };
/* Holds 128 names of at most 63 characters. A name beyond either limit is not recorded, and
   CheckEveryExportWasCalled would then report it as not called, so the limits have to grow with
   the exports. */
static char resolved[kMostExports][64];
static int resolvedCount;

static int WasResolved(const char* symbol) {
  int i;
  for (i = 0; i < resolvedCount; ++i) {
    if (strcmp(resolved[i], symbol) == 0) return 1;
  }
  return 0;
}

/* Looks the export up under its platform name and remembers it once. The lookup alone is what
   counts as a call for CheckEveryExportWasCalled. A missing export is a failed check and gives
   NULL, which callers have to test for. */
AnyFn CaseResolve(const char* name) {
  const char* symbol = Symbol(name);
  AnyFn fn = HostFindExport(symbol);
  if (fn == NULL) {
    Fail("%s is not exported", symbol);
  } else if (!WasResolved(symbol) && resolvedCount < kMostExports &&
             strlen(symbol) < sizeof resolved[0]) {
    strcpy(resolved[resolvedCount++], symbol);
  }
  return fn;
}

/* Goes through a file of one name a line and wants each among the resolved symbols. To be complete
   it has to run after the case files. The names are compared as recorded, which is after Symbol,
   so on 32-bit Windows the list must hold the decorated forms. */
void CheckEveryExportWasCalled(const char* namesFile) {
  char line[256];
  FILE* f = fopen(namesFile, "r");
  int listed = 0;
  CHECK(f != NULL, "cannot read the list of exports %s", namesFile);
  if (f == NULL) return;
  while (fgets(line, sizeof line, f)) {
    /* Cuts the line at either line-end character, so lists with Windows line ends compare the
       same. */
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '\0') continue;
    ++listed;
    CHECK(WasResolved(line), "no case calls %s", line);
  }
  fclose(f);
  /* Without this an empty list would pass, as no name in it could be missing. */
  CHECK(listed > 0, "%s lists no export", namesFile);
}

/* ---- Files ---------------------------------------------------------------- */

char caseFolder[kPathSize];
char caseDataFolder[kPathSize];
static char separator = '/';
static char tracePath[kPathSize];

void CaseSetUp(const char* folder, const char* dataFolder, char pathSeparator) {
  snprintf(caseFolder, sizeof caseFolder, "%s", folder);
  snprintf(caseDataFolder, sizeof caseDataFolder, "%s", dataFolder);
  /* Has to be set before the next line, because CaseFolderPath joins the trace path with it. */
  separator = pathSeparator;
  CaseFolderPath(tracePath, sizeof tracePath, "trace");
}

/* folder, the separator and name; an empty name is the folder itself. A
 * path too long for out is cut, which no file name of the cases comes
 * near. */
static void JoinPath(char* out, size_t size, const char* folder, const char* name) {
  const size_t a = strlen(folder), b = strlen(name);
  if (size == 0) return;
  /* The length needed is a + 1 + b and a closing zero: a folder of 3 and a name of 3 characters
     take 8 bytes, so size 7 is refused. What does not fit is a failed check and leaves out as an
     empty string. */
  if (a + 1 + b >= size) {
    CHECK(0, "the path %s%c%s is too long", folder, separator, name);
    out[0] = '\0';
    return;
  }
  memcpy(out, folder, a);
  if (b == 0) {
    out[a] = '\0';
    return;
  }
  out[a] = separator;
  /* The one byte more is the closing zero of name. */
  memcpy(out + a + 1, name, b + 1);
}

void CaseFolderPath(char* out, size_t size, const char* name) {
  JoinPath(out, size, caseFolder, name);
}

/* Gives the whole file with a zero after it that size does not count, so callers may read it as
   text. The caller frees it. NULL means that the file could not be opened, and size is then left
   as it was. */
unsigned char* CaseReadFile(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  Buf b = {NULL, 0, 0};
  unsigned char chunk[65536];
  size_t n;
  if (f == NULL) return NULL;
  /* Makes the Buf allocate even if nothing is read, so that an empty file gives a pointer and not
     the NULL of an unreadable one. */
  BufAppend(&b, "", 0);
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) BufAppend(&b, chunk, n);
  fclose(f);
  if (size) *size = b.size;
  return b.data;
}

/* Opening with "wb" empties an existing file, so a size of 0 leaves it empty, which CaseClearTrace
   relies on. */
void CaseWriteFile(const char* path, const void* data, size_t size) {
  FILE* f = fopen(path, "wb");
  CHECK(f != NULL, "cannot create %s", path);
  if (f == NULL) return;
  /* A size of 0 skips fwrite, so data may be NULL for an empty byte string. */
  CHECK(size == 0 || fwrite(data, 1, size, f) == size, "cannot write %s", path);
  fclose(f);
}

static int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* A name that ends in ".hex" is decoded from text to bytes; other files come back as they are. The
   caller frees the result. A file that cannot be read has already been counted as a failed check
   when NULL is returned, with size 0. */
unsigned char* CaseReadData(const char* name, size_t* size) {
  char path[kPathSize];
  size_t textSize = 0, i, n = 0, length = strlen(name);
  unsigned char* text;
  int high = -1, inComment = 0;
  JoinPath(path, sizeof path, caseDataFolder, name);
  text = CaseReadFile(path, &textSize);
  CHECK(text != NULL, "cannot read the test data file %s", path);
  *size = 0;
  if (text == NULL) return NULL;
  if (length < 4 || strcmp(name + length - 4, ".hex") != 0) {
    *size = textSize;
    return text;
  }
  /* Hexadecimal digits, blanks anywhere, comments from '#' to the line's
   * end. */
  for (i = 0; i < textSize; ++i) {
    int digit;
    if (text[i] == '\n') inComment = 0;
    /* Set before the digit is looked at, so that what follows '#' on the line, letters such as 'a'
       to 'f' included, is not taken for digits. */
    if (text[i] == '#') inComment = 1;
    digit = inComment ? -1 : HexDigit(text[i]);
    if (digit < 0) continue;
    /* The first digit of a pair waits in high, and characters that are no digit do not disturb it,
       so "4 1" is one byte, 0x41. */
    if (high < 0) {
      high = digit;
    } else {
      /* Decodes into the buffer being read. That works because a byte takes two digits, so n stays
         behind i. */
      text[n++] = (unsigned char)(high * 16 + digit);
      high = -1;
    }
  }
  CHECK(high < 0, "%s has an odd number of hexadecimal digits", name);
  *size = n;
  return text;
}

void CaseCopyData(const char* name, const char* as, char* path, size_t pathSize) {
  size_t size = 0;
  unsigned char* data = CaseReadData(name, &size);
  CaseFolderPath(path, pathSize, as);
  if (data != NULL) CaseWriteFile(path, data, size);
  free(data);
}

void CaseSetTracePath(const char* path) { snprintf(tracePath, sizeof tracePath, "%s", path); }

void CaseClearTrace(void) { CaseWriteFile(tracePath, "", 0); }

void CaseResetDevice(void) {
  /* The device is closed before its folder is emptied, and the trace is cleared last, so that
     nothing the close leaves in it counts against the next case. */
  USB_CloseFn close = RESOLVE(USB_CloseFn, "USB_Close");
  if (close != NULL) BALANCED(close());
  /* The trace stays: the library holds it open. */
  HostEmptyFolder(caseFolder, "trace");
  CaseClearTrace();
}

int CaseReceivedCount(void) {
  char path[kPathSize];
  int n;
  CaseFolderPath(path, sizeof path, "received");
  n = HostCountFiles(path);
  /* A negative count is taken as no files received. */
  return n < 0 ? 0 : n;
}

/* Counts exactly one check, passed or failed. The first differing byte is reported before any
   difference in length: 01 02 03 against 01 05 fails at byte 1, against 01 02 with "3 bytes, not
   2". */
static void ExpectBytesAt(const char* file, int line, const char* what, const unsigned char* got,
                          size_t gotSize, const unsigned char* expected, size_t expectedSize) {
  size_t i;
  const size_t n = gotSize < expectedSize ? gotSize : expectedSize;
  for (i = 0; i < n && got[i] == expected[i]; ++i) {
  }
  if (i < n) {
    CaseCheck(0, file, line, "%s: byte %lu is %02x, not %02x", what, (unsigned long)i, got[i],
              expected[i]);
  } else {
    CaseCheck(gotSize == expectedSize, file, line, "%s: %lu bytes, not %lu", what,
              (unsigned long)gotSize, (unsigned long)expectedSize);
  }
}

/* A readable file counts two checks, one for reading it and one for its bytes; an unreadable one
   counts a single failure. */
void CaseExpectFile(const char* file, int line, const char* path, const void* expected,
                    size_t size) {
  size_t got = 0;
  unsigned char* data = CaseReadFile(path, &got);
  CaseCheck(data != NULL, file, line, "cannot read %s", path);
  if (data != NULL) {
    ExpectBytesAt(file, line, BaseName(path), data, got, (const unsigned char*)expected, size);
  }
  free(data);
}

/* Turns each expected event into its trace line and compares it with the next line of the file.
   The trace is cleared at the end, so the next comparison sees just what happens after this one. */
void CaseExpectTrace(const char* file, int line, const ExpectedLink* expected) {
  size_t size = 0, i;
  unsigned char* text = CaseReadFile(tracePath, &size);
  char* cursor = (char*)text;
  char want[kLinkTraceLineSize];
  int wrong = 0;
  CaseCheck(text != NULL, file, line, "no trace at %s", tracePath);
  if (text == NULL) return;
  for (i = 0; i < expected->count; ++i) {
    /* A line counts when its newline is there. The newline is then overwritten with a zero, so
       that cursor is one line for strcmp and for the message. */
    char* end = strchr(cursor, '\n');
    LinkEventTraceLine(&expected->events[i], want);
    if (end == NULL) {
      CaseCheck(0, file, line, "the trace ends after %lu lines; line %lu should be \"%.70s\"",
                (unsigned long)i, (unsigned long)i + 1, want);
      break;
    }
    *end = '\0';
    /* The first few differences are told; the rest only counted. */
    if (strcmp(cursor, want) != 0 && ++wrong <= 3) {
      CaseCheck(0, file, line, "trace line %lu is \"%.70s\", not \"%.70s\"", (unsigned long)i + 1,
                cursor, want);
    }
    cursor = end + 1;
  }
  if (wrong > 3) CaseCheck(0, file, line, "%d trace lines differ in all", wrong);
  /* Reached when each expected line had a counterpart; what is left in the file is then more than
     was expected. After a trace that ended too early this would add nothing. */
  if (i == expected->count) {
    CaseCheck(*cursor == '\0', file, line, "the trace goes on after %lu lines: \"%.70s\"",
              (unsigned long)expected->count, cursor);
  }
  if (wrong == 0) ++casePassed;
  free(text);
  CaseClearTrace();
}

/* ---- Tokens --------------------------------------------------------------- */

/* The end of the word that starts at p: the first byte outside a quoted
 * text and outside parentheses for which isEnd holds, or the text's end. */
static char* WordEnd(char* p, int (*isEnd)(char)) {
  int depth = 0, quoted = 0;
  for (; *p; ++p) {
    if (quoted) {
      /* Steps over the character after a backslash, so an escaped quote does not end the quoted
         text. */
      if (*p == '\\' && p[1] != '\0') {
        ++p;
      } else if (*p == '"') {
        quoted = 0;
      }
    } else if (*p == '"') {
      quoted = 1;
    } else if (*p == '(') {
      ++depth;
    } else if (*p == ')') {
      /* May fall below zero at a stray closing parenthesis; the test for depth <= 0 then still
         treats what follows as outside. */
      --depth;
    } else if (depth <= 0 && isEnd(*p)) {
      break;
    }
  }
  return p;
}

static int IsBlankByte(char c) { return c == ' ' || c == '\t'; }
static int IsComma(char c) { return c == ','; }

/* Splits text in place at blanks, keeping a quoted text ("a b") and what
 * stands in parentheses (lines(3, "x y")) in one token. */
static int Tokenize(char* text, char** tokens) {
  int n = 0;
  char* p = text;
  while (*p) {
    while (IsBlankByte(*p)) ++p;
    if (*p == '\0') break;
    if (n == kMaxTokens) {
      Fail("more than %d words on a line", kMaxTokens);
      break;
    }
    /* The tokens point into text, which has to live as long as they are used. */
    tokens[n++] = p;
    p = WordEnd(p, IsBlankByte);
    /* Ends the token and steps past the zero. At the end of the text p must stay where it is, or
       the loop would run on behind it. */
    if (*p) *p++ = '\0';
  }
  return n;
}

/* A number in C's forms: decimal, 0x hexadecimal, a sign. */
static int Number(const char* text, long long* value) {
  /* Base 0 lets the prefix choose the base, so a leading zero means octal: "010" is 8. The value
     is stored even when the text is refused, so "12ab" gives 0 but leaves 12 behind, and callers
     must go by the return value. */
  char* end = NULL;
  if (text == NULL || text[0] == '\0') return 0;
  *value = strtoll(text, &end, 0);
  return *end == '\0';
}

/* A text that is no number is a failed check, yet a value still comes back and the caller goes on
   with it. */
static long long NumberOr(const char* text, const char* what) {
  long long value = 0;
  if (!Number(text, &value)) Fail("%s: \"%s\" is no number", what, text ? text : "");
  return value;
}

/* A quoted text without its quotes, its escapes resolved: \xHH (exactly
 * two digits), \t, \r, \n, \0, \\, \". */
static int Unquote(const char* token, Buf* out) {
  const char* p = token + 1;
  while (*p && *p != '"') {
    if (*p != '\\') {
      BufByte(out, (unsigned char)*p++);
      continue;
    }
    ++p;
    switch (*p) {
      case 'x': {
        /* The second digit is read when the first is valid, so a text that ends after \x is not
           read past its zero. \x41 gives 4 * 16 + 1 = 65. */
        const int high = HexDigit(p[1]), low = high < 0 ? -1 : HexDigit(p[2]);
        if (low < 0) {
          Fail("\\x needs two hexadecimal digits in %s", token);
          return 0;
        }
        BufByte(out, (unsigned)(high * 16 + low));
        /* p stands on the 'x'; three steps lead past it and both digits. The continue goes to the
           outer loop and skips the single step that the other escapes share. */
        p += 3;
        continue;
      }
      case 't': BufByte(out, '\t'); break;
      case 'r': BufByte(out, '\r'); break;
      case 'n': BufByte(out, '\n'); break;
      case '0': BufByte(out, 0); break;
      case '\\': BufByte(out, '\\'); break;
      case '"': BufByte(out, '"'); break;
      default: Fail("unknown escape \\%c in %s", *p, token); return 0;
    }
    ++p;
  }
  if (*p != '"') {
    Fail("the text %s has no closing quote", token);
    return 0;
  }
  return 1;
}

/* ---- Names in the device folder ------------------------------------------- */

/* A file name in the device folder: as written, or long(N,c) followed by
 * the rest of the name: c repeated so that the path up to there has N
 * characters, then the rest. */
static void FolderName(const char* name, char* path, size_t size) {
  long long total = 0;
  if (strncmp(name, "long(", 5) == 0) {
    const char* comma = strchr(name, ',');
    const char* close = comma ? strchr(comma, ')') : NULL;
    char number[32];
    size_t fill, rest, i, at;
    /* A distance of 2 between the comma and the parenthesis means exactly one character between
       them. The number must leave room for its closing zero in the 32 bytes. */
    if (close == NULL || close - comma != 2 || (size_t)(comma - name - 5) >= sizeof number) {
      Fail("long(N,c) wants a length and one character: %s", name);
      path[0] = '\0';
      return;
    }
    memcpy(number, name + 5, (size_t)(comma - name - 5));
    number[comma - name - 5] = '\0';
    total = NumberOr(number, "long(N,c)");
    rest = strlen(close + 1);
    at = strlen(caseFolder) + 1;
    /* N must at least cover the folder and its separator, and N with the rest of the name must
       leave a byte for the closing zero. */
    if (total < (long long)at || (size_t)total + rest >= size) {
      Fail("no path of %ld characters fits %s", (long)total, name);
      path[0] = '\0';
      return;
    }
    /* For a folder of 6 characters at is 7, so long(10,x).txt takes 3 fill characters: the path is
       10 long after them and 14 with ".txt". */
    fill = (size_t)total - at;
    memcpy(path, caseFolder, at - 1);
    path[at - 1] = separator;
    for (i = 0; i < fill; ++i) path[at + i] = comma[1];
    strcpy(path + at + fill, close + 1);
    return;
  }
  CaseFolderPath(path, size, name);
}

/* ---- Blocks --------------------------------------------------------------- */

/* A named block of bytes on the heap, exactly its size, so that a call
 * that reads or writes past it is caught by the address sanitizer. */
typedef struct {
  char name[32];
  unsigned char* data;
  size_t size;
} Block;

/* The blocks of the running case. They keep their place in the array until EndCase, so a Block
   pointer stays good when other blocks are made. */
static Block blocks[kMaxBlocks];
static int blockCount;

static Block* FindBlock(const char* name) {
  int i;
  for (i = 0; i < blockCount; ++i) {
    if (strcmp(blocks[i].name, name) == 0) return &blocks[i];
  }
  return NULL;
}

/* For directives that use a block made earlier: an unknown name is a failed check, and the caller
   has to stop at NULL. */
static Block* NeedBlock(const char* name) {
  Block* b = FindBlock(name);
  if (b == NULL) Fail("no block %s", name);
  return b;
}

/* The block of that name, made anew with size bytes. */
static Block* NewBlock(const char* name, size_t size) {
  Block* b = FindBlock(name);
  if (b == NULL) {
    if (blockCount == kMaxBlocks || strlen(name) >= sizeof b->name) {
      Fail("no room for the block %s", name);
      return NULL;
    }
    b = &blocks[blockCount++];
    strcpy(b->name, name);
  } else {
    /* Making a block again replaces its memory, so its old bytes and address are gone. Its name
       and slot stay. */
    free(b->data);
  }
  b->data = (unsigned char*)Allocate(size);
  /* The new bytes are not set; "let" and "buffer" fill them right after. */
  b->size = size;
  return b;
}

static void FreeBlocks(void) {
  int i;
  for (i = 0; i < blockCount; ++i) free(blocks[i].data);
  blockCount = 0;
}

/* ---- Byte expressions ----------------------------------------------------- */

/* Splits the arguments of a generator, what stands between its
 * parentheses, in place. */
static int Arguments(char* inside, char** args, int most) {
  int n = 0;
  char* p = inside;
  char* close = inside + strlen(inside) - 1;
  if (close < inside || *close != ')') {
    Fail("a generator has no closing parenthesis");
    return -1;
  }
  *close = '\0';
  if (*p == '\0') return 0;
  for (;;) {
    char* end;
    if (n == most) {
      Fail("too many arguments");
      return -1;
    }
    args[n++] = p;
    end = WordEnd(p, IsComma);
    if (*end == '\0') return n;
    *end = '\0';
    p = end + 1;
  }
}

static size_t Count(const char* text, const char* what) {
  const long long n = NumberOr(text, what);
  /* The upper limit keeps a slip in a case file from asking for huge amounts of memory. A refused
     count is a failed check and becomes 0, so the directive goes on with nothing. */
  if (n < 0 || n > 100000000) {
    Fail("%s: %ld is no count", what, (long)n);
    return 0;
  }
  return (size_t)n;
}

/* lines(N, "template"): N lines from the template, where {} stands for
 * the line's number counted from 0, {/k} for that number divided by k and
 * {%k} for its remainder. */
static void TemplateLines(size_t n, const Buf* form, Buf* out) {
  size_t i, at;
  for (i = 0; i < n; ++i) {
    for (at = 0; at < form->size; ++at) {
      const char c = (char)form->data[at];
      const char* close;
      char number[32];
      unsigned long value = (unsigned long)i;
      /* A brace with no closing one after it is plain text. strchr may search here because a Buf
         keeps a zero behind its bytes. */
      if (c != '{' || (close = strchr((const char*)form->data + at, '}')) == NULL) {
        BufByte(out, (unsigned char)c);
        continue;
      }
      if (form->data[at + 1] == '/' || form->data[at + 1] == '%') {
        char digits[16];
        /* The digits lie between the sign and the closing brace: for "{/16}" at position 0 the
           brace is at 4, which gives 4 - 0 - 2 = 2 characters. */
        const size_t length = (size_t)(close - (const char*)form->data) - at - 2;
        long long k;
        memcpy(digits, form->data + at + 2, length < 15 ? length : 15);
        digits[length < 15 ? length : 15] = '\0';
        k = NumberOr(digits, "lines()");
        /* A divisor of zero or less ends the lines here, ahead of the division. */
        if (k <= 0) return;
        value = (unsigned long)(form->data[at + 1] == '/' ? i / (size_t)k : i % (size_t)k);
      }
      snprintf(number, sizeof number, "%lu", value);
      BufText(out, number);
      /* Left on the closing brace; the loop's own step moves past it. */
      at = (size_t)(close - (const char*)form->data);
    }
  }
}

/* Declared ahead because EvalBytes calls it, and it sits after the generators it hands tokens to. */
static int EvalItem(char* token, Buf* out);

/* The bytes of the tokens, one after the other. */
static int EvalBytes(char** tokens, int n, Buf* out) {
  int i;
  for (i = 0; i < n; ++i) {
    if (!EvalItem(tokens[i], out)) return 0;
  }
  return 1;
}

static int EvalFile(const char* path, Buf* out, const char* what) {
  size_t size = 0;
  unsigned char* data = CaseReadFile(path, &size);
  if (data == NULL) {
    Fail("%s: cannot read %s", what, path);
    return 0;
  }
  BufAppend(out, data, size);
  free(data);
  return 1;
}

/* Cuts the token at its parenthesis, so the token can be evaluated once. The number of arguments
   is part of the match: a known name with a wrong number of them ends as an unknown generator. */
static int EvalGenerator(char* token, Buf* out) {
  char* open = strchr(token, '(');
  char* args[4];
  int n;
  size_t i;
  *open = '\0';
  n = Arguments(open + 1, args, 4);
  if (n < 0) return 0;
  if (strcmp(token, "ramp") == 0 && (n == 2 || n == 3)) {
    /* ramp(start, n, step): start, start + step, ... each taken mod 256 */
    const long long start = NumberOr(args[0], "ramp");
    const long long step = n == 3 ? NumberOr(args[2], "ramp") : 1;
    const size_t count = Count(args[1], "ramp");
    /* The mask also wraps values below zero: ramp(0, 3, -1) gives 00 ff fe. */
    for (i = 0; i < count; ++i) BufByte(out, (unsigned)((start + step * (long long)i) & 0xFF));
  } else if (strcmp(token, "fill") == 0 && n == 2) {
    const long long value = NumberOr(args[0], "fill");
    const size_t count = Count(args[1], "fill");
    for (i = 0; i < count; ++i) BufByte(out, (unsigned)(value & 0xFF));
  } else if (strcmp(token, "zeros") == 0 && n == 1) {
    const size_t count = Count(args[0], "zeros");
    for (i = 0; i < count; ++i) BufByte(out, 0);
  } else if (strcmp(token, "cycle") == 0 && (n == 2 || n == 3) && strlen(args[0]) == 1) {
    /* cycle(c, n, phase): the 26 letters from c's case, from the letter
     * phase places after c, again and again */
    const int base = isupper((unsigned char)args[0][0]) ? 'A' : 'a';
    const size_t count = Count(args[1], "cycle");
    const size_t phase = (size_t)(args[0][0] - base) + (n == 3 ? Count(args[2], "cycle") : 0);
    /* cycle(c, 4, 1) starts at 2 + 1 = 3 and gives "defg"; after 'z' the remainder leads back to
       'a'. */
    for (i = 0; i < count; ++i) BufByte(out, (unsigned)base + (unsigned)((phase + i) % 26u));
  } else if (strcmp(token, "mix") == 0 && n == 1) {
    /* Bytes that do not repeat with a period of 256 or 4096. */
    const size_t count = Count(args[0], "mix");
    /* The term i / 256 moves each run of 256 on by one: byte 0 is 0, byte 256 is 1792 + 1, which
       is 01 after the mask, and byte 4096 is 10 in hexadecimal. */
    for (i = 0; i < count; ++i) BufByte(out, (unsigned)((i * 7 + i / 256) & 0xFF));
  } else if (strcmp(token, "data") == 0 && n == 1) {
    size_t size = 0;
    unsigned char* data = CaseReadData(args[0], &size);
    /* No Fail here, since CaseReadData has already counted the missing file. */
    if (data == NULL) return 0;
    BufAppend(out, data, size);
    free(data);
  } else if (strcmp(token, "file") == 0 && n == 1) {
    char path[kPathSize];
    FolderName(args[0], path, sizeof path);
    return EvalFile(path, out, "file()");
  } else if (strcmp(token, "lines") == 0 && n == 2 && args[1][0] == '"') {
    Buf form = {NULL, 0, 0};
    const size_t count = Count(args[0], "lines");
    if (!Unquote(args[1], &form)) return 0;
    TemplateLines(count, &form, out);
    BufFree(&form);
  } else {
    Fail("unknown generator %s with %d arguments", token, n);
    return 0;
  }
  return 1;
}

/* The order of the tests matters: a quoted text may hold '$' or '(' and so is recognised first. A
   token that fits none of the forms is read as hexadecimal digits. Slices and generators are cut
   up in place, so such a token can be evaluated once. */
static int EvalItem(char* token, Buf* out) {
  size_t i, n = strlen(token);
  if (token[0] == '"') return Unquote(token, out);
  if (token[0] == '$') {
    /* $name, or $name[from:to] */
    char* slice = strchr(token, '[');
    size_t from = 0, to;
    const Block* b;
    /* Ends the name before the bracket, so that the block can be looked up. */
    if (slice) *slice = '\0';
    b = NeedBlock(token + 1);
    if (b == NULL) return 0;
    to = b->size;
    if (slice) {
      char* colon = strchr(slice + 1, ':');
      char* close = strchr(slice + 1, ']');
      if (colon == NULL || close == NULL) {
        Fail("a slice is $name[from:to]");
        return 0;
      }
      *colon = *close = '\0';
      from = Count(slice + 1, "slice");
      to = Count(colon + 1, "slice");
      /* The end of a slice is exclusive: $a[2:5] gives bytes 2, 3 and 4, and both bounds have to
         be written. Testing from <= to <= size also keeps the length below from wrapping around. */
      if (from > to || to > b->size) {
        Fail("$%s[%lu:%lu] is outside its %lu bytes", b->name, (unsigned long)from,
             (unsigned long)to, (unsigned long)b->size);
        return 0;
      }
    }
    BufAppend(out, b->data + from, to - from);
    return 1;
  }
  if (strchr(token, '(') != NULL) return EvalGenerator(token, out);
  if (n % 2 != 0) {
    Fail("\"%s\" is no whole number of hexadecimal bytes", token);
    return 0;
  }
  for (i = 0; i < n; i += 2) {
    const int high = HexDigit(token[i]), low = HexDigit(token[i + 1]);
    if (high < 0 || low < 0) {
      Fail("\"%s\" is no hexadecimal byte string", token);
      return 0;
    }
    BufByte(out, (unsigned)(high * 16 + low));
  }
  return 1;
}

/* The tokens after "=" at index at, as bytes. */
static int EvalAfterEquals(char** tokens, int n, int at, Buf* out) {
  if (at >= n || strcmp(tokens[at], "=") != 0) {
    Fail("\"=\" expected before the bytes");
    return 0;
  }
  /* Nothing after "=" is allowed and means no bytes; out->data may then be NULL, which is why
     callers test the size before they copy. */
  return EvalBytes(tokens + at + 1, n - at - 1, out);
}

/* ---- Calls ---------------------------------------------------------------- */

typedef struct {
  /* Exactly 0 or 1, since Calls compares it with the result of a comparison. */
  int isPointer;
  long long value;
  void* pointer;
  /* Memory made for a text or a path, which Call frees after the call. It stays NULL for a block,
     whose memory belongs to the table of blocks. */
  char* owned;
} Arg;

/* The forms are tried in order: null, a quoted text, @ and a file name in the case folder, a
   number, and last the name of a block. A block whose name reads as a number therefore cannot be
   passed. */
static int ParseArg(char* token, Arg* arg) {
  memset(arg, 0, sizeof *arg);
  if (strcmp(token, "null") == 0) {
    arg->isPointer = 1;
    return 1;
  }
  if (token[0] == '"') {
    Buf text = {NULL, 0, 0};
    /* Gives "" a pointer to an empty string. Without it the export would be handed null. */
    BufAppend(&text, "", 0);
    if (!Unquote(token, &text)) {
      BufFree(&text);
      return 0;
    }
    arg->isPointer = 1;
    arg->owned = (char*)text.data;
    arg->pointer = text.data;
    return 1;
  }
  if (token[0] == '@') {
    arg->isPointer = 1;
    arg->owned = (char*)Allocate(kPathSize);
    FolderName(token + 1, arg->owned, kPathSize);
    arg->pointer = arg->owned;
    return 1;
  }
  if (Number(token, &arg->value)) return 1;
  {
    Block* b = NeedBlock(token);
    if (b == NULL) return 0;
    arg->isPointer = 1;
    arg->pointer = b->data;
    return 1;
  }
}

/* One call through the export's own pointer type, with the stack pointer
 * checked where there is one. */
#define CALL(call)                                                                \
  do {                                                                            \
    unsigned long before_, after_;                                                \
    HOST_READ_ESP(before_);                                                       \
    call;                                                                         \
    HOST_READ_ESP(after_);                                                        \
    if (HOST_HAS_STACK_CHECK) {                                                   \
      Expect(before_ == after_, "%s: the stack pointer moved by %ld bytes", name, \
             (long)(before_ - after_));                                           \
    }                                                                             \
  } while (0)

/* A call of a case: the export's name, its arguments, and what it gave. */
typedef struct {
  const char* name;
  Arg args[12];
  int count;
  /* Set by Calls when a name fits, even if the arguments are then refused, so that a call is
     matched once. */
  int matched;
  /* Still NULL after Dispatch when nothing could be called; Call then leaves the result unchecked. */
  AnyFn fn;
  char result; /* i a number, t a text, p a pointer, v none */
  int rc;
  const char* text;
  const unsigned char* pointer;
} Calling;

static int NameIn(const char* name, const char* names) {
  const size_t n = strlen(name);
  const char* p = names;
  while ((p = strstr(p, name)) != NULL) {
    /* Counts a hit when it is a whole word of the blank-separated list, so "Open" is not found in
       "USB_Open" or "OpenAll". */
    if ((p == names || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return 1;
    p += n;
  }
  return 0;
}

/* Whether the call is to one of the names; then whether its arguments are
 * of the kinds given (i a number; p a pointer: a block, a text, a path
 * or null) and the export is there. result is the kind of its result. */
static int Calls(Calling* c, const char* names, const char* kinds, char result) {
  int i;
  if (c->matched || !NameIn(c->name, names)) return 0;
  c->matched = 1;
  c->result = result;
  /* kinds has one letter for each argument: "pi" wants two, a pointer and then a number. */
  if (c->count != (int)strlen(kinds)) {
    Fail("%s takes %d arguments, not %d", c->name, (int)strlen(kinds), c->count);
    return 0;
  }
  for (i = 0; i < c->count; ++i) {
    if (c->args[i].isPointer != (kinds[i] == 'p')) {
      Fail("argument %d of %s must be %s", i + 1, c->name,
           kinds[i] == 'p' ? "a pointer, a text, a path or null" : "a number");
      return 0;
    }
  }
  c->fn = CaseResolve(c->name);
  return c->fn != NULL;
}

/* These four read argument k of the Calling that is named c where they are used. They cast without
   looking at isPointer, so Calls has to accept the kinds first. */
#define I(k) ((int)c->args[k].value)
#define U(k) ((unsigned int)c->args[k].value)
#define B(k) ((unsigned char*)c->args[k].pointer)
#define S(k) ((const char*)c->args[k].pointer)

/* Dispatch(c): every export, made from the table of exports. */
#include "case_runner/export_dispatch.h"

/* The result after "=>" against what the call gave. */
static void CheckResult(const Calling* c, const char* want) {
  if (c->result == 'i') {
    const long long expected = NumberOr(want, "the result");
    Expect(c->rc == expected, "%s gave %d, not %ld", c->name, c->rc, (long)expected);
  } else if (c->result == 't') {
    Buf expected = {NULL, 0, 0};
    /* Makes data a valid empty string, so that an expected "" can be given to strcmp. */
    BufAppend(&expected, "", 0);
    if (strcmp(want, "null") == 0) {
      Expect(c->text == NULL, "%s gave a text, not null", c->name);
    } else if (Unquote(want, &expected)) {
      Expect(c->text != NULL && strcmp(c->text, (const char*)expected.data) == 0,
             "%s gave \"%.60s\", not \"%.60s\"", c->name, c->text ? c->text : "(null)",
             (const char*)expected.data);
    }
    BufFree(&expected);
  } else if (c->result == 'p') {
    const Block* b = strcmp(want, "null") == 0 ? NULL : NeedBlock(want);
    /* Compares addresses and not contents: the export has to return the block's own memory, or
       null. */
    Expect(c->pointer == (b ? b->data : NULL), "%s did not return %s", c->name, want);
  } else {
    Fail("%s has no result", c->name);
  }
}

/* call NAME ARG... [=> RESULT] */
static void Call(char** tokens, int n) {
  Calling c;
  /* arrow stays at n when no result is written; the arguments then run to the end of the line and
     the result is not checked. */
  int arrow = n, i, ok = 1;
  memset(&c, 0, sizeof c);
  c.name = tokens[1];
  for (i = 2; i < n; ++i) {
    if (strcmp(tokens[i], "=>") == 0) {
      arrow = i;
      break;
    }
  }
  if (arrow - 2 > (int)(sizeof c.args / sizeof *c.args)) {
    Fail("too many arguments for %s", c.name);
    return;
  }
  for (i = 2; i < arrow && ok; ++i) {
    ok = ParseArg(tokens[i], &c.args[c.count]);
    /* Counts the arguments that were parsed, so the loop at the end frees exactly what they own. */
    if (ok) ++c.count;
  }
  if (ok) {
    Dispatch(&c);
    /* Without an export there is no result to judge, and the failure has been counted by then. */
    if (c.fn != NULL && arrow < n) {
      if (arrow + 2 != n) {
        Fail("one result after =>");
      } else {
        CheckResult(&c, tokens[arrow + 1]);
      }
    }
  }
  /* Freed after CheckResult, because a returned pointer or text may lie within an argument. */
  for (i = 0; i < c.count; ++i) free(c.args[i].owned);
}

/* ---- Expected traces and input lines --------------------------------------- */

/* The input report length the virtual device reads with, from its folder. */
static size_t InputLength(void) {
  char path[kPathSize];
  size_t size = 0;
  unsigned char* text;
  long long n = kLinkInputReportSize;
  CaseFolderPath(path, sizeof path, "input-length");
  text = CaseReadFile(path, &size);
  if (text != NULL) {
    /* The file must hold the number alone, as even a newline after it makes Number refuse the
       text. A refused number, or one outside the allowed range, gives the default length. */
    if (!Number((const char*)text, &n) || n < kLinkInputReportSize || n > kLinkMaxInputReport) {
      n = kLinkInputReportSize;
    }
    free(text);
  }
  return (size_t)n;
}

/* Works on the untouched line, so quotes and blanks in the rest are kept: "repeat 3 in 01 02" with
   2 words skipped gives "in 01 02". */
static const char* SkipWords(const char* text, int words) {
  while (words-- > 0) {
    while (*text == ' ' || *text == '\t') ++text;
    while (*text && *text != ' ' && *text != '\t') ++text;
  }
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

/* Declared ahead because TraceLine and Repeat lead back to each other through TraceLineInto. */
static void TraceLine(const char* text, ExpectedLink* link);

/* repeat N LINE: the rest of the line N times. */
static int Repeat(const char* text, char** tokens, int n, void (*each)(const char*, void*),
                  void* context) {
  size_t times, i;
  const char* rest;
  if (n < 3 || strcmp(tokens[0], "repeat") != 0) return 0;
  times = Count(tokens[1], "repeat");
  /* Taken from the original text, since the tokens have been cut up. Each round evaluates the line
     afresh, and the line may itself be a "repeat". */
  rest = SkipWords(text, 2);
  for (i = 0; i < times; ++i) each(rest, context);
  return 1;
}

/* Has the signature that BlockLines and Repeat call, with the ExpectedLink as the context. */
static void TraceLineInto(const char* text, void* link) { TraceLine(text, (ExpectedLink*)link); }

/* One line of a trace block, into the expected sequence. */
static void TraceLine(const char* text, ExpectedLink* link) {
  char* copy = (char*)Allocate(strlen(text) + 1);
  char* t[kMaxTokens];
  int n;
  Buf bytes = {NULL, 0, 0};
  /* Tokenize writes zeros into what it splits; text itself must stay whole for Repeat and the
     error message. */
  strcpy(copy, text);
  n = Tokenize(copy, t);
  if (n == 0) {
    free(copy);
    return;
  }
  if (Repeat(text, t, n, TraceLineInto, link)) {
  } else if (n == 2 && strcmp(t[0], "count") == 0) {
    ExpectCount(link, (unsigned long)NumberOr(t[1], "count"));
  } else if (n == 2 && strcmp(t[0], "open") == 0) {
    ExpectOpen(link, (unsigned long)NumberOr(t[1], "open"));
  } else if (n == 2 && strcmp(t[0], "close") == 0) {
    ExpectClose(link, (unsigned long)NumberOr(t[1], "close"));
  } else if (n == 2 && strcmp(t[0], "sleep") == 0) {
    ExpectSleep(link, (unsigned long)NumberOr(t[1], "sleep"));
  } else if (n == 1 && strcmp(t[0], "pump") == 0) {
    ExpectPump(link);
  } else if (n == 2 && strcmp(t[0], "in") == 0 && strcmp(t[1], "fail") == 0) {
    /* Tested before the general "in", which would try to read "fail" as hexadecimal bytes. "out
       fail" comes before "out" for the same reason. */
    ExpectInFail(link);
  } else if (n >= 2 && strcmp(t[0], "in") == 0) {
    /* The length is read from the device folder now, when the block is evaluated, so an
       input-length setting has to be unchanged since the reports were read. */
    if (EvalBytes(t + 1, n - 1, &bytes)) ExpectIn(link, bytes.data, bytes.size, InputLength());
  } else if (n >= 3 && strcmp(t[0], "out") == 0 && strcmp(t[1], "fail") == 0) {
    if (EvalBytes(t + 2, n - 2, &bytes)) {
      if (bytes.size > kLinkReportSize) Fail("an output report has %d bytes", kLinkReportSize);
      ExpectOutFail(link, bytes.data, bytes.size);
    }
  } else if (n >= 2 && strcmp(t[0], "out") == 0) {
    if (EvalBytes(t + 1, n - 1, &bytes)) {
      if (bytes.size > kLinkReportSize) Fail("an output report has %d bytes", kLinkReportSize);
      ExpectOut(link, bytes.data, bytes.size);
    }
  } else if (n == 2 && strcmp(t[0], "takes") == 0) {
    ExpectDeviceTakes(link, (size_t)NumberOr(t[1], "takes"));
  } else if (n == 5 && strcmp(t[0], "ack") == 0) {
    if (EvalBytes(t + 1, 4, &bytes) && bytes.size == 4) {
      ExpectAcknowledgement(link, bytes.data[0], bytes.data[1], bytes.data[2], bytes.data[3]);
    } else {
      Fail("ack takes four bytes");
    }
  } else if (n == 3 && strcmp(t[0], "command") == 0) {
    ExpectDownloadData(link, (unsigned long)NumberOr(t[1], "command"),
                       (unsigned long)NumberOr(t[2], "command"));
  } else if (n == 3 && strcmp(t[0], "announce") == 0) {
    ExpectAnnouncement(link, (unsigned long)NumberOr(t[1], "announce"),
                       (unsigned long)NumberOr(t[2], "announce"));
  } else if (n >= 2 && strcmp(t[0], "block") == 0) {
    if (EvalBytes(t + 1, n - 1, &bytes)) ExpectBlock(link, bytes.data, bytes.size);
  } else if (n >= 2 && strcmp(t[0], "transfer") == 0) {
    if (EvalBytes(t + 1, n - 1, &bytes)) ExpectTransfer(link, bytes.data, bytes.size);
  } else if (n >= 4 && strcmp(t[0], "download") == 0 &&
             (strcmp(t[1], "first") == 0 || strcmp(t[1], "next") == 0)) {
    /* download first|next CODE BYTES... [further MS] */
    long long further = 0;
    int end = n;
    if (n >= 6 && strcmp(t[n - 2], "further") == 0) {
      further = NumberOr(t[n - 1], "further");
      /* Leaves the last two tokens out of the bytes. "download next 5 aa bb further 20" has 7
         tokens, so end is 5 and the bytes are tokens 3 and 4. */
      end = n - 2;
    }
    if (EvalBytes(t + 3, end - 3, &bytes)) {
      ExpectFileDownload(link, strcmp(t[1], "first") == 0, (unsigned long)NumberOr(t[2], "code"),
                         bytes.data, bytes.size, (unsigned long)further);
    }
  } else {
    Fail("unknown trace line \"%.60s\"", text);
  }
  BufFree(&bytes);
  free(copy);
}

/* One line of an input or left block, as a line of the input file. */
static void InputLine(const char* text, void* out) {
  char* copy = (char*)Allocate(strlen(text) + 1);
  char* t[kMaxTokens];
  int n;
  strcpy(copy, text);
  n = Tokenize(copy, t);
  if (n > 0 && !Repeat(text, t, n, InputLine, out)) {
    if (n == 1 && strcmp(t[0], "fail") == 0) {
      BufText((Buf*)out, "fail\n");
    } else if (strcmp(t[0], "raw") == 0) {
      /* the rest of the line as it stands */
      BufText((Buf*)out, SkipWords(text, 1));
      BufText((Buf*)out, "\n");
    } else {
      Buf bytes = {NULL, 0, 0};
      if (EvalBytes(t, n, &bytes)) {
        /* Two digits for each byte and the closing zero that BufText needs. */
        char* hex = (char*)Allocate(2 * bytes.size + 1);
        LinkHex(hex, bytes.data, bytes.size);
        BufText((Buf*)out, hex);
        BufText((Buf*)out, "\n");
        free(hex);
      }
      BufFree(&bytes);
    }
  }
  free(copy);
}

/* ---- Directives ----------------------------------------------------------- */

typedef struct {
  char* text;
  int number;
} Line;

/* Valid while RunCaseFile runs. The texts point into the file's own memory, and number counts from
   1 as in an editor. */
static Line* lines;
static int lineCount;

static int IsBlank(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return *text == '\0' || *text == '#';
}

/* The lines of a block from *at + 1 up to its "end", handed to each;
 * *at is left on the "end". */
static void BlockLines(int* at, void (*each)(const char*, void*), void* context) {
  const int start = caseLine;
  for (++*at; *at < lineCount; ++*at) {
    const char* text = lines[*at].text;
    if (IsBlank(text)) continue;
    while (*text == ' ' || *text == '\t') ++text;
    if (strcmp(text, "end") == 0) return;
    /* Failures while a line is evaluated are then reported at that line and not at the head of the
       block. */
    caseLine = lines[*at].number;
    each(text, context);
  }
  /* Points the failure at the directive that opened the block. *at is now at lineCount, so the
     rest of the file has been used up. */
  caseLine = start;
  Fail("the block has no end");
}

static void CheckLeft(const Buf* expected) {
  char path[kPathSize];
  size_t size = 0;
  unsigned char* got;
  CaseFolderPath(path, sizeof path, "input");
  got = CaseReadFile(path, &size);
  if (got == NULL) {
    /* A missing input file is accepted when nothing was expected to be left in it. */
    Expect(expected->size == 0, "the input file is gone, not left with %lu bytes",
           (unsigned long)expected->size);
    return;
  }
  Expect(size == expected->size && (size == 0 || memcmp(got, expected->data, size) == 0),
         "the input file holds \"%.70s\", not \"%.70s\"", (const char*)got,
         expected->size ? (const char*)expected->data : "");
  free(got);
}

/* Counts one check, passed at the end or failed on the way out. With thenUntouched, two bytes
   wanted at 0 of a buffer of 8 also mean that bytes 2 to 7 must still hold kUntouched. */
static void ExpectBlockBytes(const Block* b, size_t at, const Buf* want, int thenUntouched) {
  size_t i;
  if (at + want->size > b->size) {
    Fail("%lu bytes at %lu do not fit the %lu of %s", (unsigned long)want->size, (unsigned long)at,
         (unsigned long)b->size, b->name);
    return;
  }
  for (i = 0; i < want->size && b->data[at + i] == want->data[i]; ++i) {
  }
  if (i < want->size) {
    Fail("%s: byte %lu is %02x, not %02x", b->name, (unsigned long)(at + i), b->data[at + i],
         want->data[i]);
    return;
  }
  if (thenUntouched) {
    for (i = at + want->size; i < b->size && b->data[i] == kUntouched; ++i) {
    }
    if (i < b->size) {
      Fail("%s: byte %lu after the output is %02x", b->name, (unsigned long)i, b->data[i]);
      return;
    }
  }
  ++casePassed;
}

/* Carries out one directive and, if it opens a block, moves *at to the block's "end". The form of
   the line is matched by its first word and the number of tokens, so a known word with a wrong
   number of them is reported as unknown. */
static void Directive(int* at) {
  const char* text = lines[*at].text;
  char* copy = (char*)Allocate(strlen(text) + 1);
  char* t[kMaxTokens];
  char path[kPathSize];
  Buf bytes = {NULL, 0, 0};
  const char* d;
  int n;
  caseLine = lines[*at].number;
  strcpy(copy, text);
  n = Tokenize(copy, t);
  /* There is a first token because RunCaseFile does not pass on blank lines and comments. */
  d = t[0];

  const int line = lines[*at].number;
  if (strcmp(d, "call") == 0 && n >= 2) {
    Call(t, n);
  } else if (strcmp(d, "repeat") == 0 && n >= 4 && strcmp(t[2], "call") == 0) {
    const size_t times = Count(t[1], "repeat");
    size_t i;
    /* The same tokens serve for each round, so Call and what it uses must not cut them up. */
    for (i = 0; i < times; ++i) Call(t + 2, n - 2);
  } else if (strcmp(d, "connect") == 0 && n == 1) {
    AttemptConnectionFn attempt = RESOLVE(AttemptConnectionFn, "AttemptConnection");
    /* Not 0, so that the check below also fails when the export is missing and nothing was called. */
    int rc = 99;
    /* The CALL macro names the export in its message through a variable called name, which has to
       be in scope. */
    const char* name = "AttemptConnection";
    if (attempt != NULL) CALL(rc = attempt());
    Expect(rc == 0, "AttemptConnection gave %d", rc);
    /* The connection's own lines are dropped, so a trace block that follows starts with the next
       call. */
    CaseClearTrace();
  } else if (strcmp(d, "locale") == 0 && n == 2 && strcmp(t[1], "decimal-comma") == 0) {
    /* Without such a locale the case cannot be run: RunCaseFile passes over its other lines, and
       EndCase reports it as skipped. */
    if (!HostUseDecimalCommaLocale()) caseSkipped = "no locale with a decimal comma";
  } else if (strcmp(d, "clear-trace") == 0 && n == 1) {
    CaseClearTrace();
  } else if (strcmp(d, "trace") == 0 && n == 1) {
    ExpectedLink link = {NULL, 0, 0, 0, 0, 0};
    BlockLines(at, TraceLineInto, &link);
    /* BlockLines has moved caseLine into the block; what the comparison finds belongs to the
       directive. */
    caseLine = line;
    CaseExpectTrace(caseFile, line, &link);
    FreeExpectedLink(&link);
  } else if ((strcmp(d, "input") == 0 || strcmp(d, "left") == 0) && n == 1) {
    /* Gives an empty block a valid empty string, for the file and for the message in CheckLeft. */
    BufAppend(&bytes, "", 0);
    BlockLines(at, InputLine, &bytes);
    caseLine = line;
    if (d[0] == 'i') {
      CaseFolderPath(path, sizeof path, "input");
      CaseWriteFile(path, bytes.data, bytes.size);
    } else {
      CheckLeft(&bytes);
    }
  } else if (strcmp(d, "let") == 0 && n >= 3) {
    if (EvalAfterEquals(t, n, 2, &bytes)) {
      /* Made after the bytes are evaluated, so that a block can be built from its own old
         contents, as in let a = $a 00. */
      Block* b = NewBlock(t[1], bytes.size);
      if (b != NULL && bytes.size > 0) memcpy(b->data, bytes.data, bytes.size);
    }
  } else if (strcmp(d, "buffer") == 0 && n == 3) {
    Block* b = NewBlock(t[1], Count(t[2], "buffer"));
    /* Fills the buffer with one known byte, so that "output", "untouched" and "written" can tell
       where a call wrote. An output byte that happens to have this value looks untouched to them. */
    if (b != NULL) memset(b->data, kUntouched, b->size);
  } else if (strcmp(d, "refill") == 0 && n == 2) {
    Block* b = NeedBlock(t[1]);
    /* Restores the fill in the same memory, so the block keeps its address and size, where
       "buffer" would allocate anew. */
    if (b != NULL) memset(b->data, kUntouched, b->size);
  } else if (strcmp(d, "set") == 0 && n >= 4) {
    Block* b = NeedBlock(t[1]);
    const size_t offset = Count(t[2], "set");
    if (b != NULL && EvalAfterEquals(t, n, 3, &bytes)) {
      if (offset + bytes.size > b->size) {
        Fail("set: %lu bytes at %lu do not fit %s", (unsigned long)bytes.size,
             (unsigned long)offset, b->name);
      } else if (bytes.size > 0) {
        memcpy(b->data + offset, bytes.data, bytes.size);
      }
    }
  } else if ((strcmp(d, "expect") == 0 || strcmp(d, "output") == 0) && n >= 4) {
    const Block* b = NeedBlock(t[1]);
    const size_t offset = Count(t[2], d);
    if (b != NULL && EvalAfterEquals(t, n, 3, &bytes)) {
      ExpectBlockBytes(b, offset, &bytes, d[0] == 'o');
    }
  } else if (strcmp(d, "untouched") == 0 && (n == 3 || n == 4)) {
    const Block* b = NeedBlock(t[1]);
    if (b != NULL) {
      const size_t from = Count(t[2], "untouched");
      const size_t to = n == 4 ? Count(t[3], "untouched") : b->size;
      size_t i;
      for (i = from; i < to && i < b->size && b->data[i] == kUntouched; ++i) {
      }
      /* i stops early at a changed byte or at the block's end. An end beyond the block, or a start
         beyond the end, therefore fails as well. */
      Expect(i == to, "%s: byte %lu is %02x, not untouched", b->name, (unsigned long)i,
             i < b->size ? b->data[i] : 0);
    }
  } else if (strcmp(d, "written") == 0 && n == 3) {
    /* The first N bytes were written, none of them left untouched, and
     * the rest is untouched. */
    const Block* b = NeedBlock(t[1]);
    if (b != NULL) {
      const size_t written = Count(t[2], "written");
      size_t i;
      /* Finds the first byte that still holds the fill. With 5 of 8 bytes written i stops at 5,
         and the second loop has to run from there to 8. */
      for (i = 0; i < b->size && b->data[i] != kUntouched; ++i) {
      }
      Expect(i == written, "%s: %lu bytes written, not %lu", b->name, (unsigned long)i,
             (unsigned long)written);
      for (; i < b->size && b->data[i] == kUntouched; ++i) {
      }
      Expect(i == b->size, "%s: byte %lu after the output is written", b->name, (unsigned long)i);
    }
  } else if (strcmp(d, "write") == 0 && n >= 3) {
    if (EvalAfterEquals(t, n, 2, &bytes)) {
      FolderName(t[1], path, sizeof path);
      CaseWriteFile(path, bytes.data, bytes.size);
    }
  } else if (strcmp(d, "setting") == 0 && n >= 3) {
    /* A file of the virtual device: the rest of the line as it stands. */
    const char* value = SkipWords(text, 2);
    CaseFolderPath(path, sizeof path, t[1]);
    /* No line end is added; the file holds exactly the text after the name. */
    CaseWriteFile(path, value, strlen(value));
  } else if (strcmp(d, "remove") == 0 && n == 2) {
    FolderName(t[1], path, sizeof path);
    Expect(remove(path) == 0, "cannot remove %s", path);
  } else if (strcmp(d, "copy") == 0 && n == 3) {
    size_t size = 0;
    unsigned char* data = CaseReadData(t[1], &size);
    FolderName(t[2], path, sizeof path);
    if (data != NULL) CaseWriteFile(path, data, size);
    free(data);
  } else if (strcmp(d, "mkdir") == 0 && n == 2) {
    FolderName(t[1], path, sizeof path);
    Expect(HostMakeDirectory(path), "cannot create the folder %s", path);
  } else if (strcmp(d, "rmdir") == 0 && n == 2) {
    FolderName(t[1], path, sizeof path);
    Expect(HostRemoveDirectory(path), "cannot remove the folder %s", path);
  } else if (strcmp(d, "file") == 0 && n >= 3) {
    /* file NAME = BYTES, or file NAME at OFFSET = BYTES */
    FolderName(t[1], path, sizeof path);
    if (strcmp(t[2], "at") == 0 && n >= 5) {
      const size_t offset = Count(t[3], "file at");
      size_t size = 0;
      unsigned char* got = CaseReadFile(path, &size);
      if (got == NULL) {
        Fail("cannot read %s", t[1]);
      } else if (EvalAfterEquals(t, n, 4, &bytes)) {
        /* Compares the stretch from offset on, whatever else the file holds. The form without "at"
           compares the whole file, its length included. */
        Expect(offset + bytes.size <= size &&
                   (bytes.size == 0 || memcmp(got + offset, bytes.data, bytes.size) == 0),
               "%s does not hold the bytes at %lu", t[1], (unsigned long)offset);
      }
      free(got);
    } else if (EvalAfterEquals(t, n, 2, &bytes)) {
      CaseExpectFile(caseFile, caseLine, path, bytes.data, bytes.size);
    }
  } else if (strcmp(d, "size") == 0 && n == 4 &&
             (strcmp(t[2], "=") == 0 || strcmp(t[2], ">") == 0)) {
    /* size NAME = N, or size NAME > N */
    size_t size = 0;
    const size_t want = Count(t[3], "size");
    unsigned char* got;
    FolderName(t[1], path, sizeof path);
    got = CaseReadFile(path, &size);
    /* A file that cannot be read fails with either sign, even where 0 bytes are wanted. */
    Expect(got != NULL && (t[2][0] == '=' ? size == want : size > want),
           "%s holds %lu bytes, not %s %s", t[1], (unsigned long)size, t[2], t[3]);
    free(got);
  } else if (strcmp(d, "no-file") == 0 && n == 2) {
    FolderName(t[1], path, sizeof path);
    Expect(!HostExists(path), "%s exists", t[1]);
  } else if (strcmp(d, "directory") == 0 && n == 2) {
    FolderName(t[1], path, sizeof path);
    Expect(HostIsDirectory(path), "%s is no folder", t[1]);
  } else if (strcmp(d, "received") == 0 && n >= 3) {
    char received[kPathSize];
    CaseFolderPath(received, sizeof received, "received");
    JoinPath(path, sizeof path, received, t[1]);
    if (EvalAfterEquals(t, n, 2, &bytes)) {
      CaseExpectFile(caseFile, caseLine, path, bytes.data, bytes.size);
    }
  } else if (strcmp(d, "received-count") == 0 && n == 2) {
    const int want = (int)NumberOr(t[1], "received-count");
    const int got = CaseReceivedCount();
    Expect(got == want, "the device received %d files, not %d", got, want);
  } else {
    Fail("unknown directive \"%.60s\"", text);
  }
  BufFree(&bytes);
  free(copy);
}

/* ---- Case files ------------------------------------------------------------ */

static void EndCase(void) {
  char path[kPathSize];
  size_t size = 0;
  unsigned char* errors;
  if (caseTitle == NULL) return;
  /* Whatever the virtual device could not write, it says in its errors
   * file: a received file it lost would pass unseen otherwise. */
  CaseFolderPath(path, sizeof path, "errors");
  errors = CaseReadFile(path, &size);
  /* Has to come before the verdict and while caseTitle is set, so that a write error counts
     against this case. */
  Expect(errors == NULL, "the virtual device could not write: %.100s",
         errors ? (const char*)errors : "");
  free(errors);
  /* The next case starts without blocks and in the C locale, whatever this one set up. */
  FreeBlocks();
  HostUseCLocale();
  if (caseFailures > 0) ++casesFailed;
  /* A failure outweighs a skip, so a case that failed before it was skipped is reported as failed. */
  if (caseSkipped != NULL && caseFailures == 0) {
    printf("skip   %s: %s (%s)\n", BaseName(caseFile), caseTitle, caseSkipped);
  } else {
    printf("%s %s: %s\n", caseFailures ? "FAILED" : "ok    ", BaseName(caseFile), caseTitle);
  }
  caseTitle = NULL;
  caseSkipped = NULL;
}

void RunCaseFile(const char* path) {
  size_t size = 0, i;
  char* text = (char*)CaseReadFile(path, &size);
  char* start;
  int number = 1, at;
  CHECK(text != NULL, "cannot read the case file %s", path);
  if (text == NULL) return;
  caseFile = path;
  /* The lines, each without its line end. */
  lines = (Line*)Allocate((size + 1) * sizeof *lines);
  lineCount = 0;
  start = text;
  for (i = 0; i <= size; ++i) {
    /* The zero after the file's bytes ends the last line as a newline would. "a\nb" gives 2 lines
       and "\n\n" gives 3, at most one more than there are bytes, which is what was allocated. */
    if (i == size || text[i] == '\n') {
      char* end = text + i;
      text[i] = '\0';
      while (end > start && (end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t')) *--end = '\0';
      lines[lineCount].text = start;
      lines[lineCount].number = number++;
      ++lineCount;
      start = text + i + 1;
    }
  }
  for (at = 0; at < lineCount; ++at) {
    const char* line = lines[at].text;
    if (IsBlank(line)) continue;
    while (*line == ' ' || *line == '\t') ++line;
    if (strncmp(line, "case ", 5) == 0) {
      /* Closes the case before this one while its title and counters still stand. */
      EndCase();
      caseTitle = SkipWords(line, 1);
      caseFailures = 0;
      caseLine = lines[at].number;
      /* Runs after the title and the counter are set, so that a failure while resetting belongs to
         the new case. */
      CaseResetDevice();
      continue;
    }
    if (caseTitle == NULL) {
      caseLine = lines[at].number;
      /* Directives ahead of the first "case" line are not run, and each is a failed check. */
      CaseCheck(0, path, caseLine, "\"%.40s\" stands before the first case", line);
      continue;
    }
    if (caseSkipped != NULL) continue;
    /* Gets the index itself, because a directive with a block uses up the lines to its "end". */
    Directive(&at);
  }
  /* Ends the last case while caseFile and the title are still valid; the file's text, which the
     title points into, is freed after it. */
  EndCase();
  caseFile = NULL;
  free(lines);
  lines = NULL;
  free(text);
}
