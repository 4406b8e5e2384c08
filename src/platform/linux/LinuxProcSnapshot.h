#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/linux/LinuxProcParsers.h"

namespace brindvel {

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

}  // namespace brindvel
