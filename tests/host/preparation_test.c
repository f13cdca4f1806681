/* Imports of lists as people save them: every preparation option of the
 * request reaches the check (a list written another way gives the device
 * files of the list in the device's own form), the findings come back in a
 * list with their line, column, kind and words, a refusal builds and sends
 * nothing and names its place in rl_error, a check only touches nothing,
 * and the check shows its progress and stops on request. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_test.h"

/* The second goods name: U+82F9 U+679C in code page 936 and in UTF-8. */
#define CP936_NAME "\xc6\xbb\xb9\xfb"
/* The name takes six bytes here against four in code page 936, so a list that reaches the device
   files without conversion can't match the reference byte for byte. */
#define UTF8_NAME "\xe8\x8b\xb9\xe6\x9e\x9c"
/* Findings count columns from 1 along this line, so the expected column 3 in the cases below is
   the name and column 6 is the price. */
#define HEAD "key\tgroup\tname\torigin\tunit\tprice\r\n"
/* The macro ends with its own CR LF, so literals can be joined in any order and still form whole
   lines. A case that needs other line ends or separators spells the row out instead. */
#define ROW1 "1001\tFruit\tApple\tNZ\tkg\t3.49\r\n"

/* The list in the device's own form: code page 936, tabs, CR LF. */
static const char kReference[] = HEAD ROW1 "1002\tVeg\t" CP936_NAME "\tFR\tkg\t1234.50\r\n";

/* The request's preparation fields a case sets (0: as init leaves it). */
typedef struct {
  /* Turned round against the request's header field, so that options of {0} mean a list with a
     header line, which is what most cases have. */
  int noHeader;
  int separator;
  rl_line_ends lineEnds;
  rl_encoding encoding;
  rl_quoting quoting;
  int decimalComma;
  int thousands;
  rl_decimals decimals;
  int cut;
  int skipBlank;
  int allowEmpty;
  int codesOnly;
} Options;

/* Fills a request for a goods list from a case's options. The init call comes first because it
   sets up the whole request. A caller that wants another kind, codes, a check only or a download
   changes those fields after this call, since it would overwrite them otherwise. */
static void Request(rl_import_request* r, const char* path, const Options* o) {
  rl_import_request_init(r, RL_IMPORT_GOODS, path);
  r->header = o->noHeader ? 0 : 1;
  r->separator = o->separator;
  r->line_ends = o->lineEnds;
  r->encoding = o->encoding;
  r->quoting = o->quoting;
  r->decimal_comma = o->decimalComma;
  r->thousands = o->thousands;
  r->decimals = o->decimals;
  r->cut = o->cut;
  r->skip_blank = o->skipBlank;
  r->allow_empty = o->allowEmpty;
  r->codes_only = o->codesOnly;
  /* Building without sending is the default here, so the imports can run with a NULL handle. Tests
     that download set this back to 0. */
  r->build_only = 1;
}

/* How a case's text is written to its file: as it stands, or its UTF-8
 * (BMP characters only) as UTF-16. */
enum Form { kAsItStands, kUtf16LeMarked, kUtf16Be };

/* Writes the text in the given form. The UTF-16 path decodes one character per round from one, two
   or three UTF-8 bytes and writes it as one 16-bit unit. Text of four-byte characters would need a
   surrogate pair, which is not produced, so such text must use kAsItStands. */
static void WriteForm(const char* path, const char* text, enum Form form) {
  if (form == kAsItStands) {
    WriteText(path, text);
    return;
  }
  const size_t n = strlen(text);
  /* Each UTF-8 byte yields at most one unit of two bytes, and the mark needs two more. For
     "a,b\r\n" that is 2 * 5 + 2 = 12 bytes, which the marked form fills exactly. */
  unsigned char* out = malloc(2 * n + 2);
  size_t o = 0;
  /* Only the little endian form gets a mark. The big endian one is written bare, which is why its
     case has to give the encoding in its options. */
  if (form == kUtf16LeMarked) out[o++] = 0xFF, out[o++] = 0xFE;
  for (size_t i = 0; i < n;) {
    /* Plain char may be signed, and a lead byte such as 0xE8 would then be negative and fall
       through to the single-byte branch. */
    const unsigned char b = (unsigned char)text[i];
    unsigned c = b;
    if (b >= 0xE0) {
      /* The lead byte gives four bits and each following byte six. For E8 8B B9 that is 0x8000 |
         0x02C0 | 0x39 = 0x82F9. */
      c = ((b & 0x0Fu) << 12) | (((unsigned char)text[i + 1] & 0x3Fu) << 6) |
          ((unsigned char)text[i + 2] & 0x3Fu);
      i += 3;
    } else if (b >= 0xC0) {
      /* Five bits from the lead byte and six from the next: C3 A9 would give 0xC0 | 0x29 = 0xE9. */
      c = ((b & 0x1Fu) << 6) | ((unsigned char)text[i + 1] & 0x3Fu);
      i += 2;
    } else {
      i += 1;
    }
    /* The unit is split by shifting, so the bytes come out the same on any host: 0x82F9 is written
       F9 82 in little endian and 82 F9 in big endian. */
    const unsigned char hi = (unsigned char)(c >> 8), lo = (unsigned char)(c & 0xFF);
    if (form == kUtf16Be)
      out[o++] = hi, out[o++] = lo;
    else
      out[o++] = lo, out[o++] = hi;
  }
  /* The length goes along because UTF-16 text is full of zero bytes; a string function would stop
     at the first one. */
  WriteBytes(path, out, o);
  free(out);
}

/* Compares two files whole. A file that reads as NULL makes the answer 0, even if both do, so two
   missing files never pass as equal. The lengths are compared before memcmp, which keeps it inside
   both buffers. */
