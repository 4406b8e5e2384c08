#include "munin/MuninPerfData.h"

#include "lib/ComputerName.h"
#include "lib/LogEvent.h"
#include "munin/MuninNumbers.h"
#include "munin/MuninTexts.h"

namespace brindvel {
namespace {

constexpr std::uint32_t kCollectIntervalMs = 200;

}  // namespace

TMuninPerfData::TMuninPerfData(Platform& platform, std::string counterPath)
    : FPlatform(platform), FCounterPath(std::move(counterPath)) {}

double TMuninPerfData::ReadValue() {
  CounterLibrary& counters = FPlatform.counters;
  PdhQueryHandle query = 0;
  PdhCounterHandle counter = 0;
  // A query that did not open cannot take the counter either.
  if (counters.OpenQuery(query) != pdh::kSuccess) {
    LogEvent(FPlatform.eventSource, munin::kCounterInvalid + FCounterPath, kSeverityError);
    return 0;
  }
  double value = 0;
  const std::string fullPath = FullCounterPath(FPlatform.systemInfo, FCounterPath);
  if (counters.AddCounter(query, fullPath, counter) != pdh::kSuccess) {
    LogEvent(FPlatform.eventSource, munin::kCounterInvalid + FCounterPath, kSeverityError);
  } else {
    counters.CollectQueryData(query);
    FPlatform.clock.Sleep(kCollectIntervalMs);
    counters.CollectQueryData(query);
    // A fresh record is invalid, so a call that fills nothing is not mistaken for a valid zero.
    PdhCounterValue reading;
    const PdhStatus read = counters.GetFormattedCounterValue(counter, pdh::kFmtDouble, reading);
    if (IsValidRead(read, reading)) {
      value = reading.doubleValue;
    } else {
      LogEvent(FPlatform.eventSource,
               munin::kCounterStatusBegin + std::to_string(reading.CStatus) +
                   munin::kCounterStatusEnd + FCounterPath,
               kSeverityError);
    }
  }
  counters.CloseQuery(query);
  return value;
}

std::string TMuninPerfData::FormatValue(int decimals) {
  std::string text = FixedText(ReadValue(), decimals);
  if (text.size() >= 3 && text.compare(text.size() - 3, 3, ".00") == 0)
    text.resize(text.size() - 3);
  return text;
}

}  // namespace brindvel
