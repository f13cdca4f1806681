/*
 * The case runner on Linux: loads the shared library with dlopen, as a host
 * does, against a fresh virtual device folder, and runs the case files.
 *
 *   case_runner LIBRARY DATA [--every-export NAMES] CASE...
 *
 * LIBRARY is the built libretaillink.so, DATA the test data folder; with
 * --every-export the run also fails when an export the list NAMES holds
 * was not called.
 * Prints one line per case and per failed check, then the totals; the exit
 * status is 0 when nothing failed.
 */
#define _XOPEN_SOURCE 700
#include <dirent.h>
#include <dlfcn.h>
#include <ftw.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "case_runner/case_runner.h"

static void* library;

AnyFn HostFindExport(const char* symbol) {
  AnyFn fn;
  void* address = dlsym(library, symbol);
  memcpy(&fn, &address, sizeof fn);
  return fn;
}

int HostMakeDirectory(const char* path) { return mkdir(path, 0777) == 0; }
int HostRemoveDirectory(const char* path) { return rmdir(path) == 0; }

int HostIsDirectory(const char* path) {
  struct stat s;
  return stat(path, &s) == 0 && S_ISDIR(s.st_mode);
}

int HostExists(const char* path) {
  struct stat s;
  return lstat(path, &s) == 0;
}

int HostCountFiles(const char* folder) {
  DIR* d = opendir(folder);
  struct dirent* e;
  int n = 0;
  if (d == NULL) return -1;
  while ((e = readdir(d)) != NULL) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++n;
  }
  closedir(d);
  return n;
}

static int RemoveEntry(const char* path, const struct stat* s, int flag, struct FTW* ftw) {
  (void)s;
  (void)flag;
  (void)ftw;
  return remove(path);
}

static void RemoveTree(const char* path) { nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

void HostEmptyFolder(const char* folder, const char* keep) {
  DIR* d = opendir(folder);
  struct dirent* e;
  char path[4096];
  if (d == NULL) return;
  while ((e = readdir(d)) != NULL) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0 ||
        strcmp(e->d_name, keep) == 0) {
      continue;
    }
    snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
    RemoveTree(path);
  }
  closedir(d);
}

/* A locale with a decimal comma: one the machine has, or one built into
 * the build tree (the folder RETAILLINK_TEST_LOCPATH names). */
int HostUseDecimalCommaLocale(void) {
  static const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
  const char* built = getenv("RETAILLINK_TEST_LOCPATH");
  int round;
  size_t i;
  for (round = 0; round < 2; ++round) {
    if (round == 1) {
      if (built == NULL) break;
      setenv("LOCPATH", built, 1);
    }
    for (i = 0; i < sizeof names / sizeof *names; ++i) {
      char probe[16];
      if (setlocale(LC_ALL, names[i]) == NULL) continue;
      snprintf(probe, sizeof probe, "%.2f", 1.5);
      if (strcmp(probe, "1,50") == 0) return 1;
    }
  }
  HostUseCLocale();
  return 0;
}

void HostUseCLocale(void) {
  setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
}

int main(int argc, char** argv) {
  char folder[] = "/tmp/retaillink-cases-XXXXXX";
  char device[sizeof folder + 16];
  const char* names = NULL;
  int first = 3, i;
  setvbuf(stdout, NULL, _IONBF, 0);
  if (argc < 4) {
    printf("usage: case_runner LIBRARY DATA [--every-export NAMES] CASE...\n");
    return 2;
  }
  if (strcmp(argv[3], "--every-export") == 0 && argc >= 5) {
    names = argv[4];
    first = 5;
  }
  if (mkdtemp(folder) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  /* The library reads these when it is loaded. */
  snprintf(device, sizeof device, "virtual:%s", folder);
  setenv("RETAILLINK_DEVICE", device, 1);
  unsetenv("RETAILLINK_TRACE");
  unsetenv("RETAILLINK_SLEEP");
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    printf("cannot load %s: %s\n", argv[1], dlerror());
    RemoveTree(folder);
    return 1;
  }
  CaseSetUp(folder, argv[2], '/');
  for (i = first; i < argc; ++i) RunCaseFile(argv[i]);
  if (names != NULL) CheckEveryExportWasCalled(names);
  dlclose(library);
  RemoveTree(folder);
  printf("%d checks passed, %d failed; %d cases failed\n", casePassed, caseFailed, casesFailed);
  return caseFailed != 0;
}