static int SameBytes(const char* a, const char* b) {
  size_t na = 0, nb = 0;
  char* x = ReadWhole(a, &na);
  char* y = ReadWhole(b, &nb);
  const int same = x != NULL && y != NULL && na == nb && memcmp(x, y, na) == 0;
  free(x);
  free(y);
  return same;
}

/* A device file is named by the list's path with one letter put straight after it, so list.txt
   gives list.txtG. The buffer is larger than the callers' 1024-byte paths to leave room for the
   letter. */
static int DeviceFileExists(const char* text, char letter) {
  char file[1100];
  snprintf(file, sizeof file, "%s%c", text, letter);
  return FileExists(file);
}

typedef struct {
  rl_progress events[4000];
  /* Counts events even when the array is full, so a count above the array's length shows that some
     were not kept. */
  size_t count;
  size_t stopAt; /* the event (from 1) whose callback returns 1; 0: none */
  /* The file a checking event names, which is valid during the callback
   * only: the events that named another. */
  const char* checked;
  /* Counts checking events with no file name as well as those with a different one. It stays 0
     when checked is NULL. */
  size_t otherFiles;
} Events;

/* Copies each event, because the caller's structure is not kept, and answers whether to stop. The
   file name has to be compared here and not afterwards from the copy, whose pointer may no longer
   be valid. */
static int RL_CALL Keep(const rl_progress* p, void* context) {
  Events* e = context;
  if (e->checked != NULL && p->phase == RL_PHASE_CHECKING &&
      (p->file == NULL || strcmp(p->file, e->checked) != 0))
    ++e->otherFiles;
  if (e->count < sizeof e->events / sizeof e->events[0]) e->events[e->count] = *p;
  ++e->count;
  /* The count already includes the present event, so stopAt = 2 stops at the second one. With >= a
     further event would again be answered with 1, and the count would show that it came. */
  return e->stopAt != 0 && e->count >= e->stopAt;
}

/* Builds the device files of the reference list once, then imports each case and compares its
   files with those, letter by letter. The expected bytes come from the library itself, so this
   shows that the forms agree, not that the device's format is right. */
