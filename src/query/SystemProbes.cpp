#include "query/SystemProbes.h"

#include "lib/AsciiCase.h"

namespace brindvel {
namespace {

struct DiskSpace {
  std::int64_t freeBytes = -1;
  std::int64_t totalBytes = -1;
};

// One system call per answer: free and total may come from different moments.
DiskSpace AskDiskSpace(Volumes& volumes, char driveLetter) {
  // Drives A and B are floppy drives, never asked about.
  if (driveLetter < 'C' || driveLetter > 'Z') return {};
  DiskSpace space;
  if (!volumes.DiskFreeSpace(driveLetter, space.freeBytes, space.totalBytes)) return {};
  return space;
}

}  // namespace

bool ServiceRunning(ServiceManager& manager, const std::string& serviceName) {
  return manager.ServiceState(serviceName) == scm::kStateRunning;
}

bool ServiceStopped(ServiceManager& manager, const std::string& serviceName) {
  return manager.ServiceState(serviceName) == scm::kStateStopped;
}

RunningProcesses::RunningProcesses(ProcessList& processes) {
  std::vector<std::string> names;
  if (!processes.RunningExecutableNames(names)) return;
  for (const std::string& name : names) FFoldedNames.insert(AsciiUpper(name));
}

bool RunningProcesses::Runs(std::string_view name) const {
  return FFoldedNames.contains(AsciiUpper(name));
}

std::int64_t DriveFree(Volumes& volumes, char driveLetter) {
  return AskDiskSpace(volumes, driveLetter).freeBytes;
}

std::int64_t DriveSize(Volumes& volumes, char driveLetter) {
  return AskDiskSpace(volumes, driveLetter).totalBytes;
}

}  // namespace brindvel
