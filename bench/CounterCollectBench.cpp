// The cost of one collect of the Linux counter library as its counters grow: a query with one
// counter from each /proc source against a query with every counter on those same sources, in
// alternating rounds. Each collect reads a source once, whatever the number of counters on it,
// so the ratio many / one stays near 1. Prints collects per second of both and the ratio of their
// medians' times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Percentile.h"
#include "platform/linux/LinuxCounterLibrary.h"
#include "platform/linux/LinuxCounterObjects.h"
#include "platform/linux/LinuxSystemInfo.h"
#include "platform/linux/LinuxVolumes.h"

namespace {

using namespace brindvel;
using Clock = std::chrono::steady_clock;

// Instances that exist on every Linux machine.
std::string InstanceOf(std::string_view object) {
  if (object == "Processor" || object == "Paging File" || object == "Process") return "_Total";
  if (object == "LogicalDisk") return "C:";
  if (object == "Network Interface") return "lo";
  return {};
}

std::string Path(SystemInfo& system, const ObjectDefinition& object,
                 const CounterDefinition& counter) {
  const std::string instance = InstanceOf(object.name);
  return "\\\\" + system.ComputerName() + "\\" + std::string(object.name) +
         (instance.empty() ? "" : "(" + instance + ")") + "\\" + std::string(counter.name);
}

// Collects per second of a query over the given counters during one round.
double CollectRate(LinuxCounterLibrary& counters, const std::vector<std::string>& paths,
                   int roundMs) {
  PdhQueryHandle query = 0;
  counters.OpenQuery(query);
  for (const std::string& path : paths) {
    PdhCounterHandle counter = 0;
    if (counters.AddCounter(query, path, counter) != pdh::kSuccess) {
      std::fprintf(stderr, "cannot add %s\n", path.c_str());
    }
  }
  int collects = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::milliseconds(roundMs);
  while (Clock::now() < end) {
    counters.CollectQueryData(query);
    ++collects;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  counters.CloseQuery(query);
  return collects / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int roundMs = argc > 2 ? std::atoi(argv[2]) : 1000;

  LinuxSystemInfo system;
  LinuxVolumes volumes;
  LinuxCounterLibrary counters(system, volumes);

  std::vector<std::string> one;
  std::vector<std::string> every;
  for (const ObjectDefinition& object : CounterObjects()) {
    one.push_back(Path(system, object, object.counters.front()));
    for (const CounterDefinition& counter : object.counters) {
      every.push_back(Path(system, object, counter));
    }
  }

  std::vector<double> oneRates;
  std::vector<double> everyRates;
  for (int round = 0; round < rounds; ++round) {
    oneRates.push_back(CollectRate(counters, one, roundMs));
    everyRates.push_back(CollectRate(counters, every, roundMs));
  }
  const double baseline = brindvel::bench::Percentile(oneRates, 0.5);
  const double measured = brindvel::bench::Percentile(everyRates, 0.5);
  std::printf("one counter per object (%zu counters): %.1f collects/s\n", one.size(), baseline);
  std::printf("every counter (%zu counters):          %.1f collects/s\n", every.size(), measured);
  std::printf("time ratio every / one: %.2f\n", baseline / measured);
  return 0;
}
