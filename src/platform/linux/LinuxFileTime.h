#pragma once

#include <time.h>

#include "platform/Platform.h"

namespace brindvel {

// Between the Unix time (seconds since 1970, UTC) and the file time (100 ns since 1601, UTC).
FileTime FileTimeOfUnixTime(const timespec& unixTime);
timespec UnixTimeOfFileTime(FileTime fileTime);

}  // namespace brindvel
