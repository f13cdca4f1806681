/*
 * The exports as a host declares them for GetProcAddress or dlsym: the
 * argument types of the public header, each pointer __stdcall on Windows.
 * Made from the table of exports, not taken from the header (the test
 * export_table holds the header to the table), and called with the stack
 * pointer checked, so that a table or header that drifted from the library
 * shows in the calls.
 */
#ifndef RETAILLINK_TESTS_EXPORT_TYPES_H
#define RETAILLINK_TESTS_EXPORT_TYPES_H

#if defined(_WIN32)
#define HOST_STDCALL __stdcall
#else
#define HOST_STDCALL
#endif

/* NameFn for every export: made from the table of exports by the build. */
#include "case_runner/export_pointers.h"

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
