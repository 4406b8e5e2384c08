#pragma once

namespace brindvel {

// Gives the memory the allocator holds free back to the system, where the allocator keeps it
// otherwise (glibc's heaps); elsewhere nothing to do.
void ReturnFreedMemory();

// From now on, large blocks (a long reply, a file read whole) get pages of their own, which go
// back to the system as soon as the block is freed, rather than the heap of the thread that made
// them, which would keep its peak.
void GiveLargeBlocksTheirOwnPages();

}  // namespace brindvel
