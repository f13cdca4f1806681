/*
 * A host program of the host API built as MSVC builds one (compiled for the
 * MSVC ABI, linked by an MSVC-compatible linker against the SDK's
 * retaillink_host.lib, without a C runtime): it only loads when each import
 * names a function retaillink_host.dll exports, and the calls it makes on
 * the virtual device of RETAILLINK_DEVICE only return when they take the
 * C convention (cdecl) that the header declares.
 *
 * The exit status is 0 when every call gave what it should, else the
 * number of the first check that failed.
 */
#include "retaillink_host.h"

static int Same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

int __cdecl Start(void) {
  static const unsigned char frame[8] = {0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x07};
  rl_device* device = 0;
  int kind = 0;
  if (!Same(rl_version(), RL_VERSION_STRING)) return 1;
  if (!Same(rl_status_text(RL_OK), "done")) return 2;
  if (rl_open(0, 0, &device) != RL_OK) return 3;
  if (rl_connect(device) != RL_OK) return 4;
  if (!Same(rl_error(device), "")) return 5;
  if (rl_check_frame(frame, sizeof frame, &kind) != RL_OK || kind != 0x41) return 6;
  rl_close(device);
  return 0;
}
