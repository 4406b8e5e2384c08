#include "munin/MuninPerfData.h"

#include "eventlog/LogEvent.h"
#include "lib/ComputerName.h"
#include "munin/MuninNumbers.h"
#include "munin/MuninTexts.h"

namespace brindvel {

TMuninPerfData::TMuninPerfData(Platform& platform, std::string counterPath)
    : FPlatform(platform), FCounterPath(std::move(counterPath)) {}

void TMuninPerfData::AddTo(PdhQueryHandle query, bool opened) {
  FAdded = opened &&
           FPlatform.counters.AddCounter(query, FullCounterPath(FPlatform.systemInfo, FCounterPath),
                                         FCounter) == pdh::kSuccess;
}

double TMuninPerfData::ReadValue() {
  // Its event is written now, so that the events of a fetch come in the order of its counters.
  if (!FAdded) {
    LogEvent(FPlatform.eventSource, munin::kCounterInvalid + FCounterPath, kSeverityError);
    return 0;
  }
  // A fresh record is invalid, so a call that fills nothing is not mistaken for a valid zero.
  PdhCounterValue reading;
  const PdhStatus read =
      FPlatform.counters.GetFormattedCounterValue(FCounter, pdh::kFmtDouble, reading);
  if (IsValidRead(read, reading)) return reading.doubleValue;
  LogEvent(FPlatform.eventSource,
           munin::kCounterStatusBegin + std::to_string(reading.CStatus) + munin::kCounterStatusEnd +
               FCounterPath,
           kSeverityError);
  return 0;
}

std::string TMuninPerfData::FormatValue(int decimals) {
  return MuninValueText(ReadValue(), decimals);
}

std::string MuninValueText(double value, int decimals) {
  std::string text = FixedText(value, decimals);
  if (text.size() >= 3 && text.compare(text.size() - 3, 3, ".00") == 0)
    text.resize(text.size() - 3);
  return text;
}

}  // namespace brindvel
