/*
 * The reference session: every function of retaillink.h called once or
 * more on the virtual device, printed as a transcript. The Python package
 * (bindings/python/tests/session.py) and the C# declarations
 * (bindings/csharp/Session.cs) run the same steps and must print the same
 * lines.
 *
 *     RETAILLINK_DEVICE=virtual:DIR session_reference EXAMPLES
 *
 * DIR is a fresh folder; EXAMPLES holds goods.txt, goods-k8.txt, base.txt
 * and bill.txt, which are copied into DIR, next to file.bin (the bytes 0 to
 * 129) and an empty empty.bin.
 *
 * Each step prints one line "Function arguments = result", then what the
 * function filled: "  buffer HEX" (a listener's buffer without its trailing
 * zero bytes), "  head HEX", "  text HEX" (what a decoder wrote), "  block
 * HEX" (an answer); then every line the trace got during the step ("  trace
 * LINE"; the trace is emptied after each step) and every file the device
 * received ("  received NAME SIZE FNV-1a-32").
 */
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "retaillink.h"

/* Path of the device folder without its "virtual:" prefix. main sets it once, before the first
   path_of or write_file, and refuses paths of 480 characters or more, so the short names joined to
   it are not cut. */
static char folder[512];
/* Names end_step has already reported, kept for the whole run so that a file is listed only in the
   step it first shows up in. Names beyond 64 are not reported. */
static char received_seen[64][256];
static int received_count;

static void die(const char* what) {
  perror(what);
  /* Does not return, so callers may use a file handle or path right after their check. The status
     is the same 2 that main gives for wrong usage. */
  exit(2);
}

/* out = a "/" b, cut to size - 1 bytes. */
static void join(char* out, size_t size, const char* a, const char* b) {
  /* Every write keeps n + 1 < size, which leaves one byte for the closing zero, so size must be at
     least 1. With b NULL no slash is added and the call is a plain bounded copy; with size 4,
     "abcde" becomes "abc". */
  size_t n = 0;
  for (const char* p = a; *p && n + 1 < size; ++p) out[n++] = *p;
  if (b && n + 1 < size) out[n++] = '/';
  for (const char* p = b ? b : ""; *p && n + 1 < size; ++p) out[n++] = *p;
  out[n] = 0;
}

/* The bound is fixed here, so out must point to at least 1024 bytes. */
static void path_of(char* out, const char* name) { join(out, 1024, folder, name); }

/* Mode "wb" replaces the file, "ab" adds to its end; push relies on the latter to queue several
   reports. */
static void write_file(const char* name, const unsigned char* data, size_t size, const char* mode) {
  char path[1024];
  path_of(path, name);
  FILE* f = fopen(path, mode);
  /* The result of fclose counts too, because buffered bytes may reach the disk only then and a
     full disk would otherwise go unnoticed. */
  if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) die(path);
}

static void copy_example(const char* examples, const char* name) {
  char from[1024];
  join(from, sizeof from, examples, name);
  FILE* f = fopen(from, "rb");
  if (!f) die(from);
  /* Static to keep 64 KiB off the stack. One fread fills it, so an example is copied up to 65536
     bytes. */
  static unsigned char data[1 << 16];
  size_t size = fread(data, 1, sizeof data, f);
  fclose(f);
  write_file(name, data, size, "wb");
}

/* Appends one report to the device's "input" file as a line of hex digits. Two digits a byte and
   the newline must fit in 512 characters: 61 bytes take 123, and 255 bytes are the most that fit. */
static void push(const unsigned char* report, size_t size) {
  char line[512];
  size_t n = 0;
  for (size_t i = 0; i < size; ++i)
    n += (size_t)snprintf(line + n, sizeof line - n, "%02x", report[i]);
  /* Overwrites the zero that snprintf left. None is needed after it, since the line is written by
     its count n. */
  line[n++] = '\n';
  write_file("input", (const unsigned char*)line, n, "ab");
}

static void print_hex(const char* label, const unsigned char* data, size_t size) {
  printf("  %s ", label);
  for (size_t i = 0; i < size; ++i) printf("%02x", data[i]);
  printf("\n");
}

/* The buffer without its trailing zero bytes. */
static void print_buffer(const unsigned char* data, size_t size) {
  while (size > 0 && data[size - 1] == 0) --size;
  /* A buffer of zeros alone shrinks to size 0 and prints the label with no digits. */
  print_hex("buffer", data, size);
}

