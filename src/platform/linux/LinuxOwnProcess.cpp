/*
 * Gathers the resource usage of the running process from /proc, sysconf and getrlimit. Usage needs
 * the process's stat line, the clock tick rate and the boot time, and gives nothing when one of
 * them is missing; the descriptor count and limit are extras whose failure does not spoil the
 * rest.
 */
#include "platform/linux/LinuxOwnProcess.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/linux/LinuxFileIo.h"
#include "platform/linux/LinuxProcParsers.h"

namespace brindvel {
namespace {

// Entries of /proc/self/fd, the listing's own descriptor among them.
double OpenDescriptors() {
  const DirectoryListing listing(opendir("/proc/self/fd"));
  if (!listing) return 0;
  double count = 0;
  while (const dirent* entry = readdir(listing.get())) {
    // Skips "." and ".."; the descriptors themselves are named by number.
    if (entry->d_name[0] != '.') ++count;
  }
  return count;
}

}  // namespace

std::optional<ProcessUsage> LinuxOwnProcess::Usage() {
  const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
  const auto stat =
      ParseProcessStat(ReadOrEmpty("/proc/self/stat"), static_cast<double>(sysconf(_SC_PAGESIZE)));
  const auto counts = ParseProcStatCounts(ReadOrEmpty("/proc/stat"));
  const auto bootTime = counts.find("btime");
  // sysconf returns -1 on failure, and the tick rate is a divisor below.
  if (!stat || ticksPerSecond <= 0 || bootTime == counts.end()) return std::nullopt;
  ProcessUsage usage;
  usage.cpuSeconds = stat->cpuTicks / ticksPerSecond;
  usage.residentBytes = stat->residentBytes;
  usage.virtualBytes = stat->virtualBytes;
  // The boot time is in seconds since the epoch and the start in ticks since boot: 1000 and 250
  // ticks at 100 per second give 1002.5.
  usage.startTimeSeconds = bootTime->second + stat->startTicks / ticksPerSecond;
  usage.threads = stat->threads;
  usage.openHandles = OpenDescriptors();
  rlimit limit{};
  // With no limit, or none to be read, maxHandles keeps its initial value.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    usage.maxHandles = static_cast<double>(limit.rlim_cur);
  }
  return usage;
}

}  // namespace brindvel
