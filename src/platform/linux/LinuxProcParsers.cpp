/*
 * Turns the texts of /proc files into numbers and records without opening a file itself. Most
 * formats are cut into lines and read through string streams, where a failed extraction marks a
 * field that is absent or not a number. Parsers of lists and maps drop the lines they cannot use,
 * while those of a single value or process return an empty optional, so a caller can tell a
 * missing value from zero.
 */
#include "platform/linux/LinuxProcParsers.h"

#include <sstream>

namespace brindvel {
namespace {

// Each line of the text, without its line end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // Moving the line out is fine, as getline fills it anew. A last line without a line end is kept
  // too.
  for (std::string line; std::getline(stream, line);) lines.push_back(std::move(line));
  return lines;
}

// Lines of the form "name value ..." as a map of the first number of each.
std::map<std::string, double> NamedNumbers(const std::string& text) {
  std::map<std::string, double> numbers;
  for (const std::string& line : Lines(text)) {
    std::istringstream fields(line);
    std::string name;
    double value = 0;
    // "intr 500 3 4" is stored as 500, and a line without a number is left out. emplace keeps the
    // first value if a name comes twice.
    if (fields >> name >> value) numbers.emplace(name, value);
  }
  return numbers;
}

}  // namespace

// An empty name must be refused first, since the loop would let it pass. Signs and blanks are
// refused as well.
bool IsProcessId(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::vector<CpuTimes> ParseProcStat(const std::string& text) {
  std::vector<CpuTimes> processors;
  for (const std::string& line : Lines(text)) {
    // The prefix takes in both the summary line "cpu" and the lines of single processors.
    if (line.compare(0, 3, "cpu") != 0) continue;
    std::istringstream fields(line);
    CpuTimes times;
    fields >> times.name;
    // user nice system idle iowait irq softirq steal; guest time is already counted in user.
    double field[8] = {};
    for (double& value : field) {
      // Once an extraction fails the stream stays failed, so a line with fewer columns gives zero
      // for all the missing ones.
      if (!(fields >> value)) value = 0;
    }
    for (const double value : field) times.total += value;
    // The columns 10 5 20 100 5 1 2 0 give total 143, idle 105, user 15, interrupt 3, busy 143 -
    // 105 = 38 and privileged 38 - 15 = 23. Interrupt time is thus also part of privileged and
    // must not be added to it.
    times.idle = field[3] + field[4];
    times.user = field[0] + field[1];
    times.interrupt = field[5] + field[6];
    times.busy = times.total - times.idle;
    times.privileged = times.busy - times.user;
    processors.push_back(std::move(times));
  }
  return processors;
}

std::map<std::string, double> ParseProcStatCounts(const std::string& text) {
  std::map<std::string, double> counts = NamedNumbers(text);
  // The processor lines also look like a name and a number, so NamedNumbers takes in their first
  // column; they are removed here.
  std::erase_if(counts, [](const auto& entry) { return entry.first.compare(0, 3, "cpu") == 0; });
  return counts;
}

std::map<std::string, double> ParseMeminfo(const std::string& text) {
  std::map<std::string, double> fields;
  for (const std::string& line : Lines(text)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream rest(line.substr(colon + 1));
    double amount = 0;
    std::string unit;
    if (!(rest >> amount)) continue;
    // The unit may be absent, as for fields that are plain counts; it then stays empty and the
    // amount is not scaled. "2048 kB" becomes 2097152.
    rest >> unit;
    fields[line.substr(0, colon)] = unit == "kB" ? amount * 1024 : amount;
  }
  return fields;
}

std::map<std::string, double> ParseVmstat(const std::string& text) {
  return NamedNumbers(text);
}

// Only the first number of the text is read.
std::optional<double> ParseUptime(const std::string& text) {
  std::istringstream fields(text);
  double seconds = 0;
  if (!(fields >> seconds)) return std::nullopt;
  return seconds;
}

std::optional<double> ParseLoadavgThreads(const std::string& text) {
  // "0.10 0.20 0.30 2/345 6789": running and all scheduling entities in the fourth field.
  std::istringstream fields(text);
  std::string load[3], entities;
  if (!(fields >> load[0] >> load[1] >> load[2] >> entities)) return std::nullopt;
  const std::size_t slash = entities.find('/');
  if (slash == std::string::npos) return std::nullopt;
  // From "2/345" the part after the slash gives 345.
  std::istringstream all(entities.substr(slash + 1));
  double threads = 0;
  if (!(all >> threads)) return std::nullopt;
  return threads;
}

std::vector<InterfaceBytes> ParseNetDev(const std::string& text) {
  std::vector<InterfaceBytes> interfaces;
  for (const std::string& line : Lines(text)) {
    // The two header lines carry "|" and no interface name.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || line.find('|') != std::string::npos) continue;
    InterfaceBytes interface;
    // Interface names are padded with blanks to line up; extraction from a stream drops them.
    std::istringstream name(line.substr(0, colon));
    name >> interface.name;
    std::istringstream fields(line.substr(colon + 1));
    // Eight receive columns come before the transmit columns, so the ninth number is the first of
    // those: bytes received are at index 0, bytes sent at index 8.
    double field[9] = {};
    bool complete = true;
    // After the first failure the condition short-circuits and complete stays false, so a short
    // line is dropped whole.
    for (double& value : field) complete = complete && static_cast<bool>(fields >> value);
    if (interface.name.empty() || !complete) continue;
    interface.received = field[0];
    interface.sent = field[8];
    interfaces.push_back(std::move(interface));
  }
  return interfaces;
}

std::optional<ProcessSample> ParseProcessStat(const std::string& text, double pageSize) {
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  const std::size_t open = text.find('(');
  // The search for the last parenthesis keeps those in the name: "12 (a) b) S" gives the name "a)
  // b".
  const std::size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    return std::nullopt;
  }
  ProcessSample process;
  std::istringstream id(text.substr(0, open));
  if (!(id >> process.id)) return std::nullopt;
  process.name = text.substr(open + 1, close - open - 1);
  // From the state (field 3) on; utime and stime are fields 14 and 15, num_threads 20, starttime
  // 22, vsize 23, rss 24.
  std::istringstream rest(text.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  // Fields 3 to 24 are needed, which makes 22.
  if (fields.size() < 22) return std::nullopt;
  // Fields are numbered from 1 and the vector starts at field 3, so field 14 is at index 11. The
  // size check above keeps field 24, at index 21, in range.
  const auto number = [&](std::size_t field) { return std::stod(fields[field - 3]); };
  // stod throws on text that is not a number or is out of range; either makes the whole line
  // unusable.
  try {
    process.cpuTicks = number(14) + number(15);
    process.threads = number(20);
    process.startTicks = number(22);
    process.virtualBytes = number(23);
    process.residentBytes = number(24) * pageSize;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // privateBytes is still 0 here, as its value comes from statm and not from this text.
  return process;
}

// All six columns up to the data pages must be readable, though just the last is returned.
std::optional<double> ParseStatmDataPages(const std::string& text) {
  // size resident shared text lib data dt
  std::istringstream fields(text);
  double field[6] = {};
  for (double& value : field) {
    if (!(fields >> value)) return std::nullopt;
  }
  return field[5];
}

}  // namespace brindvel