/* A decoder's text: the bytes before the first untouched byte 0xEE. */
static void print_text(const char* text, size_t size) {
  /* Works only if the caller filled text with 0xEE before the decoder ran. Zero bytes the decoder
     wrote are printed, so terminators show up in the transcript; size stops the scan when no 0xEE
     is left. */
  size_t n = 0;
  while (n < size && (unsigned char)text[n] != 0xEE) ++n;
  print_hex("text", (const unsigned char*)text, n);
}

static uint32_t fnv1a(const unsigned char* data, size_t size) {
  uint32_t h = 2166136261u;
  /* The xor comes before the multiplication, which is what sets FNV-1a apart from FNV-1. The
     product wraps modulo 2^32, and empty input gives the start value, 811c9dc5. */
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

/* qsort passes pointers to whole 256-byte rows; a row starts with its string, so the pointer
   serves as the string itself. */
static int by_name(const void* a, const void* b) { return strcmp((const char*)a, (const char*)b); }

/* The trace since the last step, emptied, then the files received since. */
static void end_step(void) {
  char path[1024];
  path_of(path, "trace");
  /* A missing trace file is no error: the step then has no trace lines. */
  FILE* f = fopen(path, "r");
  if (f) {
    char line[512];
    while (fgets(line, sizeof line, f)) printf("  trace %s", line);
    fclose(f);
    /* Opening with "w" cuts the file to nothing, so the next step prints only its own lines. The
       read handle is closed first. */
    f = fopen(path, "w");
    if (f) fclose(f);
  }
  path_of(path, "received");
  DIR* dir = opendir(path);
  /* Without a "received" folder there is nothing to list, and the step ends here. */
  if (!dir) return;
  static char names[64][256];
  int count = 0;
  for (struct dirent* e; (e = readdir(dir)) != NULL;) {
    /* The dot test drops "." and ".." along with hidden names. With b NULL, join copies the name,
       which must be done now because readdir may reuse its entry. */
    if (e->d_name[0] != '.' && count < 64) join(names[count++], 256, e->d_name, NULL);
  }
  closedir(dir);
  /* readdir gives names in no fixed order; sorting keeps the transcript the same from run to run. */
  qsort(names, (size_t)count, sizeof names[0], by_name);
  for (int i = 0; i < count; ++i) {
    int seen = 0;
    for (int j = 0; j < received_count; ++j) seen |= strcmp(received_seen[j], names[i]) == 0;
    /* Files are told apart by name alone, so one that is later rewritten under the same name is
       not printed again. */
    if (seen || received_count == 64) continue;
    join(received_seen[received_count++], 256, names[i], NULL);
    /* Large enough for the longest case: 1023 characters of path, a slash, 255 of name and the
       closing zero make 1280. */
    char file[1300];
    join(file, sizeof file, path, names[i]);
    FILE* r = fopen(file, "rb");
    if (!r) die(file);
    static unsigned char data[1 << 16];
    size_t size = fread(data, 1, sizeof data, r);
    fclose(r);
    printf("  received %s %zu %08x\n", names[i], size, (unsigned)fnv1a(data, size));
  }
}

/* Sets one of the control files in the device folder; NULL content removes it. The result of
   remove is ignored, so a file that is already gone does no harm. */
static void set_file(const char* name, const char* content) {
  if (content) {
    write_file(name, (const unsigned char*)content, strlen(content), "wb");
  } else {
    char path[1024];
    path_of(path, name);
    remove(path);
  }
}

static const unsigned char kSample[] = {
    0x01, 0x35, 0x00, 0x31, 0x01, 0x04, 0x0a, 0x02, 0x05, 0x07, 0x00, 0x00, 0x07, 0x26,
    0x12, 0x05, 0x10, 0x30, 0x00, 0x00, 0x00, 0x01, 0x5d, 0x00, 0x00, 0x01, 0xb4, '1',
    '0',  '0',  '1',  'A',  'p',  'p',  'l',  'e',  ' ',  'G',  'a',  'l',  'a',  'k',
    'g',  'L',  '2',  '3',  '0',  '1',  's',  'c',  'a',  'l',  'e',  ' ',  '1'};

/* Runs one of three decoders on a zero-padded copy of the record, which may be at most 800 bytes
   long. Any name but the first two selects AnalyseDataT4. text_size only limits what print_text
   scans and must not exceed 600. */
static void transaction(const char* name, const unsigned char* record, size_t size, int layout,
                        size_t text_size) {
  unsigned char buffer[800] = {0};
  memcpy(buffer, record, size);
  unsigned char head[4];
  char text[600];
  memset(text, 0xEE, sizeof text);
  int rc;
  if (strcmp(name, "AnalyseData2") == 0) {
    rc = AnalyseData2(buffer, 0, layout, head, text);
  } else if (strcmp(name, "AnalyseDataK8") == 0) {
    rc = AnalyseDataK8(buffer, 0, layout, head, text);
  } else {
    rc = AnalyseDataT4(buffer, 0, layout, head, text);
  }
  printf("%s layout %d = %d\n", name, layout, rc);
  print_hex("head", head, 4);
  print_text(text, text_size);
  end_step();
}

static void query(const unsigned char* record, size_t size) {
  /* The copy gives the decoder a full-size record with zeros after the given bytes; size must not
     exceed RETAILLINK_QUERY_RECORD_SIZE. */
  unsigned char buffer[RETAILLINK_QUERY_RECORD_SIZE] = {0};
  memcpy(buffer, record, size);
  unsigned char head[4];
  char text[RETAILLINK_QUERY_TEXT_SIZE];
  memset(text, 0xEE, sizeof text);
  int rc = AnalyseQueryData(buffer, 0, head, text);
  printf("AnalyseQueryData kind %d = %d\n", record[5], rc);
  print_hex("head", head, 4);
  /* After a negative result only the head is printed, with no text line. */
  if (rc >= 0) print_text(text, sizeof text);
  end_step();
}

/* end is the index after the last byte written, not a count, and must not be below offset. Callers
   pass the Return function's call as this argument, so the buffer is already filled when the body
   runs. */
static void answer(const char* name, int offset, int end, const unsigned char* buffer) {
  printf("%s %d = %d\n", name, offset, end);
  print_hex("block", buffer + offset, (size_t)(end - offset));
  end_step();
}

/* The listener runs as the argument rc, before the body prints its buffer. size is how much of the
   buffer to look at; a negative rc prints no buffer line. */
static void listened(const char* name, int rc, const unsigned char* buffer, size_t size) {
  printf("%s = %d\n", name, rc);
  if (rc >= 0) print_buffer(buffer, size);
  end_step();
}

int main(int argc, char** argv) {
  const char* device = getenv("RETAILLINK_DEVICE");
  if (argc != 2 || !device || strncmp(device, "virtual:", 8) != 0) {
    fprintf(stderr, "usage: RETAILLINK_DEVICE=virtual:DIR %s EXAMPLES\n", argv[0]);
    return 2;
  }
  /* Checked before the copy, because join would silently shorten the path and the session would
     work in a different folder. */
  if (strlen(device + 8) >= sizeof folder - 32) {
    fprintf(stderr, "the device folder's path is too long\n");
    return 2;
  }
  join(folder, sizeof folder, device + 8, NULL);
  const char* examples[] = {"goods.txt", "goods-k8.txt", "base.txt", "bill.txt"};
  for (int i = 0; i < 4; ++i) copy_example(argv[1], examples[i]);
  unsigned char file[130];
  for (int i = 0; i < 130; ++i) file[i] = (unsigned char)i;
  write_file("file.bin", file, sizeof file, "wb");
  /* Writing 0 bytes returns 0, which equals size, so write_file accepts it and leaves an empty
     file. */
  write_file("empty.bin", file, 0, "wb");
  char path[1024], missing[1024], empty[1024], goods[1024], goods_k8[1024], base[1024], bill[1024];
  path_of(path, "file.bin");
  path_of(missing, "missing.bin");
  path_of(empty, "empty.bin");
  path_of(goods, "goods.txt");
  path_of(goods_k8, "goods-k8.txt");
  path_of(base, "base.txt");
  path_of(bill, "bill.txt");
  /* Takes up whatever the trace and the received folder hold already, so that it is not counted to
     the first step. */
  end_step();

  /* Connection and command reports. */
  const char* t = test();
  printf("test = ");
  /* The bytes need not be ASCII, hence the hex. Without the cast a negative char would be widened
     and print as eight digits, such as ffffffb2. */
  for (const char* p = t; *p; ++p) printf("%02x", (unsigned char)*p);
  printf("\n");
  end_step();
  /* The call runs while printf's arguments are evaluated, so its result line comes out before the
     trace lines that end_step prints. The steps below follow the same pattern. */
  printf("AttemptConnection = %d\n", AttemptConnection());
  end_step();
  printf("DownloadDATA 1000 6 = %d\n", DownloadDATA(1000, 6));
  end_step();
  printf("DownloadDATA2 0 7 = %d\n", DownloadDATA2(0, 7));
  end_step();
  printf("DownloadDATABILL 5 = %d\n", DownloadDATABILL(5));
  end_step();
  printf("DownloadDATAMACHINE 6 = %d\n", DownloadDATAMACHINE(6));
  end_step();
  printf("DownloadDATACOMPANY 7 = %d\n", DownloadDATACOMPANY(7));
  end_step();
  printf("DownloadCMD file.bin 9 = %d\n", DownloadCMD(path, 9));
  end_step();
  printf("ItemDownloadCMD file.bin = %d\n", ItemDownloadCMD(path));
  end_step();
  printf("FIREDownloadCMD missing.bin = %d\n", FIREDownloadCMD(missing));
  end_step();
  printf("IndexDownloadCMD empty.bin = %d\n", IndexDownloadCMD(empty));
  end_step();
  printf("LotDownloadCMD file.bin = %d\n", LotDownloadCMD(path));
  end_step();
  printf("BillDataDownloadCMD file.bin = %d\n", BillDataDownloadCMD(path));
  end_step();
  printf("UploadCMD 3 = %d\n", UploadCMD(3));
  end_step();
  printf("ItemUploadCMD = %d\n", ItemUploadCMD());
  end_step();

  /* Transfer. */
  printf("DownloadCMD file.bin 9 = %d\n", DownloadCMD(path, 9));
  end_step();
  printf("Transferfile file.bin = %d\n", Transferfile(path));
  end_step();
  printf("Transferfile (empty path) = %d\n", Transferfile(""));
  end_step();
  printf("Transferfile missing.bin = %d\n", Transferfile(missing));
  end_step();
  unsigned char block[70];
  /* The largest value is 69 * 3 = 207, so no byte wraps and each one differs from the others. */
  for (int i = 0; i < 70; ++i) block[i] = (unsigned char)(i * 3);
  printf("TransmitToDevice 70 = %d\n", TransmitToDevice(block, sizeof block));
  end_step();
  /* Starts one byte into the block, so the three bytes sent are 3, 6 and 9. */
  printf("TransmitToDevice2 3 = %d\n", TransmitToDevice2(block + 1, 3));
  end_step();

  /* Listeners. */
  unsigned char buffer[RETAILLINK_LISTENER_POS_BUFFER_SIZE];
  /* Cleared before most listener calls so that bytes of an earlier record cannot appear in the
     printed buffer. All listeners share this one, sized for ListenerPOS. */
  memset(buffer, 0, sizeof buffer);
  /* The report must be queued before the listener is called, since nothing else supplies input
     during the call. */
  push(kSample, sizeof kSample);
  listened("ListenerUSBCMD", ListenerUSBCMD(buffer), buffer, RETAILLINK_LISTENER_BUFFER_SIZE);
  memset(buffer, 0, sizeof buffer);
  push(kSample, sizeof kSample);
  listened("Listener3t", Listener3t(buffer), buffer, RETAILLINK_LISTENER_BUFFER_SIZE);
  memset(buffer, 0, sizeof buffer);
  unsigned char report[61];
  report[0] = 0x01;
  report[1] = 59;
  /* The three reports carry separate ranges, 0x10 to 0x49, 0x60 to 0x99 and 0xA0 to 0xA9, so each
     byte in the printed buffer can be traced to its report. */
  for (int i = 0; i < 58; ++i) report[2 + i] = (unsigned char)(0x10 + i);
  report[60] = 0xF0;
  push(report, 61);
  for (int i = 0; i < 58; ++i) report[2 + i] = (unsigned char)(0x60 + i);
  push(report, 61);
  report[1] = 10;
  for (int i = 0; i < 10; ++i) report[2 + i] = (unsigned char)(0xA0 + i);
  /* Sends 2 leading bytes and 10 new ones. The array still holds the rest of the second report,
     which stays out because of the size 12. */
  push(report, 12);
  listened("ListenerPOS 40", ListenerPOS(buffer, 40), buffer, RETAILLINK_LISTENER_POS_BUFFER_SIZE);
  memset(buffer, 0, sizeof buffer);
  /* Called with no report pushed for it. The next call gets one and writes to the same buffer,
     which is not cleared in between. */
  listened("Listener2", Listener2(buffer), buffer, RETAILLINK_LISTENER_BUFFER_SIZE);
  push(kSample, sizeof kSample);
  listened("Listener2", Listener2(buffer), buffer, RETAILLINK_LISTENER_BUFFER_SIZE);

  /* Decoders: first the record Listener2 read. */
  transaction("AnalyseData2", buffer, RETAILLINK_LISTENER_BUFFER_SIZE, 1, 324);
  const unsigned char tabs[] = {
      0x01, 0x2A, 0x00, 0x35, 0xA7, 0x05, 0x04, 0x03, 0x02, 0x04, 0x00, 0x12, 0x34, 0x17, 0x07,
      0x13, 0x09, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0x9C, 0x00, 0x00, 0x30, 0x39, 'G',  'O',  'O',
      'D',  'S',  '4',  '7',  '1',  '1',  'a',  '\t', 'b',  'K',  'G',  'n',  'o',  0x01, 'e'};
  transaction("AnalyseData2", tabs, sizeof tabs, 1, 324);
  const unsigned char empty3[] = {0x01, 0x2A, 0x22, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00, 0x01, 0x00,
                                  0x00, 0x00, 0x05, 0x21, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00,
                                  0x00, 0x64, 0xFF, 0xFF, 0xFF, 0xFF, 'A',  'B',  'Z'};
  transaction("AnalyseData2", empty3, sizeof empty3, 0, 324);
  const unsigned char k8[] = {0x01, 0x2A, 0x00, 0x42, 0x03, 0x02, 0x02, 0x00, 0x00, 0x00,
                              0x00, 0x09, 0x01, 0x00, 0x00, 0x07, 0x21, 0x01, 0x02, 0x03,
                              0x04, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x96, 0xFF, 0xFF,
                              0xFF, 0x38, 'T',  '1',  'T',  '2',  'H',  'E',  'A',  'D',
                              '\t', 'T',  'A',  'I',  'L',  'E'};
  transaction("AnalyseDataK8", k8, sizeof k8, 1, 581);
  /* The same record and layout as for AnalyseDataK8, so the two results can be compared line by
     line. */
  transaction("AnalyseDataT4", k8, sizeof k8, 1, 581);
  {
    unsigned char r[RETAILLINK_525_RECORD_SIZE] = {0x01, 0x20, 0x00, 0x10, 20,   0xA3, 20,
                                                   0x00, 0x00, 0x05, 0xDC, 0x01, 0x02, 'A',
                                                   'B',  0,    'C',  'D',  0,    'E'};
    /* Copies 6 bytes without the string's closing zero. They fill positions 26 to 31, just up to
       the 32 passed to AnalyseData525. */
    memcpy(r + 26, "TAIL\x55\x66", 6);
    char text[RETAILLINK_525_TEXT_SIZE];
    memset(text, 0xEE, sizeof text);
    printf("AnalyseData525 32 = %d\n", AnalyseData525(r, 32, 0, text));
    print_text(text, sizeof text);
    end_step();
  }
  const unsigned char kind1[] = {0x01, 0x07, 0x05, 0x00, 0x09, 0x01, 0x03};
  query(kind1, sizeof kind1);
  unsigned char kind16[64] = {0x01, 0x07, 0x05, 0x00, 0x09, 16, 0x03, 0x2A, 50, 2, 1};
  /* The 50 letters run from A to Z and on to X, filling positions 11 to 60; the three bytes copied
     next complete the 64-byte array. */
  for (int i = 0; i < 50; ++i) kind16[11 + i] = (unsigned char)('A' + i % 26);
  memcpy(kind16 + 61, "BCD", 3);
  query(kind16, sizeof kind16);
  const unsigned char kind2[] = {0x01, 0x07, 0x05, 0x00, 0x09, 0x02,
                                 0x06, 0x21, 3,    0x41, 0x00, 0x42};
  query(kind2, sizeof kind2);
  const unsigned char kind7[] = {0x01, 0x07, 0x05, 0x00, 0x09, 0x07};
  query(kind7, sizeof kind7);

  /* Answers, then one sent. */
  unsigned char answers[128];
  /* Cleared once only: the later answers start at 0 and overwrite the earlier ones, and answer
     prints just the range from offset to end. */
  memset(answers, 0, sizeof answers);
  answer("ReturnGoodsInfo", 4, ReturnGoodsInfo(answers, 4, "ABC", "", "XY", "", "19.99", ""),
         answers);
  answer("ReturnGoodsInfo3", 0,
         ReturnGoodsInfo3(answers, 0, "N", "", "A", "B", "Q", "4", "1.15", "-2.5", "1e2", 300),
         answers);
  /* Kept in a variable because it is needed again: with offset 0 the end index is also the number
     of bytes to transmit. */
  int end = ReturnLotInfo2(answers, 0, "L1", "", "X", "1.5");
  answer("ReturnLotInfo2", 0, end, answers);
  printf("TransmitToDevice %d = %d\n", end, TransmitToDevice(answers, (unsigned int)end));
  end_step();

  /* Frames and codes. */
  const unsigned char frames[][8] = {{0x01, 0x00, 0x03},
                                     {0x00, 0x00, 0x93},
                                     {0xFD, 0xFC, 0xFF},
                                     {0xFD, 0xFC, 0x02},
                                     {0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x07},
                                     {0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x08},
                                     {0xFD, 0xFA}};
  /* True length of each frame, in the same order as the rows above, whose unused bytes are zero. A
     new frame needs an entry here and a higher loop limit. */
  const int lengths[] = {3, 3, 3, 3, 8, 8, 2};
  for (int i = 0; i < 7; ++i) {
    printf("CheckData %d = %d\n", i, CheckData(frames[i], lengths[i]));
  }
  unsigned char code[3];
  /* The function returns the pointer it was given, so its call can stand as the data argument. Its
     name serves as the label, and the line has no "= result". */
  print_hex("GetOpenCode", GetOpenCode(code), 3);
  print_hex("GetCloseCode", GetCloseCode(code), 3);
  end_step();

  /* Imports. */
  printf("ImportText2 goods.txt = %d\n", ImportText2(goods, 1, "\t"));
  end_step();
  printf("ImportTextCMD goods.txt 1 4 5 = %d\n", ImportTextCMD(goods, 1, "\t", 1, 4, 5));
  end_step();
  printf("ImportTextCMDi goods.txt 1 4 5 = %d\n", ImportTextCMDi(goods, 0, "\t", 1, 4, 5));
  end_step();
  printf("ImportTextCMDK8 goods-k8.txt 1 4 = %d\n", ImportTextCMDK8(goods_k8, 1, "\t", 1, 4));
  end_step();
  printf("ImportTextCMDT4 goods-k8.txt 1 4 = %d\n", ImportTextCMDT4(goods_k8, 1, "\t", 1, 4));
  end_step();
  printf("ImportTextBase base.txt 7 = %d\n", ImportTextBase(base, 1, ",", 7));
  end_step();
  printf("ImportTextBill bill.txt 6 3 = %d\n", ImportTextBill(bill, 1, ",", 6, 3));
  end_step();
  printf("ImportText2 missing.bin = %d\n", ImportText2(missing, 1, "\t"));
  end_step();

  /* No device attached, then one that does not open. */
  set_file("attached", "0");
  printf("ImportText2 goods.txt (no device) = %d\n", ImportText2(goods, 1, "\t"));
  end_step();
  printf("AttemptConnection (no device) = %d\n", AttemptConnection());
  end_step();
  /* The device is attached again before open-status is set, so the next failure comes from opening
     and not from a missing device. */
  set_file("attached", NULL);
  set_file("open-status", "1");
  printf("AttemptConnection (open fails) = %d\n", AttemptConnection());
  end_step();
  set_file("open-status", NULL);
  /* With both control files gone the connection is tried once more, ahead of the two closes. */
  printf("AttemptConnection = %d\n", AttemptConnection());
  end_step();
  printf("USB_Close = %d\n", USB_Close());
  end_step();
  /* Repeated at once, so the transcript also shows what a close gives right after another close. */
  printf("USB_Close = %d\n", USB_Close());
  end_step();
  return 0;
}
