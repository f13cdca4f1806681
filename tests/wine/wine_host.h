/*
 * What the parts of the Wine host program share: the loaded DLL, and the
 * Windows-only helpers of its own scenarios. The scenarios of every host
 * are the cases of tests/cases, run by the case runner built into this
 * program (case_runner.h); the ones here are what only Windows has.
 */
#ifndef RETAILLINK_WINE_HOST_H
#define RETAILLINK_WINE_HOST_H

#include <windows.h>

#include <stddef.h>

#include "case_runner/case_runner.h"

extern HMODULE library;

/* A letter outside ASCII that the ANSI code page holds, put into format
 * (a wide format with one %ls); narrow receives the name in the code page,
 * wide the same name. 0 when the code page holds none of those tried. */
int AnsiName(const WCHAR* format, char* narrow, size_t narrowSize, WCHAR* wide, size_t wideSize);

/* The Windows-only scenarios: files the host holds open, paths in the ANSI
 * code page, the message pump inside an import. */
void WindowsScenarios(void);

#endif
