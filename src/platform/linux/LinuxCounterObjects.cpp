/*
 * Builds the table that ties each object and counter name to a function picking one number out of
 * a ProcSnapshot. An object's instance function lists names, and the same names are later handed
 * back to its readers, so both sides must spell an instance alike. Small factories such as Single,
 * ProcessorShare and ProcessNumber wrap the picking function into the common reader signature.
 * Readers keep no state between calls: they return running totals or present values, and the
 * CounterKind beside them says how the caller turns readings into the value shown. A number that
 * cannot be found travels up as an empty optional, not as zero.
 */
#include "platform/linux/LinuxCounterObjects.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace brindvel {
namespace {

// Appended by the instance functions and compared in the readers; it must differ from real
// instance names, because the readers test for it first.
constexpr std::string_view kTotalInstance = "_Total";
constexpr double kKilobyte = 1024;
constexpr double kMegabyte = 1024 * 1024;

using Reader = std::function<std::optional<RawCounterValue>(ProcSnapshot&, const std::string&)>;

// Carries a missing number through as missing. The base stays 0 because the kinds used with this
// helper do not divide by it; ProcessorShare is the reader that fills it.
std::optional<RawCounterValue> Value(std::optional<double> value) {
  if (!value) return std::nullopt;
  return RawCounterValue{*value, 0};
}

// A counter of an object without instances, from one number of the snapshot.
Reader Single(std::function<std::optional<double>(ProcSnapshot&)> number) {
  // The function is copied into the closure, so the reader stays valid after Single returns. The
  // instance name is ignored.
  return [number](ProcSnapshot& snapshot, const std::string&) { return Value(number(snapshot)); };
}

// Empty when either number is missing or the whole is not positive, which also rules out a
// division by zero. The result is not capped: 30 of 120 gives 25, and 150 of 120 gives 125.
std::optional<double> Percent(std::optional<double> part, std::optional<double> whole) {
  if (!part || !whole || *whole <= 0) return std::nullopt;
  return 100.0 * *part / *whole;
}

// ---- Processor: instances 0 to N-1 from the lines cpu0 ... of /proc/stat, _Total from "cpu".

std::vector<std::string> ProcessorInstances(ProcSnapshot& snapshot) {
  std::vector<std::string> instances;
  for (const CpuTimes& times : snapshot.Processors()) {
    // Drops the prefix "cpu", so "cpu12" becomes instance "12". The summary line "cpu" is left out
    // here because it is served as _Total.
    if (times.name != "cpu") instances.push_back(times.name.substr(3));
  }
  // Exactly one entry is added beyond the processors; ProcessorQueueLength subtracts it again.
  instances.emplace_back(kTotalInstance);
  return instances;
}

// The share of all time that one kind of time took, between two collects.
Reader ProcessorShare(double CpuTimes::*time) {
  return [time](ProcSnapshot& snapshot,
                const std::string& instance) -> std::optional<RawCounterValue> {
    // Undoes the shortening in ProcessorInstances: "3" looks for "cpu3", and _Total for the
    // summary line.
    const std::string line = instance == kTotalInstance ? "cpu" : "cpu" + instance;
    for (const CpuTimes& times : snapshot.Processors()) {
      if (times.name == line) return RawCounterValue{times.*time, times.total};
    }
    return std::nullopt;
  };
}

// ---- System.

std::optional<double> ProcessorQueueLength(ProcSnapshot& snapshot) {
  // procs_running counts the threads on a processor too; the queue is what waits beyond them.
  const auto running = snapshot.StatCount("procs_running");
  if (!running) return std::nullopt;
  // The size minus 1 leaves out _Total. With 4 processors and 6 running threads the queue is 2;
  // with 1 running thread the difference is -3 and the result is held at 0.
  const double processors = static_cast<double>(ProcessorInstances(snapshot).size() - 1);
  return std::max(0.0, *running - processors);
}

// ---- Memory.

std::optional<double> Scaled(std::optional<double> bytes, double unit) {
  if (!bytes) return std::nullopt;
  return std::floor(*bytes / unit);
}

std::optional<double> PagesTransferred(ProcSnapshot& snapshot) {
  // pgpgin and pgpgout count kilobytes.
  const auto in = snapshot.VmCount("pgpgin");
  const auto out = snapshot.VmCount("pgpgout");
  if (!in || !out) return std::nullopt;
  // Turns kilobytes into pages of the running system. With 4096-byte pages, 100 in and 60 out make
  // 160 × 1024 / 4096 = 40 pages. This is a running total; the kPerSecond kind makes the rate of
  // it.
  return (*in + *out) * kKilobyte / static_cast<double>(sysconf(_SC_PAGESIZE));
}

std::optional<double> SwapUsage(ProcSnapshot& snapshot) {
  const auto total = snapshot.MemoryBytes("SwapTotal");
  const auto free = snapshot.MemoryBytes("SwapFree");
  if (!total || !free) return std::nullopt;
  // A system without swap uses none of it.
  if (*total <= 0) return 0.0;
  // With 8 GB in total and 6 GB free, 100 × 2 / 8 = 25 percent is in use.
  return 100.0 * (*total - *free) / *total;
}

// ---- LogicalDisk: the mapped drive letters, such as C:, and _Total over all of them.

std::vector<std::string> DriveInstances(ProcSnapshot& snapshot) {
  std::vector<std::string> instances;
  // The map key is the bare letter; the colon is added for the name, so 'C' is listed as "C:".
  for (const auto& [letter, space] : snapshot.Drives()) instances.push_back({letter, ':'});
  instances.emplace_back(kTotalInstance);
  return instances;
}

// For _Total the bytes are added up before any percentage is taken, so large drives weigh more.
// Drives with 10 of 100 and 90 of 300 free give 100 of 400, which is 25 percent, not the mean of
// 10 and 30.
std::optional<DriveSpace> InstanceSpace(ProcSnapshot& snapshot, const std::string& instance) {
  const auto& drives = snapshot.Drives();
  if (instance == kTotalInstance) {
    DriveSpace total;
    for (const auto& [letter, space] : drives) {
      total.freeBytes += space.freeBytes;
      total.totalBytes += space.totalBytes;
    }
    return total;
  }
  // The map is keyed by letter, so "C:" is looked up as 'C'. The zero character stands in for an
  // empty name, since front() on an empty string is undefined.
  const auto found = drives.find(instance.empty() ? '\0' : instance.front());
  if (found == drives.end()) return std::nullopt;
  return found->second;
}

// Finds the space of one drive or of all, then lets the given function make a number of it. The
// function runs only when the drive was found, and may itself return nothing, as Percent does for
// a total of 0.
Reader DriveNumber(std::function<std::optional<double>(const DriveSpace&)> number) {
  return [number](ProcSnapshot& snapshot, const std::string& instance) {
    const auto space = InstanceSpace(snapshot, instance);
    return Value(space ? number(*space) : std::nullopt);
  };
}

// ---- Network Interface: each line of /proc/net/dev.

std::vector<std::string> InterfaceInstances(ProcSnapshot& snapshot) {
  std::vector<std::string> instances;
  // No _Total is added here, so InterfaceNumber needs no case for a sum.
  for (const InterfaceBytes& interface : snapshot.Interfaces()) {
    instances.push_back(interface.name);
  }
  return instances;
}

// Takes a plain function pointer, so the lambdas passed in must capture nothing. An interface that
// has gone gives an empty result.
Reader InterfaceNumber(double (*number)(const InterfaceBytes&)) {
  return [number](ProcSnapshot& snapshot,
                  const std::string& instance) -> std::optional<RawCounterValue> {
    for (const InterfaceBytes& interface : snapshot.Interfaces()) {
      if (interface.name == instance) return RawCounterValue{number(interface), 0};
    }
    return std::nullopt;
  };
}

// ---- Process: each process by its command name (a name that several run appears as often),
// and _Total over all of them.

std::vector<std::string> ProcessInstances(ProcSnapshot& snapshot) {
  std::vector<std::string> instances;
  for (const ProcessSample& process : snapshot.Processes()) instances.push_back(process.name);
  instances.emplace_back(kTotalInstance);
  return instances;
}

// The first process of that name. _Total adds every process up, or is 0 for a number that does
// not add up (the process id).
Reader ProcessNumber(std::function<double(const ProcessSample&)> number, bool adds = true) {
  return [number, adds](ProcSnapshot& snapshot,
                        const std::string& instance) -> std::optional<RawCounterValue> {
    const auto& processes = snapshot.Processes();
    if (instance == kTotalInstance) {
      double total = 0;
      // Without adding, the total stays 0 but is still a valid reading, so _Total does not look
      // like a process that has gone.
      if (adds) {
        for (const ProcessSample& process : processes) total += number(process);
      }
      return RawCounterValue{total, 0};
    }
    for (const ProcessSample& process : processes) {
      if (process.name == instance) return RawCounterValue{number(process), 0};
    }
    return std::nullopt;
  };
}

// Processor time in percent of one processor: clock ticks scaled to 100 per second.
Reader ProcessProcessorTime() {
  // The tick rate is read once, when the table is built. At 100 ticks per second the factor is 1:
  // a process that used 50 ticks in 2 seconds shows 25. Several busy threads can bring it above
  // 100, as kPerSecond has no cap.
  const double percentPerTick = 100.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return ProcessNumber(
      [percentPerTick](const ProcessSample& process) { return process.cpuTicks * percentPerTick; });
}

std::vector<ObjectDefinition> MakeObjects() {
  using enum CounterKind;
  std::vector<ObjectDefinition> objects;
  objects.push_back({"Processor",
                     ProcessorInstances,
                     {{"% Processor Time", kPercentOfBase, ProcessorShare(&CpuTimes::busy)},
                      {"% User Time", kPercentOfBase, ProcessorShare(&CpuTimes::user)},
                      {"% Privileged Time", kPercentOfBase, ProcessorShare(&CpuTimes::privileged)},
                      {"% Idle Time", kPercentOfBase, ProcessorShare(&CpuTimes::idle)},
                      {"% Interrupt Time", kPercentOfBase, ProcessorShare(&CpuTimes::interrupt)}}});
  // The nullptr makes an empty std::function, which marks an object without instances. Test it
  // before calling, because calling an empty one throws std::bad_function_call.
  objects.push_back(
      {"System",
       nullptr,
       {{"System Up Time", kRawValue, Single([](ProcSnapshot& s) { return s.Uptime(); })},
        {"Processes", kRawValue, Single([](ProcSnapshot& s) -> std::optional<double> {
           return static_cast<double>(s.ProcessIds().size());
         })},
        {"Threads", kRawValue, Single([](ProcSnapshot& s) { return s.ThreadCount(); })},
        {"Processor Queue Length", kRawValue, Single(ProcessorQueueLength)},
        {"Context Switches/sec", kPerSecond,
         Single([](ProcSnapshot& s) { return s.StatCount("ctxt"); })}}});
  objects.push_back(
      {"Memory",
       nullptr,
       {{"Available Bytes", kRawValue,
         Single([](ProcSnapshot& s) { return s.MemoryBytes("MemAvailable"); })},
        {"Available KBytes", kRawValue,
         Single([](ProcSnapshot& s) { return Scaled(s.MemoryBytes("MemAvailable"), kKilobyte); })},
        {"Available MBytes", kRawValue,
         Single([](ProcSnapshot& s) { return Scaled(s.MemoryBytes("MemAvailable"), kMegabyte); })},
        {"Committed Bytes", kRawValue,
         Single([](ProcSnapshot& s) { return s.MemoryBytes("Committed_AS"); })},
        {"Commit Limit", kRawValue,
         Single([](ProcSnapshot& s) { return s.MemoryBytes("CommitLimit"); })},
        {"% Committed Bytes In Use", kRawValue, Single([](ProcSnapshot& s) {
           // Linux can commit more than the limit, depending on its overcommit setting, so this
           // may exceed 100.
           return Percent(s.MemoryBytes("Committed_AS"), s.MemoryBytes("CommitLimit"));
         })},
        {"Cache Bytes", kRawValue, Single([](ProcSnapshot& s) { return s.MemoryBytes("Cached"); })},
        {"Pages/sec", kPerSecond, Single(PagesTransferred)},
        {"Page Faults/sec", kPerSecond,
         Single([](ProcSnapshot& s) { return s.VmCount("pgfault"); })}}});
  // There is one instance only, and the reader gives the figure for all swap whatever name it
  // receives.
  objects.push_back({"Paging File",
                     [](ProcSnapshot&) { return std::vector<std::string>{"_Total"}; },
                     {{"% Usage", kRawValue,
                       [](ProcSnapshot& s, const std::string&) { return Value(SwapUsage(s)); }}}});
  objects.push_back({"LogicalDisk",
                     DriveInstances,
                     {{"% Free Space", kRawValue, DriveNumber([](const DriveSpace& space) {
                         return Percent(space.freeBytes, space.totalBytes);
                       })},
                      {"Free Megabytes", kRawValue,
                       DriveNumber([](const DriveSpace& space) -> std::optional<double> {
                         return std::floor(space.freeBytes / kMegabyte);
                       })}}});
  objects.push_back({"Network Interface",
                     InterfaceInstances,
                     {{"Bytes Received/sec", kPerSecond,
                       InterfaceNumber([](const InterfaceBytes& i) { return i.received; })},
                      {"Bytes Sent/sec", kPerSecond,
                       InterfaceNumber([](const InterfaceBytes& i) { return i.sent; })},
                      {"Bytes Total/sec", kPerSecond, InterfaceNumber([](const InterfaceBytes& i) {
                         // Both running totals are added before the rate is taken, so the result
                         // covers both directions over the same interval.
                         return i.received + i.sent;
                       })}}});
  // Processor time is a growing total and needs kPerSecond; the other counters here are momentary
  // values and are shown as read.
  objects.push_back(
      {"Process",
       ProcessInstances,
       {{"% Processor Time", kPerSecond, ProcessProcessorTime()},
        {"Working Set", kRawValue,
         ProcessNumber([](const ProcessSample& p) { return p.residentBytes; })},
        {"Private Bytes", kRawValue,
         ProcessNumber([](const ProcessSample& p) { return p.privateBytes; })},
        {"Thread Count", kRawValue,
         ProcessNumber([](const ProcessSample& p) { return p.threads; })},
        {"ID Process", kRawValue,
         ProcessNumber([](const ProcessSample& p) { return double(p.id); }, false)}}});
  return objects;
}

}  // namespace

// The table is built on the first call, which the language makes safe for several threads at once,
// and is not changed afterwards. Pointers to its objects and counters, such as those a Counter of
// the library holds, therefore stay valid.
const std::vector<ObjectDefinition>& CounterObjects() {
  static const std::vector<ObjectDefinition> objects = MakeObjects();
  return objects;
}

}  // namespace brindvel