void TestPreparedListsGiveTheDeviceFormsFiles(void) {
  char reference[1024];
  CasePath(reference, "reference.txt");
  WriteText(reference, kReference);
  rl_import_request request;
  /* The reference gives its encoding outright, so its files do not depend on the detection that
     some of the cases exercise. */
  const Options plain = {.encoding = RL_ENCODING_CP936};
  Request(&request, reference, &plain);
  rl_import_result* result = NULL;
  CHECK_STATUS(rl_import(NULL, &request, NULL, &result), RL_OK);
  CHECK_EQ(rl_import_lines(result), 2);
  /* The reference must pass without even a warning, or the cases would be measured against a list
     that itself needed preparing. */
  CHECK_EQ(rl_import_finding_count(result), 0);
  rl_import_free(result);

  /* Every case must come down to the prices 3.49 and 1234.50. So 1.234,50 needs the decimal comma,
     1,234.50 the comma as thousands mark, 1234.4951 rounds to 1234.50, and 3.499 is cut to 3.49
     where rounding would have given 3.50. */
  static const struct {
    const char* name;
    const char* text;
    enum Form form;
    Options options;
    /* Data lines the import is expected to leave out. The blank-line case expects 1 here while its
       lines and records still count 2. */
    unsigned long skipped;
  } kCases[] = {
      {"quoted fields, commas and LF, all found",
       "key,group,name,origin,unit,price\n\"1001\",\"Fruit\",\"Apple\",\"NZ\",\"kg\",\"3.49\"\n"
       "\"1002\",\"Veg\",\"" CP936_NAME "\",\"FR\",\"kg\",\"1234.50\"\n",
       kAsItStands,
       {0},
       0},
      {"decimal commas and semicolons",
       "key;group;name;origin;unit;price\r\n1001;Fruit;Apple;NZ;kg;3,49\r\n1002;Veg;" CP936_NAME
       ";FR;kg;1.234,50\r\n",
       kAsItStands,
       {.decimalComma = 1},
       0},
      {"comma thousands",
       HEAD ROW1 "1002\tVeg\t" CP936_NAME "\tFR\tkg\t1,234.50\r\n",
       kAsItStands,
       {.thousands = ','},
       0},
      {"space thousands",
       HEAD ROW1 "1002\tVeg\t" CP936_NAME "\tFR\tkg\t1 234.50\r\n",
       kAsItStands,
       {.thousands = ' '},
       0},
      {"extra decimals rounded",
       HEAD "1001\tFruit\tApple\tNZ\tkg\t3.494\r\n1002\tVeg\t" CP936_NAME "\tFR\tkg\t1234.4951\r\n",
       kAsItStands,
       {.decimals = RL_DECIMALS_ROUND},
       0},
      {"extra decimals cut",
       HEAD "1001\tFruit\tApple\tNZ\tkg\t3.499\r\n1002\tVeg\t" CP936_NAME "\tFR\tkg\t1234.509\r\n",
       kAsItStands,
       {.decimals = RL_DECIMALS_CUT},
       0},
      {"UTF-8, found",
       HEAD ROW1 "1002\tVeg\t" UTF8_NAME "\tFR\tkg\t1234.50\r\n",
       kAsItStands,
       {0},
       0},
      {"UTF-8 with its byte order mark",
       "\xef\xbb\xbf" HEAD ROW1 "1002\tVeg\t" UTF8_NAME "\tFR\tkg\t1234.50\r\n",
       kAsItStands,
       {0},
       0},
      {"UTF-16 LE with its byte order mark",
       HEAD ROW1 "1002\tVeg\t" UTF8_NAME "\tFR\tkg\t1234.50\r\n",
       kUtf16LeMarked,
       {0},
       0},
      {"UTF-16 BE, given",
       HEAD ROW1 "1002\tVeg\t" UTF8_NAME "\tFR\tkg\t1234.50\r\n",
       kUtf16Be,
       {.encoding = RL_ENCODING_UTF16BE},
       0},
      {"UTF-8, given",
       HEAD ROW1 "1002\tVeg\t" UTF8_NAME "\tFR\tkg\t1234.50\r\n",
       kAsItStands,
       {.encoding = RL_ENCODING_UTF8},
       0},
      {"every line end, read as any",
       "key\tgroup\tname\torigin\tunit\tprice\n" ROW1 "1002\tVeg\t" CP936_NAME
       "\tFR\tkg\t1234.50\r",
       kAsItStands,
       {.lineEnds = RL_LINE_ENDS_ANY},
       0},
      {"LF, given",
       "key\tgroup\tname\torigin\tunit\tprice\n1001\tFruit\tApple\tNZ\tkg\t3.49\n1002\tVeg"
       "\t" CP936_NAME "\tFR\tkg\t1234.50\n",
       kAsItStands,
       {.lineEnds = RL_LINE_ENDS_LF},
       0},
      {"a blank line left out",
       HEAD ROW1 "\t\t\t\t\t\r\n1002\tVeg\t" CP936_NAME "\tFR\tkg\t1234.50\r\n",
       kAsItStands,
       {.skipBlank = 1},
       1},
      {"no header line",
       ROW1 "1002\tVeg\t" CP936_NAME "\tFR\tkg\t1234.50\r\n",
       kAsItStands,
       {.noHeader = 1},
       0},
      {"the separator given",
       "key|group|name|origin|unit|price\r\n1001|Fruit|Apple|NZ|kg|3.49\r\n1002|Veg|" CP936_NAME
       "|FR|kg|1234.50\r\n",
       kAsItStands,
       {.separator = '|'},
       0},
  };
  for (size_t c = 0; c < sizeof kCases / sizeof kCases[0]; ++c) {
    char text[1024], name[32];
    /* Each case has a file name of its own, so device files left by an earlier case can't stand in
       for ones that this case failed to build. */
    snprintf(name, sizeof name, "case%02u.txt", (unsigned)c);
    CasePath(text, name);
    WriteForm(text, kCases[c].text, kCases[c].form);
    Request(&request, text, &kCases[c].options);
    result = NULL;
    const rl_status status = rl_import(NULL, &request, NULL, &result);
    /* The check macro alone would not say which entry of the table failed; this prints the case's
       name and the library's reason first. */
    if (status != RL_OK) fprintf(stderr, "%s: %s\n", kCases[c].name, rl_error(NULL));
    CHECK_STATUS(status, RL_OK);
    CHECK_EQ(rl_import_lines(result), 2);
    CHECK_EQ(rl_import_records(result), 2);
    CHECK_EQ(rl_import_skipped(result), kCases[c].skipped);
    CHECK_EQ(rl_import_refusals(result), 0);
    /* Three files are expected even though the list has no lot column: the goods, index and lot
       files, the last of them empty. */
    CHECK_EQ(rl_import_file_count(result), 3);
    for (size_t i = 0; i < rl_import_file_count(result); ++i) {
      const rl_import_file* f = rl_import_file_at(result, i);
      char expected[1100];
      /* The counterpart is picked by the file's letter and not by its place in the result, so the
         order in which the files are listed does not matter. */
      snprintf(expected, sizeof expected, "%s%c", reference, f->letter);
      if (!SameBytes(f->name, expected))
        fprintf(stderr, "%s: %s differs from %s\n", kCases[c].name, f->name, expected);
      CHECK(SameBytes(f->name, expected));
    }
    rl_import_free(result);
  }
}

/* Imports lists that must be refused and looks at the result, the error text and the disk after
   each. The second part shows two of the same troubles, a long name and a list without records,
   accepted once the matching option is given. */
