/*
 * Asks the platform about one service, the running processes or one drive, with at most one system
 * call per answer and nothing kept between calls. Failures are folded into the ordinary results:
 * false for a process, -1 for a drive.
 */
#include "query/SystemProbes.h"

#include "lib/AsciiCase.h"
#include "lib/PathNames.h"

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
  // Returns a new {} and not space, so both numbers are -1 even if the failed call wrote one of
  // them.
  if (!volumes.DiskFreeSpace(driveLetter, space.freeBytes, space.totalBytes)) return {};
  return space;
}

std::string FileNamePart(const std::string& path) {
  const std::size_t separator = path.rfind(kPathSeparator);
  // A path without a separator is a bare file name and is compared whole.
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

bool ServiceRunning(ServiceManager& manager, const std::string& serviceName) {
  return manager.ServiceState(serviceName) == scm::kStateRunning;
}

bool ServiceStopped(ServiceManager& manager, const std::string& serviceName) {
  return manager.ServiceState(serviceName) == scm::kStateStopped;
}

bool ProcessRunning(ProcessList& processes, const std::string& name) {
  std::vector<std::string> executables;
  if (!processes.RunningExecutables(executables)) return false;
  for (const std::string& executable : executables) {
    // The whole file name must match, extension included: "agent" does not find "agent.exe".
    if (SameIgnoringAsciiCase(FileNamePart(executable), name)) return true;
  }
  return false;
}

std::int64_t DriveFree(Volumes& volumes, char driveLetter) {
  return AskDiskSpace(volumes, driveLetter).freeBytes;
}

std::int64_t DriveSize(Volumes& volumes, char driveLetter) {
  return AskDiskSpace(volumes, driveLetter).totalBytes;
}

}  // namespace brindvel
