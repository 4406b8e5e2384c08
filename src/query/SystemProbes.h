#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Platform.h"

namespace brindvel {

// Probes of the services, processes and drives of this computer. Each asks the system afresh,
// raises nothing of its own and writes no event.

// The states of a request's services, from one look at the manager: each distinct name is asked
// once, however often and however many names the request gives.
class ServiceStatesOf {
 public:
  ServiceStatesOf(ServiceManager& manager, const std::vector<std::string>& serviceNames);
  // Whether the service's state reads running, or stopped (neither when it cannot be read).
  bool Running(const std::string& serviceName) const;
  bool Stopped(const std::string& serviceName) const;

 private:
  std::int32_t State(const std::string& serviceName) const;

  std::unordered_map<std::string, std::int32_t> FStates;
};

// The running processes as one list of the system shows them: a request takes it once, however
// many names it asks about, and each name costs one lookup. A list that cannot be taken holds no
// process.
class RunningProcesses {
 public:
  explicit RunningProcesses(ProcessList& processes);
  // True when some running process's executable file name equals the name, the letters a to z
  // compared without regard to case and every other byte as it is.
  bool Runs(std::string_view name) const;

 private:
  std::unordered_set<std::string> FFoldedNames;
};

// Free bytes available to the caller and total bytes of the drive's root; -1 for a drive letter
// outside C to Z or a drive that cannot be queried.
std::int64_t DriveFree(Volumes& volumes, char driveLetter);
std::int64_t DriveSize(Volumes& volumes, char driveLetter);

}  // namespace brindvel
