#include <cstdint>
#include <string>
#include <vector>

#include "lib/AsciiCase.h"
#include "lib/ComputerName.h"
#include "lib/CounterValueText.h"
#include "query/RequestHandler.h"
#include "service/PdhErrorText.h"

namespace brindvel {
namespace {

// Rate counters such as processor time get their interval from the two collects around it.
constexpr std::uint32_t kRateIntervalMs = 1000;

// Instances of LogicalDisk can carry their parent, as in 0/C:; the checker knows them as C:.
std::string WithoutParent(const std::string& instance) {
  const std::size_t slash = instance.find('/');
  return slash == std::string::npos ? instance : instance.substr(slash + 1);
}

}  // namespace

std::string RequestHandler::QueryCounterValue(const std::string& counterPath) {
  CounterLibrary& counters = FPlatform.counters;
  PdhQueryHandle query = 0;
  const bool opened = CheckPdh("OpenQuery" + counterPath, counters.OpenQuery(query)) == 0;

  const auto readValue = [&]() -> std::string {
    PdhCounterHandle counter = 0;
    const PdhStatus added = CheckPdh(
        "Add " + counterPath,
        counters.AddCounter(query, FullCounterPath(FPlatform.systemInfo, counterPath), counter));
    if (added != pdh::kSuccess) return PdhErrorText(counterPath, added);

    CheckPdh("Collect " + counterPath, counters.CollectQueryData(query));
    FPlatform.clock.Sleep(kRateIntervalMs);
    CheckPdh("Collect " + counterPath, counters.CollectQueryData(query));
    // A fresh record is invalid: a failed call may leave it untouched.
    PdhCounterValue reading;
    const PdhStatus read =
        CheckPdh(counterPath, counters.GetFormattedCounterValue(counter, pdh::kFmtDouble, reading));
    // The value's own status is not told: the text carries status 0.
    if (!IsValidRead(read, reading)) return PdhErrorText(counterPath, pdh::kSuccess);
    return CounterValueText(reading.doubleValue, FPlatform.systemInfo.DecimalSeparator());
  };

  // A query that never opened has nothing to close.
  if (!opened) return readValue();
  std::string reply;
  try {
    reply = readValue();
  } catch (...) {
    counters.CloseQuery(query);
    throw;
  }
  CheckPdh("Close " + counterPath, counters.CloseQuery(query));
  return reply;
}

std::string RequestHandler::ListInstances(const std::string& objectName) {
  CounterLibrary& counters = FPlatform.counters;
  const std::string what = "Instances " + objectName;

  // The sizing call answers the more-data status with both lengths.
  std::uint32_t counterLength = 0;
  std::uint32_t instanceLength = 0;
  CheckPdh(what, counters.EnumObjectItems(objectName, nullptr, counterLength, nullptr,
                                          instanceLength, pdh::kDetailAll, 0));

  // Both lists come in one call; the counter names are not used.
  std::vector<char> counterList(counterLength);
  std::vector<char> instanceList(instanceLength);
  const PdhStatus fetched = CheckPdh(
      what,
      counters.EnumObjectItems(objectName, counterList.empty() ? nullptr : counterList.data(),
                               counterLength, instanceList.empty() ? nullptr : instanceList.data(),
                               instanceLength, pdh::kDetailAll, 0));
  if (fetched != pdh::kSuccess) return {};

  const bool logicalDisk = AsciiUpper(objectName) == "LOGICALDISK";
  std::string result;
  // A run of zero-terminated names ended by an empty one, never read beyond the buffer.
  std::size_t start = 0;
  while (start < instanceList.size() && instanceList[start] != '\0') {
    std::size_t end = start;
    while (end < instanceList.size() && instanceList[end] != '\0') ++end;
    std::string name(instanceList.data() + start, end - start);
    if (logicalDisk) name = WithoutParent(name);
    if (result.empty()) {
      result = name;
    } else {
      result += "," + name;
    }
    start = end + 1;
  }
  return result;
}

}  // namespace brindvel
