#pragma once

#include <cstdint>

namespace brindvel {

// Whether a file system of this type (statfs' f_type) keeps every change on this machine, so that
// inotify sees them all. Network and FUSE file systems, and any type not known here, do not: a
// change made by another machine or behind the FUSE server is never reported.
bool IsLocalFileSystem(std::uint32_t type);

}  // namespace brindvel
