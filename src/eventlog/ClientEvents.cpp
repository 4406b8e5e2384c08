#include "eventlog/ClientEvents.h"

#include <array>

#include "eventlog/EventRateLimiter.h"
#include "eventlog/LogEvent.h"

namespace brindvel {
namespace {

constexpr std::size_t kMaxClientTextBytes = 256;
constexpr std::size_t kKinds = static_cast<std::size_t>(ClientEvent::kUnreadOutput) + 1;

std::array<EventRateLimiter, kKinds>& Limiters() {
  static std::array<EventRateLimiter, kKinds> limiters;
  return limiters;
}

}  // namespace

void LogClientEvent(ClientEvent kind, const EventWriter& write, const std::string& message,
                    int severity) {
  if (!IsLogged(severity)) return;
  const auto now = EventRateLimiter::Clock::now();
  auto& limiters = Limiters();
  // What the other kinds held back is told once they have been quiet for a while.
  for (EventRateLimiter& other : limiters) {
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

std::string CutClientText(std::string_view text) {
  if (text.size() <= kMaxClientTextBytes) return std::string(text);
  return std::string(text.substr(0, kMaxClientTextBytes)) + "...[" +
         std::to_string(text.size() - kMaxClientTextBytes) + " bytes cut]";
}

}  // namespace brindvel
