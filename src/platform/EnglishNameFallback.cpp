#include "platform/EnglishNameFallback.h"

#include "lib/ClientText.h"
#include "platform/EventReport.h"

namespace brindvel {
namespace {

// Bounds the memory for reported paths; beyond it counters are still added, but without a warning.
constexpr std::size_t kMaxReportedPaths = 256;

// Only these two statuses point to a name problem, which an English lookup may solve.
bool NameUnknown(PdhStatus status) {
  return status == pdh::kCStatusNoObject || status == pdh::kCStatusNoCounter;
}

}  // namespace

EnglishNameFallback::EnglishNameFallback(CounterLibrary& counters, AddCall addEnglish,
                                         EventSource& events)
    : FCounters(counters), FAddEnglish(std::move(addEnglish)), FEvents(events) {}

PdhStatus EnglishNameFallback::OpenQuery(PdhQueryHandle& query) {
  return FCounters.OpenQuery(query);
}

PdhStatus EnglishNameFallback::AddCounter(PdhQueryHandle query, const std::string& fullCounterPath,
                                          PdhCounterHandle& counter) {
  const PdhStatus status = FCounters.AddCounter(query, fullCounterPath, counter);
  // Success and unrelated failures go back as they are; an empty FAddEnglish turns the fallback
  // off.
  if (!NameUnknown(status) || !FAddEnglish) return status;
  // The caller hears of the names it gave, not of the English ones, when both fail.
  if (FAddEnglish(query, fullCounterPath, counter) != pdh::kSuccess) return status;
  ReportOnce(fullCounterPath);
  return pdh::kSuccess;
}

void EnglishNameFallback::ReportOnce(const std::string& fullCounterPath) {
  // A client names the path: it is kept and written cut, as every client text in an event.
  const std::string path = CutClientText(fullCounterPath);
  {
    std::lock_guard lock(FLock);
    if (FReported.size() >= kMaxReportedPaths || !FReported.insert(path).second) return;
  }
  // Counter calls never fail for want of an event log; the counter is added all the same.
  TryLogEvent(FEvents,
              "Brindvel Warning: The counter " + path +
                  " is unknown in the system's language and is read by its English name.",
              kSeverityWarning);
}

PdhStatus EnglishNameFallback::CollectQueryData(PdhQueryHandle query) {
  return FCounters.CollectQueryData(query);
}

PdhStatus EnglishNameFallback::GetFormattedCounterValue(PdhCounterHandle counter,
                                                        std::uint32_t format,
                                                        PdhCounterValue& value) {
  return FCounters.GetFormattedCounterValue(counter, format, value);
}

PdhStatus EnglishNameFallback::CloseQuery(PdhQueryHandle query) {
  return FCounters.CloseQuery(query);
}

PdhStatus EnglishNameFallback::EnumObjectItems(const std::string& objectName, char* counterList,
                                               std::uint32_t& counterListLength, char* instanceList,
                                               std::uint32_t& instanceListLength,
                                               std::uint32_t detailLevel, std::uint32_t flags) {
  return FCounters.EnumObjectItems(objectName, counterList, counterListLength, instanceList,
                                   instanceListLength, detailLevel, flags);
}

PdhStatus EnglishNameFallback::RefreshObjects() {
  return FCounters.RefreshObjects();
}

}  // namespace brindvel
