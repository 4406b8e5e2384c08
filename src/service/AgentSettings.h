#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/ConnectionLimits.h"
#include "net/TlsSettings.h"
#include "platform/EventReport.h"
#include "platform/Platform.h"

namespace brindvel {

// The values of the settings key as the agent uses them.
struct AgentSettings {
  std::int64_t port = 0;
  std::string password;
  std::string basePath;
  std::int32_t debugLevel = 0;
  std::uint32_t workers = 0;
  // 0 while the metrics port stays closed.
  std::int64_t metricsPort = 0;
  ConnectionLimits limits;
  // Which events are written.
  LogLevel logLevel = LogLevel::kInformation;
  // The largest plug-in or graph configuration file read; 0 for no cap.
  std::uint32_t maxPluginFileBytes = 0;
  // The certificate files and each port's mode; read at a start only.
  TlsSettings tls;
  // The Munin port's number, 0 for none; empty when the settings name none (4949 in the product).
  std::optional<std::int64_t> muninPort;
  // The drive letters of the Linux build, as written.
  std::string drives;
};

// One thing wrong with the settings, and what it does to a start.
struct SettingsProblem {
  enum class Effect {
    kWarning,     // the agent starts; the value is not used
    kMetricsOff,  // the agent starts without its metrics port
    kFailsStart,  // the agent does not start
  };
  // The value concerned; empty when the store as a whole cannot be read.
  std::string valueName;
  // The whole text, naming the value and the reason.
  std::string text;
  Effect effect = Effect::kFailsStart;
};

struct SettingsReading {
  AgentSettings settings;
  std::vector<SettingsProblem> problems;
  // Why there is no settings key, in the store's words; empty when there is one. A start then
  // runs on the defaults, and a reload keeps the running settings.
  std::string absence;

  bool FailsStart() const;
  // The texts of the problems that fail a start, joined by "; ".
  std::string FailureText() const;
};

// Reads every value of the settings key, and every problem with them, reading the store once.
// Without a settings key the agent runs on the shipped defaults.
SettingsReading ReadAgentSettings(Registry& registry);
SettingsReading ReadAgentSettings(const RegistryKey& key);

// The names of every value the settings key may hold.
std::vector<std::string> KnownSettingNames();

}  // namespace brindvel
