/*
 * Words counter-library statuses and, when debugging asks for it, writes the failed ones to the
 * event log.
 */
#include "shared/CounterStatusReport.h"

#include <cstdio>

#include "eventlog/LogEvent.h"
#include "protocol/RequestTexts.h"

namespace brindvel {

std::string PdhErrorText(const std::string& what, PdhStatus status) {
  if (status == pdh::kCStatusItemNotValidated)
    return what + texts::kCounterError + "ITEM_NOT_VALIDATED";
  // Eight digits and the closing zero take 9 of the 12 bytes; status 0x1F comes out as "0000001F".
  char hex[12];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(status));
  return what + texts::kCounterError + "0x" + hex;
}

PdhStatus CheckPdh(EventSource& events, std::int32_t debugLevel, const std::string& what,
                   PdhStatus status, std::optional<ClientEvent> clientEvent) {
  // At debugLevel 1 a failure is written only when LogLevel is debug, at 2 whatever LogLevel says.
  if (status == pdh::kSuccess || (debugLevel <= 1 && CurrentLogLevel() != LogLevel::kDebug)) {
    return status;
  }
  if (!clientEvent) {
    LogEvent(events,
             "Brindvel Warning: PDH.dll fails during a call for " + what + " / " +
                 PdhErrorText(what, status),
             kSeverityWarning);
    return status;
  }
  // The cut text goes into both halves of the message, as PdhErrorText repeats it.
  const std::string cut = CutClientText(what);
  LogClientEvent(events, *clientEvent,
                 "Brindvel Warning: PDH.dll fails during a call for " + cut + " / " +
                     PdhErrorText(cut, status),
                 kSeverityWarning);
  return status;
}

}  // namespace brindvel
