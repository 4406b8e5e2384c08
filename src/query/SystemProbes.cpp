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
  // Returns a new {} and not space, so both numbers are -1 even if the failed call wrote one of
  // them.
  if (!volumes.DiskFreeSpace(driveLetter, space.freeBytes, space.totalBytes)) return {};
  return space;
}

}  // namespace

ServiceStatesOf::ServiceStatesOf(ServiceManager& manager,
                                 const std::vector<std::string>& serviceNames) {
  std::vector<std::string> distinct;
  for (const std::string& name : serviceNames) {
    if (FStates.try_emplace(name, -1).second) distinct.push_back(name);
  }
  const std::vector<std::int32_t> states = manager.ServiceStates(distinct);
  // A backend that answers fewer states leaves the rest unknown.
  for (std::size_t i = 0; i < distinct.size() && i < states.size(); ++i) {
    FStates[distinct[i]] = states[i];
  }
}

std::int32_t ServiceStatesOf::State(const std::string& serviceName) const {
  const auto found = FStates.find(serviceName);
  return found == FStates.end() ? -1 : found->second;
}

bool ServiceStatesOf::Running(const std::string& serviceName) const {
  return State(serviceName) == scm::kStateRunning;
}

bool ServiceStatesOf::Stopped(const std::string& serviceName) const {
  return State(serviceName) == scm::kStateStopped;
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
