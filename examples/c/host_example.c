/*
 * A host program against the public header: connects to the device,
 * imports a goods list, waits for one record the device pushes and decodes
 * it as a transaction record.
 *
 *   host_example GOODS
 *
 * GOODS is a goods list: tab-separated columns, a header line first (see
 * examples/goods.txt). Without hardware, run it on the virtual device with a
 * record waiting in its input file:
 *
 *   RETAILLINK_DEVICE=virtual:DIR host_example goods.txt
 *
 * Builds as C99 on Linux (link -lretaillink) and Windows (MinGW: link
 * libretaillink.dll.a; MSVC: link retaillink.lib).
 */
#include <stdio.h>
#include <string.h>

#include "retaillink.h"

/* The fields of a transaction record, in the order AnalyseData2 writes
 * them. */
static const char* const kFieldNames[] = {"text 1", "text 2",        "text 3",  "text 4",
                                          "text 5", "value 2",       "value 1", "number",
                                          "kind",   "record number", "date"};
enum { kFieldCount = sizeof kFieldNames / sizeof kFieldNames[0] };

/* Prints the fields of a decoded text: each field ends with the byte 0x01.
 * The decoder writes no terminating zero, so text was zero-filled first and
 * is one byte longer than the decoder ever writes. A tab in text 3 comes
 * out as 0x01 as well, so only a text of exactly eleven fields is labelled
 * by position. */
static void PrintFields(const char* text) {
  const char* fields[RETAILLINK_TRANSACTION_TEXT_SIZE];
  size_t lengths[RETAILLINK_TRANSACTION_TEXT_SIZE];
  int count = 0;
  const char* p = text;
  const char* end;
  int i;
  while ((end = strchr(p, '\x01')) != NULL) {
    fields[count] = p;
    lengths[count] = (size_t)(end - p);
    ++count;
    p = end + 1;
  }
  for (i = 0; i < count; ++i) {
    if (count == kFieldCount) {
      printf("%s: %.*s\n", kFieldNames[i], (int)lengths[i], fields[i]);
    } else {
      printf("field %d: %.*s\n", i + 1, (int)lengths[i], fields[i]);
    }
  }
}

int main(int argc, char** argv) {
  /* The listener fills at most RETAILLINK_LISTENER_BUFFER_SIZE bytes; the
   * decoder may read up to RETAILLINK_TRANSACTION_RECORD_SIZE, so the
   * record buffer has the larger size. */
  static unsigned char record[RETAILLINK_TRANSACTION_RECORD_SIZE];
  static char text[RETAILLINK_TRANSACTION_TEXT_SIZE + 1];
  unsigned char head[RETAILLINK_HEAD_SIZE];
  int rc;
  int length = -1;
  int tries;

  if (argc != 2) {
    fprintf(stderr, "usage: %s GOODS\n", argv[0]);
    return 2;
  }

  /* 0: the device is open; -2: none (or more than one) attached. */
  rc = AttemptConnection();
  printf("AttemptConnection: %d\n", rc);
  if (rc != 0) return 1;

  /* Header line, tab-separated, goods/index/lot files announced with the
   * codes 1, 4 and 5. The result is the number of goods lines read. */
  rc = ImportText2(argv[1], 1, "\t");
  printf("ImportText2: %d\n", rc);
  if (rc < 0) {
    USB_Close();
    return 1;
  }

  /* Each call waits up to a second for a report; give the device half a
   * minute to send its record. */
  for (tries = 0; tries < 30 && length < 0; ++tries) length = Listener2(record);
  printf("Listener2: %d\n", length);
  if (length < 0) {
    USB_Close();
    return 1;
  }

  /* Listener2 leaves the kind byte at 3 and the body from byte 4: layout 1. */
  rc = AnalyseData2(record, length, 1, head, text);
  printf("AnalyseData2: %d\n", rc);
  printf("head: %02x %02x %02x %02x\n", head[0], head[1], head[2], head[3]);
  PrintFields(text);

  printf("USB_Close: %d\n", USB_Close());
  return 0;
}
