// Request 10 on Windows: the enumeration as it was before (a sizing call and a fetch of the
// Performance Data Helper's cached object list) against the enumeration now (the same after a
// refresh of the object list, once per request), in alternating rounds on the same objects.
// Prints the median time of both per object and their ratio. A Windows program, built by
// pdh_refresh_bench.sh; under Wine, whose pdh.dll enumerates no items, it says so and ends.
//   pdh_refresh_bench.exe [rounds] [object...]   (default 21 rounds, Process Processor LogicalDisk)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/Win32CounterLibrary.h"

namespace {

using brindvel::PdhStatus;
namespace pdh = brindvel::pdh;

// One sizing call and one fetch, as request 10 makes them; the status of the fetch.
PdhStatus Enumerate(brindvel::CounterLibrary& counters, const std::string& object) {
  std::uint32_t counterLength = 0;
  std::uint32_t instanceLength = 0;
  counters.EnumObjectItems(object, nullptr, counterLength, nullptr, instanceLength, pdh::kDetailAll,
                           0);
  std::vector<char> counterList(counterLength + 1024);
  std::vector<char> instanceList(instanceLength + 1024);
  counterLength = static_cast<std::uint32_t>(counterList.size());
  instanceLength = static_cast<std::uint32_t>(instanceList.size());
  return counters.EnumObjectItems(object, counterList.data(), counterLength, instanceList.data(),
                                  instanceLength, pdh::kDetailAll, 0);
}

double Milliseconds(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  std::vector<std::string> objects(argv + std::min(argc, 2), argv + argc);
  if (objects.empty()) objects = {"Process", "Processor", "LogicalDisk"};
  brindvel::Win32CounterLibrary counters;
  for (const std::string& object : objects) {
    const PdhStatus status = Enumerate(counters, object);
    if (status == pdh::kNotImplemented) {
      std::printf(
          "%s: this pdh.dll enumerates no items (0x%08X, as Wine's): nothing to measure; "
          "run on Windows\n",
          object.c_str(), static_cast<unsigned>(status));
      continue;
    }
    if (status != pdh::kSuccess) {
      std::printf("%s: cannot be enumerated (0x%08X)\n", object.c_str(),
                  static_cast<unsigned>(status));
      continue;
    }
    std::vector<double> before;
    std::vector<double> after;
    for (int round = 0; round < rounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      Enumerate(counters, object);
      before.push_back(Milliseconds(start));
      start = std::chrono::steady_clock::now();
      counters.RefreshObjects();
      Enumerate(counters, object);
      after.push_back(Milliseconds(start));
    }
    const double b = Median(before);
    const double a = Median(after);
    std::printf("%-12s before %8.3f ms  after (with refresh) %8.3f ms  after/before %6.1fx\n",
                object.c_str(), b, a, b > 0 ? a / b : 0.0);
  }
  return 0;
}
