/* A host program for scripts/bench: runs ImportTextCMD on a goods list a
 * number of times in one process, as a host application does, and prints
 * the milliseconds each import took, measured inside the process, so that
 * the start of the process (and of Wine, for the DLL) is not counted.
 *
 *   import_host goods|k8|base|bill TEXTFILE COUNT
 *
 * with the first line a header for the goods lists, and the codes 1, 4, 5
 * (goods), 1, 4 (k8), 7 (base), 9 and tag 1 (bill).
 * The device is whatever RETAILLINK_DEVICE names; the same source is built
 * against the Linux library and against the Windows DLL. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "retaillink.h"

#if defined(_WIN32)
#include <windows.h>
static double NowMs(void) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * (double)now.QuadPart / (double)frequency.QuadPart;
}
#else
#include <time.h>
static double NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return 1000.0 * (double)now.tv_sec + (double)now.tv_nsec / 1e6;
}
#endif

static int Import(const char* kind, const char* path) {
  if (strcmp(kind, "goods") == 0) return ImportTextCMD(path, 1, ",", 1, 4, 5);
  if (strcmp(kind, "k8") == 0) return ImportTextCMDK8(path, 1, ",", 1, 4);
  if (strcmp(kind, "base") == 0) return ImportTextBase(path, 0, ",", 7);
  return ImportTextBill(path, 0, ",", 9, 1);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: import_host goods|k8|base|bill TEXTFILE COUNT\n");
    return 2;
  }
  const int count = atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    const double start = NowMs();
    const int result = Import(argv[1], argv[2]);
    const double took = NowMs() - start;
    printf("%d %.3f\n", result, took);
    fflush(stdout);
  }
  return 0;
}
