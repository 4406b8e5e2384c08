#pragma once

#include <cstdint>

namespace brindvel {

// The numbers of the numbered requests; any other number is an unknown request.
enum RequestNumber : std::int32_t {
  kNoRequest = 0,
  kAgentVersion = 1,
  kCpuLoad = 2,
  kUptime = 3,
  kDriveSpace = 4,
  kServiceState = 5,
  kProcessState = 6,
  kMemoryCommit = 7,
  kCounterValue = 8,
  kFileAge = 9,
  kInstances = 10,
};

// Separates the password, the number and the arguments of a request, and the values of a reply.
inline constexpr char kFieldSeparator = '&';

}  // namespace brindvel
