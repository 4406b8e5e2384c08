#pragma once

namespace brindvel {

// Gives the memory the allocator holds free back to the system, where the allocator keeps it
// otherwise (glibc's heaps); elsewhere nothing to do.
void ReturnFreedMemory();

}  // namespace brindvel
