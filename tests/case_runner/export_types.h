/*
 * The exports as a host declares them for GetProcAddress or dlsym: the
 * argument types of the public header, each pointer __stdcall on Windows.
 * Written here on their own, not taken from the header, so that a header
 * whose declarations drifted from the library shows in the calls.
 */
#ifndef RETAILLINK_TESTS_EXPORT_TYPES_H
#define RETAILLINK_TESTS_EXPORT_TYPES_H

#if defined(_WIN32)
#define HOST_STDCALL __stdcall
#else
#define HOST_STDCALL
#endif

typedef const char*(HOST_STDCALL* TextFn)(void);
typedef int(HOST_STDCALL* IntFn)(void);
typedef int(HOST_STDCALL* LengthCodeFn)(int length, int code);
typedef int(HOST_STDCALL* LengthFn)(int length);
typedef int(HOST_STDCALL* PathFn)(const char* path);
typedef int(HOST_STDCALL* PathCodeFn)(const char* path, int code);
typedef int(HOST_STDCALL* CodeFn)(int code);
typedef int(HOST_STDCALL* TransmitFn)(const unsigned char* data, unsigned int length);

typedef int(HOST_STDCALL* ListenerFn)(unsigned char* buffer);
typedef int(HOST_STDCALL* ListenerPosFn)(unsigned char* buffer, int position);
typedef int(HOST_STDCALL* CheckDataFn)(const unsigned char* frame, int length);
typedef unsigned char*(HOST_STDCALL* ControlCodeFn)(unsigned char* code);

typedef int(HOST_STDCALL* TransactionFn)(const unsigned char* record, int length, int layout,
                                         unsigned char* head, char* text);
typedef int(HOST_STDCALL* Model525Fn)(const unsigned char* record, int length, int spare,
                                      char* text);
typedef int(HOST_STDCALL* QueryFn)(const unsigned char* record, int length, unsigned char* head,
                                   char* text);
typedef int(HOST_STDCALL* GoodsAnswerFn)(unsigned char* buffer, int offset, const char* text1,
                                         const char* text2, const char* text3, const char* value3,
                                         const char* value1, const char* value2);
typedef int(HOST_STDCALL* GoodsAnswer3Fn)(unsigned char* buffer, int offset, const char* text1,
                                          const char* text2, const char* text3, const char* text4,
                                          const char* text5, const char* value4, const char* value1,
                                          const char* value2, const char* value3, int extra);
typedef int(HOST_STDCALL* LotAnswerFn)(unsigned char* buffer, int offset, const char* text1,
                                       const char* text2, const char* text3, const char* value1);

typedef int(HOST_STDCALL* BaseImportFn)(const char* path, int header, const char* separator,
                                        int code);
typedef int(HOST_STDCALL* BillImportFn)(const char* path, int header, const char* separator,
                                        int code, int tag);
typedef int(HOST_STDCALL* GoodsImportFn)(const char* path, int header, const char* separator,
                                         int code, int indexCode, int lotCode);
typedef int(HOST_STDCALL* GoodsImport2Fn)(const char* path, int header, const char* separator);
typedef int(HOST_STDCALL* ModelImportFn)(const char* path, int header, const char* separator,
                                         int code, int indexCode);

/* The stack pointer before and after one call through a stdcall pointer: a
 * stdcall function removes its arguments, so the two are equal; a function
 * with the C convention leaves them behind. Only 32-bit Windows has the
 * difference; elsewhere there is nothing to read. */
#if defined(_WIN32) && defined(__i386__)
#define HOST_READ_ESP(v) __asm__ __volatile__("movl %%esp, %0" : "=r"(v) : : "memory")
#define HOST_HAS_STACK_CHECK 1
#else
#define HOST_READ_ESP(v) ((v) = 0)
#define HOST_HAS_STACK_CHECK 0
#endif

#endif