void TestRefusedListsBuildNothing(void) {
  char folder[1024];
  CasePath(folder, "a-folder");
  MakeFolder(folder);
  char longName[61];
  memset(longName, 'x', 60);
  longName[60] = '\0';
  /* This list is put together at run time, so the static table can't hold it; its case carries
     NULL and the loop writes this text instead. */
  char tooLong[256];
  snprintf(tooLong, sizeof tooLong, HEAD "1001\tFruit\t%s\tNZ\tkg\t3.49\r\n", longName);
  static const struct {
    const char* name;
    const char* text; /* NULL: the path is the folder */
    Options options;
    rl_status status;
    rl_finding_kind kind;
    unsigned long line;
    /* A 0 here means that the column is not compared, not that it has to be 0. */
    unsigned column;
  } kCases[] = {
      {"a decimal comma in a file read as it is",
       HEAD "1001\tFruit\tApple\tNZ\tkg\t3,49\r\n",
       {0},
       RL_REFUSED,
       RL_FINDING_DECIMAL_COMMA,
       2,
       6},
      {"a decimal comma in a file checked first",
       "key\tgroup\tname\torigin\tunit\tprice\n1001\tFruit\tApple\tNZ\tkg\t3,49\n",
       {0},
       RL_REFUSED,
       RL_FINDING_DECIMAL_COMMA,
       2,
       6},
      {"comma thousands not given",
       HEAD "1001\tFruit\tApple\tNZ\tkg\t1,234.50\r\n",
       {0},
       RL_REFUSED,
       RL_FINDING_THOUSANDS_MARKS,
       2,
       6},
      {"three decimals",
       HEAD "1001\tFruit\tApple\tNZ\tkg\t3.494\r\n",
       {0},
       RL_REFUSED,
       RL_FINDING_TOO_MANY_DECIMALS,
       2,
       6},
      {"a name too long", NULL /* tooLong */, {0}, RL_REFUSED, RL_FINDING_TOO_LONG, 2, 3},
      {"a blank line",
       HEAD ROW1 "\t\t\t\t\t\r\n" ROW1,
       {0},
       RL_REFUSED,
       RL_FINDING_BLANK_ROW,
       3,
       0},
      {"a header only", HEAD, {0}, RL_REFUSED, RL_FINDING_NO_RECORD, 0, 0},
      {"a separator that separates nothing",
       HEAD ROW1,
       {.separator = ';'},
       RL_REFUSED,
       RL_FINDING_SEPARATOR_UNUSED,
       0,
       0},
      {"a byte order mark against the encoding",
       "\xef\xbb\xbf" HEAD ROW1,
       {.encoding = RL_ENCODING_CP936},
       RL_REFUSED,
       RL_FINDING_BYTE_ORDER_MARK_AGAINST_ENCODING,
       0,
       0},
      {"a lone CR with LF line ends",
       "key\tgroup\tname\torigin\tunit\tprice\n1001\tFruit\tApp\rle\tNZ\tkg\t3.49\n",
       {.lineEnds = RL_LINE_ENDS_LF},
       RL_REFUSED,
       RL_FINDING_CARRIAGE_RETURN_IN_LINE,
       2,
       0},
      {"a folder", "", {0}, RL_FILE_ERROR, RL_FINDING_NOT_A_REGULAR_FILE, 0, 0},
  };
  for (size_t c = 0; c < sizeof kCases / sizeof kCases[0]; ++c) {
    char text[1024], name[32];
    snprintf(name, sizeof name, "case%02u.txt", (unsigned)c);
    /* A text with no characters selects the folder, whose path is then imported directly and
       nothing is written. A NULL text is a different case and takes the long-name list. */
    const int isFolder = kCases[c].text != NULL && kCases[c].text[0] == '\0';
    if (isFolder) {
      snprintf(text, sizeof text, "%s", folder);
    } else {
      CasePath(text, name);
      WriteText(text, kCases[c].text != NULL ? kCases[c].text : tooLong);
    }
    rl_import_request request;
    Request(&request, text, &kCases[c].options);
    rl_import_result* result = NULL;
    CHECK_STATUS(rl_import(NULL, &request, NULL, &result), kCases[c].status);
    /* Taken straight after the import it belongs to, before other library calls are made. */
    const char* error = rl_error(NULL);
    CHECK(result != NULL);
    /* A refusal still hands back a result, since the findings are read from it. Without one the
       remaining checks would have nothing to read, so the loop goes on to the next case. */
    if (result == NULL) continue;
    const rl_finding* first = rl_import_first_refusal(result);
    CHECK(first != NULL);
    if (first == NULL) {
      rl_import_free(result);
      continue;
    }
    if (first->kind != kCases[c].kind)
      fprintf(stderr, "%s: refused as %s: %s\n", kCases[c].name, first->name, first->what);
    CHECK_EQ(first->kind, kCases[c].kind);
    CHECK_EQ(first->severity, RL_REFUSAL);
    CHECK_EQ(first->line, kCases[c].line);
    if (kCases[c].column > 0) CHECK_EQ(first->column, kCases[c].column);
    CHECK(first->what[0] != '\0');
    CHECK(rl_import_refusals(result) >= 1);
    /* rl_error: the file, the place, the words, and that nothing went. */
    char where[1200];
    /* The expected wording follows how much of the place is known: path, line, column and words
       for a bad price, path and line for a blank row, and path and words when the finding is about
       the whole file. */
    if (first->line > 0 && first->column > 0)
      snprintf(where, sizeof where, "%s, line %lu, column %u: %s", text, (unsigned long)first->line,
               (unsigned)first->column, first->what);
    else if (first->line > 0)
      snprintf(where, sizeof where, "%s, line %lu", text, (unsigned long)first->line);
    else
      snprintf(where, sizeof where, "%s %s", text, first->what);
    CHECK_CONTAINS(error, where);
    CHECK_CONTAINS(error, "nothing is built or sent");
    CHECK_EQ(rl_import_file_count(result), 0);
    CHECK_EQ(rl_import_lines(result), 0);
    /* The list of files in the result is empty already; this looks on the disk too, for each of
       the three letters, so a file built and then merely left unreported would be noticed. */
    CHECK(!DeviceFileExists(text, 'G') && !DeviceFileExists(text, 'I') &&
          !DeviceFileExists(text, 'L'));
    rl_import_free(result);
  }

  /* What refuses a list, given as an option, lets it through with a
   * warning: texts cut, an empty list on purpose. */
  char text[1024];
  CasePath(text, "cut.txt");
  WriteText(text, tooLong);
  rl_import_request request;
  const Options cut = {.cut = 1};
  Request(&request, text, &cut);
  rl_import_result* result = NULL;
  CHECK_STATUS(rl_import(NULL, &request, NULL, &result), RL_OK);
  CHECK_EQ(rl_import_refusals(result), 0);
  CHECK_EQ(rl_import_count_of(result, RL_FINDING_CUT), 1);
  CHECK_EQ(rl_import_warnings(result), 1);
  const rl_finding* warning = rl_import_finding_at(result, 0);
  CHECK(warning != NULL && warning->kind == RL_FINDING_CUT && warning->severity == RL_WARNING &&
        warning->line == 2 && warning->column == 3);
  if (warning != NULL) CHECK_TEXT(warning->name, "cut");
  CHECK(rl_import_first_refusal(result) == NULL);
  CHECK(DeviceFileExists(text, 'G'));
  rl_import_free(result);

  CasePath(text, "empty.txt");
  WriteText(text, HEAD);
  const Options empty = {.allowEmpty = 1};
  Request(&request, text, &empty);
  CHECK_STATUS(rl_import(NULL, &request, NULL, &result), RL_OK);
  /* An empty list allowed on purpose still makes its three files, each of size 0, which differs
     from a refusal, where there are none. */
  CHECK_EQ(rl_import_lines(result), 0);
  CHECK_EQ(rl_import_file_count(result), 3);
  for (size_t i = 0; i < rl_import_file_count(result); ++i)
    CHECK_EQ(rl_import_file_at(result, i)->size, 0);
  rl_import_free(result);
}

