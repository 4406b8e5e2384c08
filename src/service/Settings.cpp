#include <stdexcept>

#include "BuildInfo.h"
#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "lib/SettingNames.h"
#include "lib/SettingsError.h"
#include "service/AgentSettings.h"
#include "service/Brindvel.h"

namespace brindvel {

void TBrindvel::ReadSettings() {
  // Each start gives every kind of client event its whole burst again.
  ResetClientEventLimits();
  const SettingsReading reading = ReadAgentSettings(FPlatform.registry);
  if (reading.FailsStart()) throw SettingsError(reading.FailureText());
  ReportSettingsProblems(reading);
  FSettings = reading.settings;
  ServerSocket1.SetPort(FSettings.port);
  UseSettings(FSettings);
  OpenTlsContexts(FSettings.tls);
}

// What may change while the agent runs.
void TBrindvel::UseSettings(const AgentSettings& settings) {
  SetLogLevel(settings.logLevel);
  FState.maxPluginFileBytes = settings.maxPluginFileBytes;
  FState.password.Set(settings.password);
  FState.basePath.Set(settings.basePath);
  FState.debugLevel = settings.debugLevel;
  SetConnectionLimits(settings.limits);
}

// Problems that let the agent start: each an event of its own.
void TBrindvel::ReportSettingsProblems(const SettingsReading& reading) {
  for (const SettingsProblem& problem : reading.problems) {
    if (problem.effect == SettingsProblem::Effect::kWarning) {
      LogEvent("Brindvel Warning: " + problem.text, kSeverityWarning);
    } else if (problem.effect == SettingsProblem::Effect::kMetricsOff) {
      LogEvent("Brindvel Error: " + problem.text, kSeverityError);
    }
  }
}

void TBrindvel::SetConnectionLimits(const ConnectionLimits& limits) {
  ServerSocket1.Gate().SetLimits(limits);
  MuninSocket.Gate().SetLimits(limits);
  MetricsSocket.Gate().SetLimits(limits);
}

void TBrindvel::ServiceAfterInstall() {
  Registry& registry = FPlatform.registry;
  try {
    // Existing settings are kept as they are, also when values are missing.
    if (!registry.KeyExists(kSettingsKey)) {
      if (!registry.CreateKey(kSettingsKey) ||
          !registry.WriteValue(kSettingsKey, kPortValue,
                               RegistryValue::Dword(kDefaultRequestPort)) ||
          !registry.WriteValue(kSettingsKey, kPasswordValue, {reg::kSz, build::kDefaultPassword})) {
        throw std::runtime_error("Cannot write the settings");
      }
    }
    LogEvent("Brindvel installed", kSeverityInformation);
  } catch (...) {
    LogEvent("Brindvel installation failed", kSeverityError);
  }
}

void TBrindvel::ServiceAfterUninstall() {
  Registry& registry = FPlatform.registry;
  // A failed deletion is silent; without the settings key nothing is touched.
  if (registry.KeyExists(kSettingsKey)) {
    registry.DeleteKeyTree(kSettingsKey);
    registry.DeleteKeyTree(kProductKey);
  }
  LogEvent("Brindvel has been uninstalled", kSeverityInformation);
}

}  // namespace brindvel
