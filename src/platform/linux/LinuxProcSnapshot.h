#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brindvel {

// Times of one line of /proc/stat, in clock ticks.
struct CpuTimes {
  std::string name;  // "cpu" for all processors together, "cpu0", "cpu1", ...
  double busy = 0;   // everything but idle and I/O wait
  double total = 0;
};

// The system's state as /proc shows it at one collect. Each source is read once, when first
// asked, however many counters use it.
class ProcSnapshot {
 public:
  // The lines of /proc/stat that start with "cpu", in order.
  const std::vector<CpuTimes>& Processors();
  // A /proc/meminfo field in bytes, such as CommitLimit.
  std::optional<double> MemoryBytes(const std::string& field);
  // Seconds since boot.
  std::optional<double> Uptime();

 private:
  std::optional<std::vector<CpuTimes>> FProcessors;
  std::optional<std::map<std::string, double>> FMemory;
  std::optional<std::optional<double>> FUptime;
};

// The parsers of the three sources, apart from the reading.
std::vector<CpuTimes> ParseProcStat(const std::string& text);
std::map<std::string, double> ParseMeminfo(const std::string& text);
std::optional<double> ParseUptime(const std::string& text);

}  // namespace brindvel
