/*
 * Turns one counter reading into the number text of a Munin value line. ReadValue picks the value,
 * or logs why there is none and falls back to 0, and MuninValueText then formats it.
 */
#include "munin/MuninPerfData.h"

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "munin/MuninNumbers.h"
#include "munin/MuninTexts.h"

namespace brindvel {

TMuninPerfData::TMuninPerfData(EventSource& events, std::string counterPath, CounterReading reading)
    : FEvents(events), FCounterPath(std::move(counterPath)), FReading(std::move(reading)) {}

double TMuninPerfData::ReadValue() {
  if (FReading.value) return *FReading.value;
  if (!FReading.added) {
    LogClientEvent(FEvents, ClientEvent::kInvalidCounter, munin::kCounterInvalid + FCounterPath,
                   kSeverityError);
  } else {
    LogClientEvent(FEvents, ClientEvent::kInvalidCounter,
                   munin::kCounterStatusBegin + std::to_string(FReading.status) +
                       munin::kCounterStatusEnd + FCounterPath,
                   kSeverityError);
  }
  return 0;
}

std::string TMuninPerfData::FormatValue(int decimals) {
  return MuninValueText(ReadValue(), decimals);
}

std::string MuninValueText(double value, int decimals) {
  std::string text = FixedText(value, decimals);
  // Only exactly two zero decimals are cut: 5.00 becomes 5, while 5.50 stays, and so does 5.000.
  // The size test keeps the subtraction from wrapping for a short text such as "7".
  if (text.size() >= 3 && text.compare(text.size() - 3, 3, ".00") == 0)
    text.resize(text.size() - 3);
  return text;
}

}  // namespace brindvel
