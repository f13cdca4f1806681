/* A host program for scripts/bench: runs ImportTextCMD on a goods list a
 * number of times in one process, as a host application does, and prints
 * the milliseconds each import took, measured inside the process, so that
 * the start of the process (and of Wine, for the DLL) is not counted.
 *
 *   import_host GOODSLIST COUNT
 *
 * The device is whatever RETAILLINK_DEVICE names; the same source is built
 * against the Linux library and against the Windows DLL. */
#include <stdio.h>
#include <stdlib.h>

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

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: import_host GOODSLIST COUNT\n");
    return 2;
  }
  const int count = atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    const double start = NowMs();
    const int result = ImportTextCMD(argv[1], 1, ",", 1, 4, 5);
    const double took = NowMs() - start;
    printf("%d %.3f\n", result, took);
    fflush(stdout);
  }
  return 0;
}
