#include "platform/linux/LinuxProcSnapshot.h"

#include <fstream>
#include <sstream>

namespace brindvel {
namespace {

std::string ReadProcFile(const char* path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::vector<CpuTimes> ParseProcStat(const std::string& text) {
  std::vector<CpuTimes> processors;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 3, "cpu") != 0) continue;
    std::istringstream fields(line);
    CpuTimes times;
    fields >> times.name;
    // user nice system idle iowait irq softirq steal; guest time is already counted in user.
    double field[8] = {};
    for (double& value : field) {
      if (!(fields >> value)) value = 0;
    }
    const double idle = field[3] + field[4];
    for (const double value : field) times.total += value;
    times.busy = times.total - idle;
    processors.push_back(std::move(times));
  }
  return processors;
}

std::map<std::string, double> ParseMeminfo(const std::string& text) {
  std::map<std::string, double> fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream rest(line.substr(colon + 1));
    double amount = 0;
    std::string unit;
    if (!(rest >> amount)) continue;
    rest >> unit;
    fields[line.substr(0, colon)] = unit == "kB" ? amount * 1024 : amount;
  }
  return fields;
}

std::optional<double> ParseUptime(const std::string& text) {
  std::istringstream fields(text);
  double seconds = 0;
  if (!(fields >> seconds)) return std::nullopt;
  return seconds;
}

const std::vector<CpuTimes>& ProcSnapshot::Processors() {
  if (!FProcessors) FProcessors = ParseProcStat(ReadProcFile("/proc/stat"));
  return *FProcessors;
}

std::optional<double> ProcSnapshot::MemoryBytes(const std::string& field) {
  if (!FMemory) FMemory = ParseMeminfo(ReadProcFile("/proc/meminfo"));
  const auto found = FMemory->find(field);
  if (found == FMemory->end()) return std::nullopt;
  return found->second;
}

std::optional<double> ProcSnapshot::Uptime() {
  if (!FUptime) FUptime = ParseUptime(ReadProcFile("/proc/uptime"));
  return *FUptime;
}

}  // namespace brindvel
