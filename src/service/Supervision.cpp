/*
 * Tells the supervisor how the agent is doing: a timer feeds its watchdog at the interval it
 * gives, and one status text names the ports in use.
 */
#include <string>

#include "service/Brindvel.h"

namespace brindvel {

void TBrindvel::StartWatchdog() {
  const auto interval = FPlatform.supervisor.WatchdogIntervalMs();
  // Without an interval the timer stays off, so nothing is fed.
  if (!interval) return;
  WatchdogTimer.SetInterval(*interval);
  WatchdogTimer.SetEnabled(true);
}

void TBrindvel::WatchdogTimerTimer() {
  FPlatform.supervisor.FeedWatchdog();
}

void TBrindvel::ReportReady() {
  std::string status = "Answering requests on port " + std::to_string(RequestPort()) +
                       ", Munin on port " + std::to_string(MuninPort());
  if (MetricsSocket.Active()) status += ", metrics on port " + std::to_string(MetricsPort());
  FPlatform.supervisor.ReportReady(status);
}

}  // namespace brindvel