void TestFindingsAreKeptAndCounted(void) {
  /* 25 decimal commas and 3 lines with a column too many: the first 20 of
   * a kind are kept, in the order found, every one is counted. */
  char text[1024];
  CasePath(text, "commas.txt");
  /* Room enough: the header takes 34 bytes, 25 rows take 22 each and three of them 11 more, 617 in
     all. More or longer rows have to stay within the 4096 bytes, since strcat does not check. */
  char content[4096] = HEAD;
  for (int i = 1; i <= 25; ++i) {
    char row[64];
    snprintf(row, sizeof row, "%d\tG\tn\tNZ\tkg\t12,80%s\r\n", 1000 + i,
             i <= 3 ? "\t1\t1\t\t\t\t\t\tx" : "");
    strcat(content, row);
  }
  WriteText(text, content);
  rl_import_request request;
  const Options none = {0};
  Request(&request, text, &none);
  request.check_only = 1;
  rl_import_result* result = NULL;
  CHECK_STATUS(rl_import(NULL, &request, NULL, &result), RL_REFUSED);
  CHECK_CONTAINS(rl_error(NULL), ", line 2, column 6: ");
  /* The error text spells out the first refusal and counts the others: 25 - 1 = 24. The three
     warnings are not part of that number. */
  CHECK_CONTAINS(rl_error(NULL), "24 more refusals");
  CHECK_EQ(rl_import_count_of(result, RL_FINDING_DECIMAL_COMMA), 25);
  CHECK_EQ(rl_import_count_of(result, RL_FINDING_EXTRA_COLUMNS), 3);
  CHECK_EQ(rl_import_count_of(result, RL_FINDING_TOO_LONG), 0);
  /* Numbers that are no finding kind are answered with 0 rather than used to look something up. */
  CHECK_EQ(rl_import_count_of(result, (rl_finding_kind)0), 0);
  CHECK_EQ(rl_import_count_of(result, (rl_finding_kind)99), 0);
  CHECK_EQ(rl_import_refusals(result), 25);
  CHECK_EQ(rl_import_warnings(result), 3);
  /* Of the 25 commas 20 are kept, and all 3 extra-column warnings, which makes 23. The limit holds
     per kind, so many findings of one kind do not push out those of another. */
  CHECK_EQ(rl_import_finding_count(result), 23);
  CHECK(rl_import_finding_at(result, 23) == NULL);
  unsigned long commaLine = 1;
  size_t commas = 0;
  for (size_t i = 0; i < rl_import_finding_count(result); ++i) {
    const rl_finding* f = rl_import_finding_at(result, i);
    if (f->kind != RL_FINDING_DECIMAL_COMMA) {
      CHECK_EQ(f->kind, RL_FINDING_EXTRA_COLUMNS);
      CHECK_EQ(f->severity, RL_WARNING);
      CHECK_TEXT(f->name, "extra-columns");
      continue;
    }
    ++commas;
    CHECK(f->line > commaLine);
    commaLine = (unsigned long)f->line;
    CHECK_TEXT(f->name, "decimal-comma");
    CHECK_EQ(f->severity, RL_REFUSAL);
    CHECK_EQ(f->column, 6);
    CHECK_CONTAINS(f->what, "12,80");
    CHECK_TEXT(f->device_gets, "0.12");
    CHECK(f->column_name[0] != '\0');
    CHECK(f->hint[0] != '\0');
    CHECK_EQ(f->other_line, 0);
  }
  CHECK_EQ(commas, 20);
  CHECK_EQ(commaLine, 21);
  const rl_finding* first = rl_import_first_refusal(result);
  CHECK(first != NULL && first->kind == RL_FINDING_DECIMAL_COMMA && first->line == 2);
  rl_import_free(result);

  /* A character the device cannot show: named by its code and as itself,
   * or by its code alone. */
  CasePath(text, "smile.txt");
  /* The four bytes are U+1F600 in UTF-8. The options leave the encoding open, so it also has to be
     recognised before the character can be named correctly. */
  WriteText(text, HEAD "1001\tFruit\tApple \xf0\x9f\x98\x80\tNZ\tkg\t3.49\r\n");
  for (int codesOnly = 0; codesOnly <= 1; ++codesOnly) {
    const Options o = {.codesOnly = codesOnly};
    Request(&request, text, &o);
    CHECK_STATUS(rl_import(NULL, &request, NULL, &result), RL_REFUSED);
    first = rl_import_first_refusal(result);
    CHECK(first != NULL && first->kind == RL_FINDING_NO_CODE_PAGE_936_FORM);
    if (first != NULL) {
      CHECK_CONTAINS(first->what, "U+1F600");
      /* Both sides are 0 or 1: with codesOnly 0 the character itself must be in the words, with 1
         it must be missing. The code is required either way by the check above. */
      CHECK(codesOnly == (strstr(first->what, "\xf0\x9f\x98\x80") == NULL));
    }
    rl_import_free(result);
  }
}

