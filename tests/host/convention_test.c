/* The DLL's calling convention, as a Windows host that loads it sees it:
 * every function is found by its plain name (and by no decorated one) and
 * takes the C convention, the caller removing the arguments: in the 32-bit
 * DLL, a call through a __cdecl pointer leaves the stack pointer where it
 * was. Built for Windows only. */
#include <windows.h>

#include "host/host_test.h"

#if defined(__i386__)
#define READ_ESP(v) __asm__ __volatile__("movl %%esp, %0" : "=r"(v) : : "memory")
#endif

typedef rl_status(__cdecl* CheckFrameFn)(const unsigned char*, size_t, int*);
typedef rl_status(__cdecl* OpenCodeFn)(unsigned char*, size_t);

void TestCdeclConvention(void) {
  HMODULE dll = LoadLibraryA("retaillink_host.dll");
  CHECK(dll != NULL);
  if (dll == NULL) return;
  static const char* const kDecorated[] = {"_rl_check_frame", "rl_check_frame@12",
                                           "_rl_check_frame@12", "_rl_open"};
  for (size_t i = 0; i < sizeof kDecorated / sizeof kDecorated[0]; ++i)
    CHECK(GetProcAddress(dll, kDecorated[i]) == NULL);

  const CheckFrameFn check = (CheckFrameFn)(void (*)(void))GetProcAddress(dll, "rl_check_frame");
  const OpenCodeFn openCode = (OpenCodeFn)(void (*)(void))GetProcAddress(dll, "rl_open_code");
  CHECK(check != NULL && openCode != NULL);
  if (check == NULL || openCode == NULL) return;
  static const unsigned char frame[8] = {0xFD, 0xFA, 0x00, 0x06, 0x01, 0x00, 0x00, 0x07};
  unsigned char code[3];
  int kind = 0;
#if defined(READ_ESP)
  /* 32-bit Windows has conventions that differ in who removes the
   * arguments: the stack pointer shows it. (64-bit Windows has one.) */
  volatile unsigned long before = 0, after = 0, afterSecond = 0;
  READ_ESP(before);
#endif
  const rl_status checked = check(frame, sizeof frame, &kind);
#if defined(READ_ESP)
  READ_ESP(after);
#endif
  const rl_status written = openCode(code, sizeof code);
#if defined(READ_ESP)
  READ_ESP(afterSecond);
  CHECK_EQ(before - after, 0);
  CHECK_EQ(after - afterSecond, 0);
#endif
  CHECK_STATUS(checked, RL_OK);
  CHECK_EQ(kind, 0x41);
  CHECK_STATUS(written, RL_OK);
  FreeLibrary(dll);
}
