#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/AsciiCase.h"
#include "lib/CounterValueText.h"
#include "query/RequestHandler.h"
#include "shared/ComputerName.h"
#include "shared/CounterStatusReport.h"

namespace brindvel {
namespace {

// Instances of LogicalDisk can carry their parent, as in 0/C:; the checker knows them as C:.
std::string WithoutParent(const std::string& instance) {
  const std::size_t slash = instance.find('/');
  return slash == std::string::npos ? instance : instance.substr(slash + 1);
}

}  // namespace

RequestStep RequestHandler::QueryCounterValue(const std::string& counterPath) {
  CounterLibrary& counters = FPlatform.counters;
  auto value = std::make_unique<PendingCounterValue>(counters, counterPath);
  CheckPdh("OpenQuery" + counterPath, value->query.Open());

  const PdhStatus added = CheckPdh(
      "Add " + counterPath,
      counters.AddCounter(value->query.Handle(), FullCounterPath(FPlatform.systemInfo, counterPath),
                          value->counter));
  if (added != pdh::kSuccess) return Closed(*value, PdhErrorText(counterPath, added));
  CheckPdh("Collect " + counterPath, counters.CollectQueryData(value->query.Handle()));
  return RequestStep(std::move(value));
}

std::string RequestHandler::ReadCounterValue(PendingCounterValue& value) {
  CounterLibrary& counters = FPlatform.counters;
  const std::string& counterPath = value.counterPath;
  CheckPdh("Collect " + counterPath, counters.CollectQueryData(value.query.Handle()));
  // A fresh record is invalid: a failed call may leave it untouched.
  PdhCounterValue reading;
  const PdhStatus read = CheckPdh(
      counterPath, counters.GetFormattedCounterValue(value.counter, pdh::kFmtDouble, reading));
  // The value's own status is not told: the text carries status 0.
  if (!IsValidRead(read, reading)) return Closed(value, PdhErrorText(counterPath, pdh::kSuccess));
  return Closed(value,
                CounterValueText(reading.doubleValue, FPlatform.systemInfo.DecimalSeparator()));
}

std::string RequestHandler::Closed(PendingCounterValue& value, std::string reply) {
  if (value.query.IsOpen()) CheckPdh("Close " + value.counterPath, value.query.Close());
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
