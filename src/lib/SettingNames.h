#pragma once

#include <cstdint>

namespace brindvel {

// Where the agent keeps its settings: a key under HKEY_LOCAL_MACHINE (on Linux, a key of the
// registry file), below the product's own key, which uninstall removes with it.
inline constexpr const char* kSettingsKey = "Software\\Brindvel\\Params";
inline constexpr const char* kProductKey = "Software\\Brindvel";

// The values of the settings key.
inline constexpr const char* kPortValue = "port";
inline constexpr const char* kPasswordValue = "password";
inline constexpr const char* kPathValue = "Path";
inline constexpr const char* kDebugLevelValue = "DebugLevel";
inline constexpr const char* kDrivesValue = "Drives";  // drive letters of the Linux build
inline constexpr const char* kWorkersValue = "Workers";
inline constexpr const char* kMetricsPortValue = "MetricsPort";
inline constexpr const char* kIdleTimeoutValue = "IdleTimeout";
inline constexpr const char* kMaxConnectionsValue = "MaxConnections";
inline constexpr const char* kAllowedHostsValue = "AllowedHosts";
inline constexpr const char* kMaxPluginFileBytesValue = "MaxPluginFileBytes";
inline constexpr const char* kMaxOutputBytesValue = "MaxOutputBytes";
inline constexpr const char* kLogLevelValue = "LogLevel";
inline constexpr const char* kListenAddressValue = "ListenAddress";
inline constexpr const char* kTlsCertificateValue = "TlsCertificate";
inline constexpr const char* kTlsPrivateKeyValue = "TlsPrivateKey";
inline constexpr const char* kTlsCaCertificateValue = "TlsCaCertificate";
inline constexpr const char* kMuninTlsValue = "MuninTls";
inline constexpr const char* kMetricsTlsValue = "MetricsTls";
inline constexpr const char* kTlsGroupsValue = "TlsGroups";
inline constexpr const char* kMuninPortValue = "MuninPort";

// The largest plug-in or graph configuration file read when the setting is absent.
inline constexpr std::uint32_t kDefaultMaxPluginFileBytes = 1024 * 1024;

// The output all clients may leave unread together when the setting is absent.
inline constexpr std::uint32_t kDefaultMaxOutputBytes = 64 * 1024 * 1024;

// The AllowedHosts that a new install writes (the .deb and the MSI too): the local host alone.
inline constexpr const char* kLocalHostOnly = "127.0.0.1 ::1";

// The request port of a start without a settings key, and the one install writes.
inline constexpr std::int32_t kDefaultRequestPort = 1248;
// The Munin port where the settings name none, as every Munin master expects it.
inline constexpr std::uint16_t kMuninPort = 4949;

}  // namespace brindvel
