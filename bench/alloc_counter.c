/* Counts the heap allocations of a process, for scripts/bench: loaded with
 * LD_PRELOAD, it passes every malloc, calloc, realloc and aligned
 * allocation on to the C library and counts it; at exit it writes the count
 * to the file named by RETAILLINK_ALLOC_COUNT (or to standard error). The
 * C++ operator new of libstdc++ allocates through malloc. */
#define _GNU_SOURCE
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

/* The build hides symbols by default; these must replace the C library's. */
#define EXPORTED __attribute__((visibility("default")))

static atomic_ulong allocations;

EXPORTED void* malloc(size_t size) {
  atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
  return __libc_malloc(size);
}

EXPORTED void* calloc(size_t count, size_t size) {
  atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
  return __libc_calloc(count, size);
}

EXPORTED void* realloc(void* p, size_t size) {
  atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
  return __libc_realloc(p, size);
}

EXPORTED void* memalign(size_t alignment, size_t size) {
  atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
  return __libc_memalign(alignment, size);
}

EXPORTED void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

EXPORTED int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (p == NULL) return 12; /* ENOMEM */
  *out = p;
  return 0;
}

__attribute__((destructor)) static void ReportAllocations(void) {
  const char* path = getenv("RETAILLINK_ALLOC_COUNT");
  FILE* out = path ? fopen(path, "w") : NULL;
  fprintf(out ? out : stderr, "%lu\n", (unsigned long)atomic_load(&allocations));
  if (out) fclose(out);
}
