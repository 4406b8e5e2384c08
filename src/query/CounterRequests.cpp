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

// Attempts of request 10 to size and fetch a list that keeps growing in between.
constexpr int kInstanceListAttempts = 5;

// What the enumeration answers when the list no longer fits the buffers it was sized for.
bool OutgrewItsBuffers(PdhStatus fetched) {
  return fetched == pdh::kMoreData || fetched == pdh::kInvalidArgument ||
         fetched == pdh::kInsufficientBuffer;
}

// A sized length and a quarter more; 0 stays 0 (no list, no buffer).
std::size_t WithRoomToGrow(std::uint32_t length) {
  return length == 0 ? 0 : std::size_t{length} + length / 4 + 64;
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

  // Once per request, so that instances that appeared since an earlier request are seen. A
  // refresh that fails leaves the enumeration its older view, which is still an answer: it is
  // not told.
  counters.RefreshObjects();

  // The list may grow between the sizing call and the fetch (processes start, or another request
  // refreshes the library's view): the fetch then says so, and the list is sized and fetched
  // again, a few times at most.
  std::vector<char> counterList;
  std::vector<char> instanceList;
  PdhStatus fetched = pdh::kMoreData;
  bool fits = false;
  for (int attempt = 0; attempt < kInstanceListAttempts && !fits; ++attempt) {
    // The sizing call answers the more-data status with both lengths; lengths given back by a
    // fetch that did not fit are not reliable, so every attempt sizes afresh.
    std::uint32_t counterLength = 0;
    std::uint32_t instanceLength = 0;
    const PdhStatus sized =
        CheckPdh(what, counters.EnumObjectItems(objectName, nullptr, counterLength, nullptr,
                                                instanceLength, pdh::kDetailAll, 0));
    // Room for some growth, so that churn rarely costs another attempt; zeros end the list.
    counterList.assign(WithRoomToGrow(counterLength), '\0');
    instanceList.assign(WithRoomToGrow(instanceLength), '\0');
    counterLength = static_cast<std::uint32_t>(counterList.size());
    instanceLength = static_cast<std::uint32_t>(instanceList.size());
    fetched =
        CheckPdh(what, counters.EnumObjectItems(
                           objectName, counterList.empty() ? nullptr : counterList.data(),
                           counterLength, instanceList.empty() ? nullptr : instanceList.data(),
                           instanceLength, pdh::kDetailAll, 0));
    // Only a list that was sized can have outgrown its buffers.
    fits = sized != pdh::kMoreData || !OutgrewItsBuffers(fetched);
  }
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
