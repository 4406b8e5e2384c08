#include <cstring>
#include <stdexcept>

#include "BuildInfo.h"
#include "eventlog/LogEvent.h"
#include "lib/SettingNames.h"
#include "lib/SettingsError.h"
#include "net/ListenAddresses.h"
#include "service/Brindvel.h"

namespace brindvel {
namespace {

constexpr std::uint32_t kDefaultIdleTimeoutSeconds = 60;
constexpr std::uint32_t kDefaultMaxConnections = 256;

// A text value: missing or of size 0 is empty, a text ends at its first zero byte, any type but
// REG_SZ and REG_EXPAND_SZ (read unexpanded) fails.
std::string ReadText(Registry& registry, const std::string& name) {
  const auto value = registry.ReadValue(kSettingsKey, name);
  if (!value || value->data.empty()) return {};
  if (value->type != reg::kSz && value->type != reg::kExpandSz) {
    throw std::runtime_error("Invalid data type for '" + name + "'");
  }
  return value->data.substr(0, value->data.find('\0'));
}

// A REG_DWORD value that exists and fits in 4 bytes; anything else fails.
std::int32_t ReadDword(Registry& registry, const std::string& name) {
  const auto value = registry.ReadValue(kSettingsKey, name);
  if (!value || value->type != reg::kDword || value->data.size() > 4) {
    throw std::runtime_error("Invalid data type for '" + name + "'");
  }
  return static_cast<std::int32_t>(value->DwordNumber());
}

// An optional REG_DWORD value, read as unsigned; the default when it is missing.
std::uint32_t ReadOptionalDword(Registry& registry, const std::string& name,
                                std::uint32_t byDefault) {
  if (!registry.ReadValue(kSettingsKey, name)) return byDefault;
  return static_cast<std::uint32_t>(ReadDword(registry, name));
}

// What every port lets its clients hold.
ConnectionLimits ReadConnectionLimits(Registry& registry) {
  ConnectionLimits limits;
  limits.idleTimeout =
      std::chrono::seconds(ReadOptionalDword(registry, "IdleTimeout", kDefaultIdleTimeoutSeconds));
  limits.maxConnections = ReadOptionalDword(registry, "MaxConnections", kDefaultMaxConnections);
  try {
    limits.allowedHosts = AllowedHosts::Parse(ReadText(registry, "AllowedHosts"));
    limits.listenAddresses = ParseListenAddresses(ReadText(registry, "ListenAddress"));
  } catch (const std::invalid_argument& failure) {
    throw SettingsError(failure.what());
  }
  return limits;
}

// TLS: the certificate files shared by the Munin and metrics ports, and the mode of each port.
TlsSettings ReadTlsSettings(Registry& registry) {
  TlsSettings tls;
  tls.files.certificate = ReadText(registry, "TlsCertificate");
  tls.files.privateKey = ReadText(registry, "TlsPrivateKey");
  tls.files.caCertificate = ReadText(registry, "TlsCaCertificate");
  tls.munin = ParseMuninTls(ReadText(registry, "MuninTls"));
  tls.metrics = ParseMetricsTls(ReadText(registry, "MetricsTls"));
  return tls;
}

}  // namespace

void TBrindvel::ReadSettings() {
  Registry& registry = FPlatform.registry;
  if (!registry.KeyExists(kSettingsKey)) {
    ServerSocket1.SetPort(kDefaultRequestPort);
    FState.password.Set(build::kDefaultPassword);
    SetConnectionLimits(ConnectionLimits{std::chrono::seconds(kDefaultIdleTimeoutSeconds),
                                         kDefaultMaxConnections, AllowedHosts()});
    return;
  }
  // Read in this order; a failing read leaves the ones after it unread.
  ServerSocket1.SetPort(ReadDword(registry, kPortValue));
  FState.password.Set(ReadText(registry, kPasswordValue));
  FState.basePath.Set(ReadText(registry, kPathValue));
  FState.debugLevel = 0;
  if (registry.ReadValue(kSettingsKey, kDebugLevelValue))
    FState.debugLevel = ReadDword(registry, kDebugLevelValue);
  if (registry.ReadValue(kSettingsKey, "Workers")) FWorkerCount = ReadDword(registry, "Workers");
  if (registry.ReadValue(kSettingsKey, "MetricsPort"))
    FMetricsPort = ReadDword(registry, "MetricsPort");
  SetConnectionLimits(ReadConnectionLimits(registry));
  OpenTlsContexts(ReadTlsSettings(registry));
}

void TBrindvel::ReadMuninListenAddresses() {
  ConnectionLimits limits;
  try {
    limits.listenAddresses = ParseListenAddresses(ReadText(FPlatform.registry, "ListenAddress"));
  } catch (const std::exception&) {
    // Every address until ReadSettings fails the start, naming the value.
  }
  MuninSocket.Gate().SetLimits(limits);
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