void TestCheckOnlyTouchesNothing(void) {
  char folder[1024], device[1100], trace[1100], text[1024];
  MakeVirtualDevice(folder, "device", NULL, NULL, NULL);
  snprintf(device, sizeof device, "virtual:%s", folder);
  snprintf(trace, sizeof trace, "%s/trace", folder);
  rl_device* handle = NULL;
  CHECK_STATUS(rl_open(device, trace, &handle), RL_OK);
  if (handle == NULL) return;
  CasePath(text, "list.csv");
  const char list[] = "key,group,name,origin,unit,price\n1001,Fruit,Apple,NZ,kg,3.49\n";
  WriteText(text, list);

  /* Disconnecting comes before the trace is measured, so whatever it writes is part of the first
     size, and a later connection would show in rl_is_connected as well as in the trace. */
  CHECK_STATUS(rl_disconnect(handle), RL_OK);
  size_t before = 0;
  char* opened = ReadWhole(trace, &before);
  free(opened);

  /* Static because 4000 events are a lot for a stack. The contents therefore outlive a pass and
     have to be cleared before each use. */
  static Events e;
  /* With a handle and without: the device is not opened, nothing more is
   * traced, no device file is made. */
  for (int withHandle = 0; withHandle <= 1; ++withHandle) {
    memset(&e, 0, sizeof e);
    /* Set after the clearing, which would otherwise wipe it and turn the file name comparison off. */
    e.checked = text;
    const rl_events events = {Keep, &e};
    rl_import_request request;
    const Options none = {0};
    Request(&request, text, &none);
    request.build_only = 0;
    request.check_only = 1;
    rl_import_result* result = NULL;
    CHECK_STATUS(rl_import(withHandle ? handle : NULL, &request, &events, &result), RL_OK);
    /* Records are counted by the check and lines by the building, so a list that was only checked
       has 1 record and 0 lines. */
    CHECK_EQ(rl_import_records(result), 1);
    CHECK_EQ(rl_import_lines(result), 0);
    CHECK_EQ(rl_import_file_count(result), 0);
    CHECK(!DeviceFileExists(text, 'G'));
    /* Its events: the check, in bytes of the file, to its end. */
    CHECK(e.count >= 2);
    for (size_t i = 0; i < e.count; ++i) {
      CHECK_EQ(e.events[i].phase, RL_PHASE_CHECKING);
      CHECK_EQ(e.events[i].unit, RL_UNIT_BYTES);
      /* The array includes the terminating zero, which is not written to the file, hence one less. */
      CHECK_EQ(e.events[i].total, sizeof list - 1);
      CHECK_EQ(e.events[i].pacing_ms, 0);
      if (i > 0) CHECK(e.events[i].done >= e.events[i - 1].done);
    }
    CHECK_EQ(e.otherFiles, 0);
    CHECK_EQ(e.events[0].done, 0);
    CHECK_EQ(e.events[e.count - 1].done, sizeof list - 1);
    rl_import_free(result);
  }
  CHECK_EQ(rl_is_connected(handle), 0);
  size_t after = 0;
  free(ReadWhole(trace, &after));
  CHECK_EQ(after, before);
  rl_close(handle);
}

void TestAPreparedListIsDownloaded(void) {
  char folder[1024], device[1100], text[1024], reference[1024];
  MakeVirtualDevice(folder, "device", NULL, NULL, NULL);
  snprintf(device, sizeof device, "virtual:%s", folder);
  rl_device* handle = NULL;
  CHECK_STATUS(rl_open(device, NULL, &handle), RL_OK);
  if (handle == NULL) return;
  /* The reference is built first and without the handle, so nothing of it reaches the device and
     the received files are numbered from the list's own download. */
  CasePath(reference, "reference.txt");
  WriteText(reference, kReference);
  rl_import_request request;
  const Options plain = {.encoding = RL_ENCODING_CP936};
  Request(&request, reference, &plain);
  rl_import_result* result = NULL;
  CHECK_STATUS(rl_import(NULL, &request, NULL, &result), RL_OK);
  rl_import_free(result);

  /* A spreadsheet's list: checked first, then read in the device's form,
   * built and downloaded. */
  CasePath(text, "list.csv");
  WriteText(text,
            "key,group,name,origin,unit,price\n1001,Fruit,Apple,NZ,kg,3.49\n"
            "1002,Veg," UTF8_NAME ",FR,kg,\"1,234.50\"\n");
  static Events e;
  memset(&e, 0, sizeof e);
  const rl_events events = {Keep, &e};
  /* The mark has to be given, as 1,234.50 would be refused without it. In the list the price is
     quoted because its comma would otherwise also separate two columns. */
  const Options o = {.thousands = ','};
  Request(&request, text, &o);
  request.build_only = 0;
  CHECK_STATUS(rl_import(handle, &request, &events, &result), RL_OK);
  CHECK_EQ(rl_import_lines(result), 2);
  int received = 0, notEmpty = 0;
  for (size_t i = 0; i < rl_import_file_count(result); ++i) {
    const rl_import_file* f = rl_import_file_at(result, i);
    char expected[1100], got[1200];
    snprintf(expected, sizeof expected, "%s%c", reference, f->letter);
    CHECK(SameBytes(f->name, expected));
    CHECK_EQ(f->sent, 1);
    if (f->size == 0) continue;
    /* Raised before the name is formed, so the first file that has content is looked for under
       0001. Empty files are passed over and take no number. */
    ++notEmpty;
    snprintf(got, sizeof got, "%s/received/%04d-c%02x.bin", folder, notEmpty, f->code);
    received += SameBytes(got, expected);
  }
  /* The goods and index files; the lot file is empty (no lot column). */
  CHECK_EQ(notEmpty, 2);
  CHECK_EQ(received, notEmpty);
  rl_import_free(result);

  /* The check, the reading, then the download; the pacing ahead at the
   * first pause is what the download sleeps (the index file's pause by the
   * lines the import read). */
  CHECK(e.count > 0 && e.count <= sizeof e.events / sizeof e.events[0]);
  /* One index runs through the next three loops, so each phase must begin where the one before
     ended; an event out of order stops a loop early and fails the check after it. */
  size_t i = 0;
  /* While the list is being checked the pacing of the coming download is reported as unknown; in a
     check only, where no download follows, it is 0. */
  for (; i < e.count && e.events[i].phase == RL_PHASE_CHECKING; ++i)
    CHECK_EQ(e.events[i].pacing_ms, RL_PACING_UNKNOWN);
  CHECK(i > 0);
  CHECK(i < e.count && e.events[i].phase == RL_PHASE_READING);
  for (; i < e.count && e.events[i].phase != RL_PHASE_PAUSING; ++i)
    CHECK(e.events[i].phase == RL_PHASE_READING || e.events[i].phase == RL_PHASE_BUILDING);
  CHECK(i < e.count);
  if (i >= e.count) return;
  unsigned long slept = 0;
  /* A pause is reported several times as it counts up, so just its closing event is added. One
     reported at 0, 100 and 200 of 200 ms adds 200 once. */
  for (size_t j = i; j < e.count; ++j)
    if (e.events[j].phase == RL_PHASE_PAUSING && e.events[j].done == e.events[j].total)
      slept += (unsigned long)e.events[j].total;
  CHECK_EQ(e.events[i].pacing_ms, slept);
  rl_close(handle);
}

