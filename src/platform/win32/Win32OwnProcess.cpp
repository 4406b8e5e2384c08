/*
 * Gathers one reading of this process's CPU time, start time, memory, handles and threads. Usage
 * takes the first figures from direct process queries and gives up if one of them fails, then adds
 * the thread count from a process snapshot.
 */
#include "platform/win32/Win32OwnProcess.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include "platform/win32/Win32ProcessSnapshot.h"

namespace brindvel {
namespace {

constexpr double kFileTimeTicksPerSecond = 1e7;
// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr double kUnixEpochFileTime = 116444736000000000.0;

// Near today's values of about 1.3e17 a double steps by 16 ticks, so a time is rounded to within
// about a microsecond.
double FileTimeNumber(const FILETIME& time) {
  return static_cast<double>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
                             time.dwLowDateTime);
}

// Stays 0 when no snapshot can be taken, so a missing thread count does not discard the other
// figures.
double OwnThreadCount() {
  const DWORD self = GetCurrentProcessId();
  double threads = 0;
  ForEachProcess([&](const PROCESSENTRY32& process) {
    if (process.th32ProcessID == self) threads = process.cntThreads;
  });
  return threads;
}

}  // namespace

std::optional<ProcessUsage> Win32OwnProcess::Usage() {
  const HANDLE self = GetCurrentProcess();
  FILETIME created{}, exited{}, kernel{}, user{};
  PROCESS_MEMORY_COUNTERS memory{};
  DWORD handles = 0;
  if (!GetProcessTimes(self, &created, &exited, &kernel, &user) ||
      !GetProcessMemoryInfo(self, &memory, sizeof memory) ||
      !GetProcessHandleCount(self, &handles)) {
    return std::nullopt;
  }
  ProcessUsage usage;
  usage.cpuSeconds = (FileTimeNumber(kernel) + FileTimeNumber(user)) / kFileTimeTicksPerSecond;
  // A creation time of 116444736010000000 ticks lies 10000000 ticks after the Unix epoch, which
  // gives 1 second.
  usage.startTimeSeconds = (FileTimeNumber(created) - kUnixEpochFileTime) / kFileTimeTicksPerSecond;
  usage.residentBytes = static_cast<double>(memory.WorkingSetSize);
  // The commit charge: the private bytes the process holds.
  usage.virtualBytes = static_cast<double>(memory.PagefileUsage);
  usage.openHandles = handles;
  usage.threads = OwnThreadCount();
  return usage;
}

}  // namespace brindvel
