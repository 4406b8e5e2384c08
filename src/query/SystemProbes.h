#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace brindvel {

// Probes of the services, processes and drives of this computer. Each asks the system afresh,
// raises nothing of its own and writes no event.

// Whether the service's state reads running, or stopped (neither when it cannot be read).
bool ServiceRunning(ServiceManager& manager, const std::string& serviceName);
bool ServiceStopped(ServiceManager& manager, const std::string& serviceName);

// True when the file-name part of some running process's executable equals the name, letters
// compared without regard to case.
bool ProcessRunning(ProcessList& processes, const std::string& name);

// Free bytes available to the caller and total bytes of the drive's root; -1 for a drive letter
// outside C to Z or a drive that cannot be queried.
std::int64_t DriveFree(Volumes& volumes, char driveLetter);
std::int64_t DriveSize(Volumes& volumes, char driveLetter);

}  // namespace brindvel
