/*
 * Passes client-caused events to a writer, with one rate limiter per kind in an array shared by
 * all callers. An event must clear the log level, then its kind's limiter. No timer reports what
 * was held back: the next event of another kind that clears the level does.
 */
#include "eventlog/ClientEvents.h"

#include <array>

#include "eventlog/EventRateLimiter.h"
#include "eventlog/LogEvent.h"

namespace brindvel {
namespace {

constexpr std::size_t kKinds = static_cast<std::size_t>(ClientEvent::kKinds);

bool Written(ClientEvent kind, int severity) {
  if (kind == ClientEvent::kCommandLine) return CurrentLogLevel() >= LogLevel::kInformation;
  return IsLogged(severity);
}

std::array<EventRateLimiter, kKinds>& Limiters() {
  static std::array<EventRateLimiter, kKinds> limiters;
  return limiters;
}

}  // namespace

void LogClientEvent(ClientEvent kind, const EventWriter& write, const std::string& message,
                    int severity) {
  // Leaving here keeps events below the log level from spending the allowance or being counted as
  // suppressed.
  if (!Written(kind, severity)) return;
  const auto now = EventRateLimiter::Clock::now();
  auto& limiters = Limiters();
  // What the other kinds held back is told once they have been quiet for a while.
  for (EventRateLimiter& other : limiters) {
    // This kind's own summary comes from Admit below, so that it directly precedes the event.
    if (&other == &limiters[static_cast<std::size_t>(kind)]) continue;
    if (auto summary = other.DueSummary(now)) write(*summary, kSeverityWarning);
  }
  const auto admission = limiters[static_cast<std::size_t>(kind)].Admit(now);
  if (admission.summary) write(*admission.summary, kSeverityWarning);
  if (admission.pass) write(message, severity);
}

void LogClientEvent(EventSource& events, ClientEvent kind, const std::string& message,
                    int severity) {
  LogClientEvent(
      kind, [&events](const std::string& text, int level) { LogEvent(events, text, level); },
      message, severity);
}

void ResetClientEventLimits() {
  for (EventRateLimiter& limiter : Limiters()) limiter.Reset();
}

}  // namespace brindvel
