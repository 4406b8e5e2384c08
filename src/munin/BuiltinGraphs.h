#pragma once

#include <string>

#include "lib/CircularBuffer.h"
#include "platform/Platform.h"

namespace brindvel {

// The two graphs that need no files: "df", the used space of every fixed and RAM drive
// (DiskGraphDrives), and "cpu", the five-minute CPU average.

// The complete "config" reply for "df", its terminator included.
std::string DiskGraphConfig(Volumes& volumes);
// One "disk_<letter>.value" line per drive, without terminator.
std::string DiskGraphValues(Volumes& volumes);
// The "system.value" line; -1.00 while the history holds no sample.
std::string CpuGraphValue(const TCircularBuffer& cpuHistory);
// The drive's volume label in square brackets, "[]" when it has none or cannot be read.
std::string VolumeLabelText(Volumes& volumes, char driveLetter);

}  // namespace brindvel
