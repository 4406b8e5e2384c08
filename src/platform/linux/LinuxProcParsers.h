#pragma once

// The texts of /proc, read apart from the reading of the files: each parser takes what one file
// showed and keeps what it understands.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindvel {

// Times of one line of /proc/stat, in clock ticks.
struct CpuTimes {
  std::string name;  // "cpu" for all processors together, "cpu0", "cpu1", ...
  double busy = 0;   // everything but idle and I/O wait
  double total = 0;
  double user = 0;        // user and nice
  double privileged = 0;  // the rest of busy: system, interrupts, steal
  double idle = 0;        // idle and I/O wait
  double interrupt = 0;   // hardware and software interrupts
};

// Byte counts of one line of /proc/net/dev.
struct InterfaceBytes {
  std::string name;
  double received = 0;
  double sent = 0;
};

// One process as /proc/PID/stat and /proc/PID/statm show it.
struct ProcessSample {
  int id = 0;
  std::string name;     // the command name, as in /proc/PID/stat
  double cpuTicks = 0;  // user and system time
  double threads = 0;
  double residentBytes = 0;
  double privateBytes = 0;  // data and stack
  double startTicks = 0;    // clock ticks from the system's start to the process's
  double virtualBytes = 0;  // the whole address space
};

// A name in /proc that is a process's directory: decimal digits only.
bool IsProcessId(std::string_view name);

std::vector<CpuTimes> ParseProcStat(const std::string& text);
std::map<std::string, double> ParseProcStatCounts(const std::string& text);
std::map<std::string, double> ParseMeminfo(const std::string& text);
std::map<std::string, double> ParseVmstat(const std::string& text);
std::optional<double> ParseUptime(const std::string& text);
std::optional<double> ParseLoadavgThreads(const std::string& text);
std::vector<InterfaceBytes> ParseNetDev(const std::string& text);
// Empty when the text is not a process's stat line. pageSize converts the resident pages.
std::optional<ProcessSample> ParseProcessStat(const std::string& text, double pageSize);
// The data-and-stack pages of /proc/PID/statm.
std::optional<double> ParseStatmDataPages(const std::string& text);

}  // namespace brindvel