void TestWhatIsFoundOrGiven(void) {
  char text[1024];
  CasePath(text, "list.csv");
  WriteText(text,
            "key,group,name,origin,unit,price\n\"1001\",\"Fruit\",\"Apple\",NZ,kg,3.49\n"
            "1002,Veg,Leek,FR,kg,1.20\n");
  rl_import_request request;
  const Options found = {0};
  Request(&request, text, &found);
  request.check_only = 1;
  rl_import_result* result = NULL;
  CHECK_STATUS(rl_import(NULL, &request, NULL, &result), RL_OK);
  const rl_detection* d = rl_import_detection(result);
  CHECK(d != NULL);
  if (d != NULL) {
    CHECK_EQ(d->separator, ',');
    CHECK_EQ(d->separator_found, 1);
    CHECK_EQ(d->line_ends, RL_LINE_ENDS_LF);
    CHECK_EQ(d->line_ends_found, 1);
    CHECK_EQ(d->quoting, RL_QUOTES_READ);
    CHECK_EQ(d->quotes_found, 1);
    CHECK_EQ(d->first_quoted_line, 2);
    CHECK_EQ(d->encoding, RL_ENCODING_CP936);
    /* Nothing in the text settles the encoding, so code page 936 is reported with its found flag
       at 0, and no note is made for it: the three notes are line ends, separator and quotes. */
    CHECK_EQ(d->encoding_found, 0);
    CHECK_EQ(d->byte_order_mark, 0);
    CHECK_EQ(d->sample_lines, 3);
  }
  CHECK_EQ(rl_import_note_count(result), 3);
  for (size_t i = 0; i < rl_import_note_count(result); ++i)
    CHECK_CONTAINS(rl_import_note_at(result, i), text);
  CHECK_CONTAINS(rl_import_note_at(result, 0), "line ends: LF");
  CHECK_CONTAINS(rl_import_note_at(result, 1), "separator: comma");
  CHECK_CONTAINS(rl_import_note_at(result, 2), "quoted fields: found in line 2");
  CHECK(rl_import_note_at(result, 3) == NULL);
  rl_import_free(result);

  /* Given, nothing is found, and quotes as data stay data. */
  const Options given = {
      .separator = ',', .lineEnds = RL_LINE_ENDS_LF, .quoting = RL_QUOTES_AS_DATA};
  Request(&request, text, &given);
  request.check_only = 1;
  CHECK_STATUS(rl_import(NULL, &request, NULL, &result), RL_OK);
  d = rl_import_detection(result);
  CHECK(d != NULL && d->separator == ',' && d->separator_found == 0 &&
        d->line_ends == RL_LINE_ENDS_LF && d->line_ends_found == 0 &&
        d->quoting == RL_QUOTES_AS_DATA && d->quotes_found == 0);
  /* Notes tell what was worked out from the file, so a request that gives these options itself
     gets none. */
  CHECK_EQ(rl_import_note_count(result), 0);
  rl_import_free(result);

  /* A byte order mark says the encoding. */
  WriteForm(text, "a,b\r\n", kUtf16LeMarked);
  Request(&request, text, &found);
  /* A list of two bare columns does not fit the goods kind, so the kind, its single code and the
     missing header are set after Request has filled in the rest. */
  request.kind = RL_IMPORT_BASE;
  request.codes[0] = 7;
  request.code_count = 1;
  request.header = 0;
  request.check_only = 1;
  CHECK_STATUS(rl_import(NULL, &request, NULL, &result), RL_OK);
  d = rl_import_detection(result);
  CHECK(d != NULL && d->encoding == RL_ENCODING_UTF16LE && d->byte_order_mark == 2);
  /* The encoding and the separator each get a note. The CR LF line ends get none, unlike the LF
     ends of the first list. */
  CHECK_EQ(rl_import_note_count(result), 2);
  CHECK_CONTAINS(rl_import_note_at(result, 0), "encoding: UTF-16 LE, by the byte order mark");
  CHECK_CONTAINS(rl_import_note_at(result, 1), "separator: comma");
  rl_import_free(result);
  /* The readers accept a NULL result and answer NULL or 0, so a caller may ask for them after an
     import that gave no result. */
  CHECK(rl_import_detection(NULL) == NULL);
  CHECK(rl_import_note_at(NULL, 0) == NULL);
  CHECK(rl_import_first_refusal(NULL) == NULL);
  CHECK(rl_import_finding_at(NULL, 0) == NULL);
  CHECK_EQ(rl_import_refusals(NULL) + rl_import_warnings(NULL) + rl_import_records(NULL) +
               rl_import_skipped(NULL) + rl_import_finding_count(NULL) + rl_import_note_count(NULL),
           0);
}

