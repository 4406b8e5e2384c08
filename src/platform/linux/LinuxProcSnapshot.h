#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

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
};

// Free bytes available to the caller and total bytes of one drive.
struct DriveSpace {
  double freeBytes = 0;
  double totalBytes = 0;
};

// The system's state as /proc shows it at one collect. Each source is read once, when first
// asked, however many counters use it.
class ProcSnapshot {
 public:
  // The drives of LogicalDisk come from the volumes.
  explicit ProcSnapshot(Volumes& volumes) : FVolumes(volumes) {}

  // The lines of /proc/stat that start with "cpu", in order.
  const std::vector<CpuTimes>& Processors();
  // A one-number line of /proc/stat, such as ctxt or procs_running.
  std::optional<double> StatCount(const std::string& name);
  // A /proc/meminfo field in bytes, such as CommitLimit.
  std::optional<double> MemoryBytes(const std::string& field);
  // A /proc/vmstat field, such as pgfault.
  std::optional<double> VmCount(const std::string& field);
  // Seconds since boot.
  std::optional<double> Uptime();
  // Scheduling entities (threads) of the whole system, from /proc/loadavg.
  std::optional<double> ThreadCount();
  // The ids of the running processes, from the directories of /proc.
  const std::vector<int>& ProcessIds();
  const std::vector<ProcessSample>& Processes();
  const std::vector<InterfaceBytes>& Interfaces();
  // Mapped drive letters in order, and the space of each that could be asked.
  const std::map<char, DriveSpace>& Drives();

 private:
  const std::string& StatText();

  Volumes& FVolumes;
  std::optional<std::string> FStatText;
  std::optional<std::vector<CpuTimes>> FProcessors;
  std::optional<std::map<std::string, double>> FStatCounts;
  std::optional<std::map<std::string, double>> FMemory;
  std::optional<std::map<std::string, double>> FVm;
  std::optional<std::optional<double>> FUptime;
  std::optional<std::optional<double>> FThreads;
  std::optional<std::vector<int>> FProcessIds;
  std::optional<std::vector<ProcessSample>> FProcesses;
  std::optional<std::vector<InterfaceBytes>> FInterfaces;
  std::optional<std::map<char, DriveSpace>> FDrives;
};

// The parsers of the sources, apart from the reading.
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
