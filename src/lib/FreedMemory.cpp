#include "lib/FreedMemory.h"

// Any C library header says which library it is.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brindvel {

#if defined(__GLIBC__)
namespace {

// glibc's cache of the calling thread keeps up to 7 freed blocks of each small size (up to 1 KiB)
// for that thread's next requests. The trim takes them for blocks in use, so each holds its page,
// wherever the connection that freed it had lain. Taken out and freed again behind 7 others of
// the same size, which take their places in the cache, they go to the heap's free lists instead.
void EmptyThreadCache() {
  constexpr int kCachedPerSize = 7;
  constexpr std::size_t kSizes = 64;
  for (std::size_t size = 24; size < 24 + 16 * kSizes; size += 16) {
    void* cached[kCachedPerSize];
    void* others[kCachedPerSize];
    for (void*& block : cached) block = std::malloc(size);
    for (void*& block : others) block = std::malloc(size);
    for (void* block : others) {
      // Kept from the compiler, which would drop a block that nothing uses.
      asm volatile("" : : "r"(block) : "memory");
      std::free(block);
    }
    for (void* block : cached) {
      asm volatile("" : : "r"(block) : "memory");
      std::free(block);
    }
  }
}

}  // namespace
#endif

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  EmptyThreadCache();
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
