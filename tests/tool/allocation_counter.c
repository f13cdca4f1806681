/* Counts the heap allocations of the retaillink tool when it is preloaded
 * (LD_PRELOAD) into it, and writes the count to the file that
 * RETAILLINK_ALLOCATION_COUNT names when the tool ends. Other programs it
 * is preloaded into (the shell that starts the tool) write nothing. */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static unsigned long long allocations;

void* malloc(size_t size) {
  ++allocations;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  ++allocations;
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  ++allocations;
  return __libc_realloc(p, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  ++allocations;
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** p, size_t alignment, size_t size) {
  ++allocations;
  *p = __libc_memalign(alignment, size);
  return *p ? 0 : ENOMEM;
}

__attribute__((destructor)) static void Report(void) {
  const char* file = getenv("RETAILLINK_ALLOCATION_COUNT");
  if (!file || strcmp(program_invocation_short_name, "retaillink") != 0) return;
  FILE* out = fopen(file, "w");
  if (!out) return;
  fprintf(out, "%llu\n", allocations);
  fclose(out);
}