/* Puts one bad value at a time into a request that is otherwise good, so each refusal can be
   traced to that value. These are RL_BAD_INPUT with no result at all, unlike a refused list, which
   returns its findings. */
void TestBadPreparationOptions(void) {
  char text[1024];
  CasePath(text, "list.txt");
  WriteText(text, kReference);
  enum Field { kLineEnds, kEncoding, kQuoting, kDecimals, kThousands, kCommaBoth };
  static const struct {
    enum Field field;
    int value;
    const char* says;
  } kCases[] = {
      {kLineEnds, 6, "line_ends is 6, not one of"},
      {kLineEnds, -1, "line_ends is -1"},
      {kEncoding, 5, "encoding is 5"},
      {kQuoting, 3, "quoting is 3"},
      {kDecimals, 3, "decimals is 3"},
      {kThousands, '.', "thousands mark is 46"},
      {kThousands, 'x', "thousands mark is 120"},
      {kCommaBoth, ',', "cannot be given together"},
  };
  for (size_t c = 0; c < sizeof kCases / sizeof kCases[0]; ++c) {
    rl_import_request request;
    const Options none = {0};
    Request(&request, text, &none);
    const int v = kCases[c].value;
    switch (kCases[c].field) {
      /* The number is copied in as bytes, so a value outside the enumeration arrives unchanged.
         This relies on the enumeration having the size of an int. */
      case kLineEnds: memcpy(&request.line_ends, &v, sizeof v); break;
      case kEncoding: memcpy(&request.encoding, &v, sizeof v); break;
      case kQuoting: memcpy(&request.quoting, &v, sizeof v); break;
      case kDecimals: memcpy(&request.decimals, &v, sizeof v); break;
      case kThousands: request.thousands = v; break;
      /* The comma is a valid thousands mark by itself, so what is refused here is the pair: it
         can't be both that and the decimal mark. */
      case kCommaBoth:
        request.thousands = v;
        request.decimal_comma = 1;
        break;
    }
    /* Starts as a pointer that is not NULL and is never followed, so the check below proves that
       the import cleared it and did not just leave it alone. */
    rl_import_result* result = (rl_import_result*)&request;
    CHECK_STATUS(rl_import(NULL, &request, NULL, &result), RL_BAD_INPUT);
    CHECK(result == NULL);
    CHECK_CONTAINS(rl_error(NULL), kCases[c].says);
    CHECK(!DeviceFileExists(text, 'G'));
  }
}

void TestTheCheckStopsOnRequest(void) {
  /* A list long enough to be checked in several pieces. */
  char text[1024];
  CasePath(text, "long.csv");
  /* Binary mode keeps each LF a single byte on every platform. */
  FILE* f = fopen(text, "wb");
  CHECK(f != NULL);
  if (f == NULL) return;
  fputs("key,group,name,origin,unit,price\n", f);
  /* The rows are 32 to 36 bytes long, about 709,000 bytes with the header, so the check still has
     much to read when it is asked to stop. */
  for (int i = 0; i < 20000; ++i) fprintf(f, "%d,Fruit,Apple %d,NZ,kg,3.49\n", 100000 + i, i);
  fclose(f);

  char folder[1024], device[1100], trace[1100];
  MakeVirtualDevice(folder, "device", NULL, NULL, NULL);
  snprintf(device, sizeof device, "virtual:%s", folder);
  snprintf(trace, sizeof trace, "%s/trace", folder);
  rl_device* handle = NULL;
  CHECK_STATUS(rl_open(device, trace, &handle), RL_OK);
  if (handle == NULL) return;
  /* Measured after the open, whose own entries are thus left out of the comparison at the end. */
  size_t before = 0;
  free(ReadWhole(trace, &before));
  static Events e;
  memset(&e, 0, sizeof e);
  e.stopAt = 2;
  const rl_events events = {Keep, &e};
  rl_import_request request;
  const Options none = {0};
  Request(&request, text, &none);
  /* With building alone switched off and check_only not set, this is a full download, and just the
     callback's answer keeps it from reaching the device. */
  request.build_only = 0;
  rl_import_result* result = NULL;
  CHECK_STATUS(rl_import(handle, &request, &events, &result), RL_CANCELLED);
  /* The error is asked of the handle that was passed to the import; the tests without a handle ask
     with NULL. */
  CHECK_CONTAINS(rl_error(handle), "cancelled while");
  CHECK_CONTAINS(rl_error(handle), "nothing is built or sent");
  /* No event after the one that asked, and it was not the last piece. */
  CHECK_EQ(e.count, 2);
  CHECK(e.events[1].phase == RL_PHASE_CHECKING && e.events[1].done < e.events[1].total);
  CHECK(result != NULL);
  CHECK_EQ(rl_import_file_count(result), 0);
  rl_import_free(result);
  CHECK(!DeviceFileExists(text, 'G'));
  /* Nothing was traced after the open: the download never began. */
  size_t after = 0;
  free(ReadWhole(trace, &after));
  CHECK_EQ(after, before);
  rl_close(handle);
}
