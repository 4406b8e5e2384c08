/*
 * Writes the process figures from a single usage reading, through a table that pairs each metric's
 * name, type and help with its value. The rows appear on the page in table order.
 */
#include "metrics/ProcessMetrics.h"

namespace brindvel {

void WriteProcessMetrics(ExpositionWriter& writer, OwnProcess& process) {
  const std::optional<ProcessUsage> usage = process.Usage();
  if (!usage) return;
  const struct {
    const char* name;
    const char* type;
    const char* help;
    // Optional per row, so that a system can tell some figures and not others; one type for all
    // lets bytes, seconds and counts share the loop.
    std::optional<double> value;
  } families[] = {
      {"process_cpu_seconds_total", "counter", "User and system CPU time spent in seconds.",
       usage->cpuSeconds},
      {"process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
       usage->residentBytes},
      {"process_virtual_memory_bytes", "gauge",
       "Virtual memory size in bytes (private bytes on Windows).", usage->virtualBytes},
      {"process_start_time_seconds", "gauge",
       "Start time of the process since unix epoch in seconds.", usage->startTimeSeconds},
      {"process_open_fds", "gauge", "Number of open file descriptors (handles on Windows).",
       usage->openHandles},
      {"process_max_fds", "gauge", "Maximum number of open file descriptors.", usage->maxHandles},
      {"process_threads", "gauge", "Number of OS threads in the process.", usage->threads},
  };
  for (const auto& family : families) {
    // Skipped before Family is called, so an unknown figure leaves no heading without a sample,
    // and is not mistaken for a real 0.
    if (!family.value) continue;
    writer.Family(family.name, family.type, family.help);
    writer.Sample(family.name, {}, *family.value);
  }
}

}  // namespace brindvel
