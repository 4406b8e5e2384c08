#pragma once

#include <vector>

#include "platform/Platform.h"

namespace brindvel {

// The drives of the built-in "df" graph, which Munin's fetch and the metrics scrape both cover:
// the fixed and RAM drives, chosen anew on every call.

// Lower-case letters of the fixed and RAM drives, a to z, in letter order.
std::vector<char> DiskGraphDrives(Volumes& volumes);
// The drive letter that the system takes for a lower-case letter of the graph.
char UpperDriveLetter(char driveLetter);

}  // namespace brindvel
