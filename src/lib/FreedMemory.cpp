#include "lib/FreedMemory.h"

// Any C library header says which library it is.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brindvel {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void GiveLargeBlocksTheirOwnPages() {
#if defined(__GLIBC__)
  // Fixed, so that freeing one such block does not raise it (glibc's default).
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace brindvel
