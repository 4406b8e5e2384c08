#include "service/SettingsHolder.h"

#include <utility>

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "lib/SettingNames.h"
#include "lib/SettingsError.h"

namespace brindvel {
namespace {

// The names of the settings read only at start that differ, each after a space.
std::string ChangedAtNextStart(const AgentSettings& running, const AgentSettings& next) {
  std::string names;
  const auto name = [&](bool changed, const char* value) {
    if (changed) names += std::string(" ") + value;
  };
  name(next.port != running.port, kPortValue);
  name(next.metricsPort != running.metricsPort, kMetricsPortValue);
  name(next.limits.listenAddresses != running.limits.listenAddresses, kListenAddressValue);
  name(next.tls.files.certificate != running.tls.files.certificate, kTlsCertificateValue);
  name(next.tls.files.privateKey != running.tls.files.privateKey, kTlsPrivateKeyValue);
  name(next.tls.files.caCertificate != running.tls.files.caCertificate, kTlsCaCertificateValue);
  name(next.tls.munin != running.tls.munin, kMuninTlsValue);
  name(next.tls.metrics != running.tls.metrics, kMetricsTlsValue);
  name(next.tls.request != running.tls.request, kRequestTlsValue);
  return names;
}

}  // namespace

SettingsHolder::SettingsHolder(Platform& platform, TAgentState& state, UseFunction use)
    : FPlatform(platform), FState(state), FUse(std::move(use)) {}

const AgentSettings& SettingsHolder::ReadAtStart() {
  // Each start gives every kind of client event its whole burst again.
  ResetClientEventLimits();
  const SettingsReading reading = ReadAgentSettings(FPlatform.registry);
  if (reading.FailsStart()) throw SettingsError(reading.FailureText());
  ReportProblems(reading);
  FSettings = reading.settings;
  UseSettings(FSettings);
  return FSettings;
}

void SettingsHolder::Reload() {
  const SettingsReading reading = ReadAgentSettings(FPlatform.registry);
  // Settings that would fail a start are refused whole: the agent serves on with the ones it has.
  if (reading.FailsStart()) {
    LogEvent(
        "Brindvel Error: settings not reloaded, the running ones stay: " + reading.FailureText(),
        kSeverityError);
    return;
  }
  ReportProblems(reading);
  AgentSettings next = reading.settings;
  const std::string atNextStart = ChangedAtNextStart(FSettings, next);
  // The open ports, and what they bind and speak, stay as they are until the next start.
  next.port = FSettings.port;
  next.metricsPort = FSettings.metricsPort;
  next.limits.listenAddresses = FSettings.limits.listenAddresses;
  next.tls = FSettings.tls;
  FSettings = next;
  UseSettings(FSettings);
  LogEvent("Brindvel settings reloaded. DebugLevel: " + std::to_string(next.debugLevel) +
               (atNextStart.empty() ? "" : ". Changed at the next start:" + atNextStart),
           kSeverityInformation);
}

// What may change while the agent runs.
void SettingsHolder::UseSettings(const AgentSettings& settings) {
  SetLogLevel(settings.logLevel);
  FState.maxPluginFileBytes = settings.maxPluginFileBytes;
  FState.password.Set(settings.password);
  FState.basePath.Set(settings.basePath);
  FState.debugLevel = settings.debugLevel;
  FUse(settings);
}

// Problems that let the agent start: each an event of its own.
void SettingsHolder::ReportProblems(const SettingsReading& reading) {
  for (const SettingsProblem& problem : reading.problems) {
    if (problem.effect == SettingsProblem::Effect::kWarning) {
      LogEvent("Brindvel Warning: " + problem.text, kSeverityWarning);
    } else if (problem.effect == SettingsProblem::Effect::kMetricsOff) {
      LogEvent("Brindvel Error: " + problem.text, kSeverityError);
    }
  }
}

void SettingsHolder::LogEvent(const std::string& message, int severity) {
  brindvel::LogEvent(FPlatform.eventSource, message, severity);
}

}  // namespace brindvel
