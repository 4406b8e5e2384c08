/*
 * Keeps one lazily filled copy of each system reading, so that values asked for at different
 * moments agree with each other. Each accessor fills its optional member at the first call and
 * answers from it afterwards; nothing refreshes a member, so newer values need a new snapshot.
 * StatText is shared by Processors and StatCount, and Processes builds on ProcessIds. The
 * references returned point into the snapshot and end with it.
 */
#include "platform/linux/LinuxProcSnapshot.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include "platform/linux/LinuxFileIo.h"

namespace brindvel {
namespace {

// A name that is not there gives no value, which differs from a count of zero.
std::optional<double> Find(const std::map<std::string, double>& numbers, const std::string& name) {
  const auto found = numbers.find(name);
  if (found == numbers.end()) return std::nullopt;
  return found->second;
}

}  // namespace

const std::string& ProcSnapshot::StatText() {
  if (!FStatText) FStatText = ReadOrEmpty("/proc/stat");
  return *FStatText;
}

const std::vector<CpuTimes>& ProcSnapshot::Processors() {
  if (!FProcessors) FProcessors = ParseProcStat(StatText());
  return *FProcessors;
}

std::optional<double> ProcSnapshot::StatCount(const std::string& name) {
  if (!FStatCounts) FStatCounts = ParseProcStatCounts(StatText());
  return Find(*FStatCounts, name);
}

std::optional<double> ProcSnapshot::MemoryBytes(const std::string& field) {
  if (!FMemory) FMemory = ParseMeminfo(ReadOrEmpty("/proc/meminfo"));
  return Find(*FMemory, field);
}

std::optional<double> ProcSnapshot::VmCount(const std::string& field) {
  if (!FVm) FVm = ParseVmstat(ReadOrEmpty("/proc/vmstat"));
  return Find(*FVm, field);
}

std::optional<double> ProcSnapshot::Uptime() {
  // The outer optional tells whether the file was asked for, the inner one whether it gave a
  // number. A failure is therefore remembered and not tried again.
  if (!FUptime) FUptime = ParseUptime(ReadOrEmpty("/proc/uptime"));
  return *FUptime;
}

std::optional<double> ProcSnapshot::ThreadCount() {
  if (!FThreads) FThreads = ParseLoadavgThreads(ReadOrEmpty("/proc/loadavg"));
  return *FThreads;
}

const std::vector<int>& ProcSnapshot::ProcessIds() {
  if (FProcessIds) return *FProcessIds;
  // Filled before the directory is opened, so that a failure leaves an empty list as the lasting
  // answer.
  FProcessIds.emplace();
  const DirectoryListing proc = OpenDirectory("/proc");
  if (!proc) return *FProcessIds;
  while (const dirent* entry = readdir(proc.get())) {
    // The check comes before atoi, which would turn names such as "self" into 0.
    if (IsProcessId(entry->d_name)) FProcessIds->push_back(std::atoi(entry->d_name));
  }
  // readdir promises no order; sorting gives ascending ids here and, through them, in Processes.
  std::sort(FProcessIds->begin(), FProcessIds->end());
  return *FProcessIds;
}

const std::vector<ProcessSample>& ProcSnapshot::Processes() {
  if (FProcesses) return *FProcesses;
  FProcesses.emplace();
  const double pageSize = static_cast<double>(sysconf(_SC_PAGESIZE));
  for (const int id : ProcessIds()) {
    const std::string directory = "/proc/" + std::to_string(id);
    // A process that ended since the listing is left out.
    auto process = ParseProcessStat(ReadOrEmpty(directory + "/stat"), pageSize);
    if (!process) continue;
    // A process whose statm gives nothing stays in the list with 0 private bytes.
    process->privateBytes =
        ParseStatmDataPages(ReadOrEmpty(directory + "/statm")).value_or(0) * pageSize;
    FProcesses->push_back(std::move(*process));
  }
  return *FProcesses;
}

const std::vector<InterfaceBytes>& ProcSnapshot::Interfaces() {
  if (!FInterfaces) FInterfaces = ParseNetDev(ReadOrEmpty("/proc/net/dev"));
  return *FInterfaces;
}

const std::map<char, DriveSpace>& ProcSnapshot::Drives() {
  if (FDrives) return *FDrives;
  FDrives.emplace();
  const std::uint32_t mask = FVolumes.LogicalDrives();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // Bit 0 stands for A, so a mask of 12 (bits 2 and 3) selects C and D.
    if ((mask & (1U << (letter - 'A'))) == 0) continue;
    std::int64_t freeBytes = 0;
    std::int64_t totalBytes = 0;
    // A drive whose space cannot be asked is left out of the map, not entered with zeros.
    if (FVolumes.DiskFreeSpace(letter, freeBytes, totalBytes)) {
      FDrives->emplace(letter,
                       DriveSpace{static_cast<double>(freeBytes), static_cast<double>(totalBytes)});
    }
  }
  return *FDrives;
}

}  // namespace brindvel
