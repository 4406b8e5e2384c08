#include "eventlog/LogEvent.h"
#include "service/AgentSettings.h"
#include "service/Brindvel.h"

namespace brindvel {

void TBrindvel::ServiceParamChange() {
  FMessageLoop.Post([this] { ReloadSettings(); });
}

void TBrindvel::ReloadSettings() {
  const SettingsReading reading = ReadAgentSettings(FPlatform.registry);
  // Settings that would fail a start are refused whole: the agent serves on with the ones it has.
  if (reading.FailsStart()) {
    LogEvent(
        "Brindvel Error: settings not reloaded, the running ones stay: " + reading.FailureText(),
        kSeverityError);
    return;
  }
  ReportSettingsProblems(reading);
  AgentSettings next = reading.settings;
  std::string atNextStart;
  if (next.port != FSettings.port) atNextStart += " port";
  if (next.metricsPort != FSettings.metricsPort) atNextStart += " MetricsPort";
  if (next.limits.listenAddresses != FSettings.limits.listenAddresses) {
    atNextStart += " ListenAddress";
  }
  // The open ports, and what they bind and speak, stay as they are until the next start.
  next.port = FSettings.port;
  next.metricsPort = FSettings.metricsPort;
  next.limits.listenAddresses = FSettings.limits.listenAddresses;
  next.tls = FSettings.tls;
  const bool workersChanged = next.workers != FSettings.workers;
  FSettings = next;
  UseSettings(FSettings);
  if (workersChanged) StartWorkers();
  LogEvent("Brindvel settings reloaded. DebugLevel: " + std::to_string(next.debugLevel) +
               (atNextStart.empty() ? "" : ". Changed at the next start:" + atNextStart),
           kSeverityInformation);
}

}  // namespace brindvel
