/*
 * rig_host_api: the host API against two devices at once, each opened by its
 * path and driven by a thread of its own, as the real-HID rig runs it: on
 * Linux against libretaillink_host.so (hidapi on hidraw), under Wine against
 * retaillink_host.dll (the Windows HID API), and on a virtual bus for the
 * reference the rig compares with.
 *
 *   rig_host_api BUS FILE OUT [TAG]
 *
 * BUS is hid or virtual:ROOT. The bus must list two devices whose serial
 * numbers end in -0 and -1 (on hid, beginning with TAG: the program waits
 * up to 120 s for them, as Wine's HID bus takes a while to show them).
 * Device N is opened by the device string the list gives for it, its path,
 * and traced to OUT/trace-N. Then, at the same time, one thread sends FILE
 * to device 0 with code 9 and asks it for an upload with code 3, another
 * sends FILE to device 1 with code 10 and announces 1000 bytes with code 6.
 * Each call's status goes to OUT/calls, one line each; the exit status is 0
 * when every call gave RL_OK.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#define PauseMs(ms) Sleep(ms)
#else
#include <unistd.h>
#define PauseMs(ms) usleep((ms)*1000)
#endif

#include "retaillink_host.h"

typedef struct {
  int index;
  rl_device* handle;
  const char* file;
  rl_status sent;
  rl_status other;
} Drive;

static void* Run(void* argument) {
  Drive* d = argument;
  d->sent = rl_send_file(d->handle, d->file, d->index == 0 ? 9 : 10, NULL, NULL);
  d->other = d->index == 0 ? rl_upload(d->handle, 3, NULL, NULL)
                           : rl_download_data(d->handle, 1000, 6, NULL, NULL);
  return NULL;
}

static int EndsWith(const char* text, const char* end) {
  const size_t n = strlen(text), m = strlen(end);
  return n >= m && strcmp(text + n - m, end) == 0;
}

/* The device strings of devices -0 and -1; 0 when the bus does not hold
 * exactly those two. */
static int FindDevices(const char* bus, const char* tag, char names[2][1024]) {
  rl_device_list* list = NULL;
  if (rl_list(bus, &list) != RL_OK) return 0;
  int found = 0;
  const size_t count = rl_list_count(list);
  for (size_t i = 0; i < count; ++i) {
    const rl_device_info* d = rl_list_item(list, i);
    if (tag != NULL && strncmp(d->serial, tag, strlen(tag)) != 0) continue;
    for (int n = 0; n < 2; ++n) {
      if (EndsWith(d->serial, n == 0 ? "-0" : "-1")) {
        snprintf(names[n], 1024, "%s", d->device);
        found |= 1 << n;
      }
    }
  }
  rl_list_free(list);
  return found == 3 && count == 2;
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: rig_host_api BUS FILE OUT [TAG]\n");
    return 2;
  }
  const char* bus = argv[1];
  const char* tag = argc == 5 ? argv[4] : NULL;
  char path[1200];
  snprintf(path, sizeof path, "%s/calls", argv[3]);
  FILE* calls = fopen(path, "w");
  if (calls == NULL) {
    fprintf(stderr, "rig_host_api: cannot write %s\n", path);
    return 2;
  }
  char names[2][1024];
  int waited = 0;
  while (!FindDevices(bus, tag, names)) {
    if (waited >= 120000) {
      fprintf(calls, "list %s: not two devices ending in -0 and -1\n", bus);
      fclose(calls);
      return 1;
    }
    PauseMs(100);
    waited += 100;
  }
  fprintf(calls, "list: two devices\n");

  Drive drives[2];
  int failed = 0;
  for (int n = 0; n < 2; ++n) {
    char trace[1200];
    snprintf(trace, sizeof trace, "%s/trace-%d", argv[3], n);
    drives[n].index = n;
    drives[n].file = argv[2];
    drives[n].handle = NULL;
    const rl_status opened = rl_open(names[n], trace, &drives[n].handle);
    fprintf(calls, "open device %d by its path: %s\n", n, rl_status_text(opened));
    if (opened != RL_OK) {
      fprintf(calls, "  %s\n", rl_error(NULL));
      failed = 1;
    }
  }
  if (failed) {
    fclose(calls);
    return 1;
  }
  pthread_t threads[2];
  for (int n = 0; n < 2; ++n) pthread_create(&threads[n], NULL, Run, &drives[n]);
  for (int n = 0; n < 2; ++n) pthread_join(threads[n], NULL);
  for (int n = 0; n < 2; ++n) {
    fprintf(calls, "device %d: send the file with code %d: %s\n", n, n == 0 ? 9 : 10,
            rl_status_text(drives[n].sent));
    fprintf(calls, "device %d: %s: %s\n", n, n == 0 ? "upload 3" : "download data 1000 6",
            rl_status_text(drives[n].other));
    failed |= drives[n].sent != RL_OK || drives[n].other != RL_OK;
    rl_close(drives[n].handle);
  }
  fclose(calls);
  return failed;
}
