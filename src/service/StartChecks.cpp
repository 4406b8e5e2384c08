#include "service/StartChecks.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <filesystem>
#include <string>
#include <system_error>

#include "lib/SettingNames.h"
#include "lib/SettingsError.h"
#include "net/TlsContext.h"

namespace brindvel {
namespace {

using Effect = SettingsProblem::Effect;

// A TLS file that is there but no regular file (a FIFO, a device) would hold its reader for good:
// it is refused unread.
bool TlsFilesAreRegular(SettingsReading& reading) {
  const TlsSettings& tls = reading.settings.tls;
  if (tls.munin == MuninTls::kDisabled && tls.metrics == MetricsTls::kOff) return true;
  const std::pair<const char*, const std::string*> files[] = {
      {kTlsCertificateValue, &tls.files.certificate},
      {kTlsPrivateKeyValue, &tls.files.privateKey},
      {kTlsCaCertificateValue, &tls.files.caCertificate}};
  bool regular = true;
  for (const auto& [name, path] : files) {
    if (path->empty()) continue;
    // One that is missing or cannot be looked at is for the TLS code to name.
    std::error_code error;
    const auto type = std::filesystem::status(*path, error).type();
    if (error || type == std::filesystem::file_type::regular) continue;
    reading.problems.push_back(
        {name, std::string(name) + " '" + *path + "' is not a regular file", Effect::kFailsStart});
    regular = false;
  }
  return regular;
}

// The files the TLS modes use, read and matched as the start makes its contexts.
void CheckTls(SettingsReading& reading) {
  if (!TlsFilesAreRegular(reading)) return;
  try {
    MakeTlsContexts(reading.settings.tls);
  } catch (const SettingsError& failure) {
    reading.problems.push_back({"", failure.what(), Effect::kFailsStart});
  }
}

// The port that the start opens first on every listed address: its failure is the one told.
std::int64_t FirstPortOpened(const AgentSettings& settings) {
  const std::int64_t munin = settings.muninPort.value_or(kMuninPort);
  if (munin != 0) return munin;
  if (settings.metricsPort != 0) return settings.metricsPort;
  return settings.port;
}

// Each listed address bound once on a port the system chooses: an address the host does not have
// fails here as it would fail the start, whether or not the agent already runs on its ports.
void CheckListenAddresses(SettingsReading& reading) {
  asio::io_context context;
  for (const asio::ip::address& address : reading.settings.limits.listenAddresses) {
    asio::ip::tcp::acceptor acceptor(context);
    const asio::ip::tcp::endpoint endpoint(address, 0);
    std::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error && address.is_v6()) acceptor.set_option(asio::ip::v6_only(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) continue;
    reading.problems.push_back({kListenAddressValue,
                                "cannot listen on port " +
                                    std::to_string(FirstPortOpened(reading.settings)) +
                                    " of address " + address.to_string() + ": " + error.message(),
                                Effect::kFailsStart});
  }
}

}  // namespace

SettingsReading ReadSettingsAsAStartWould(Registry& registry) {
  // Settings the store could not give are the defaults, which have nothing more to check.
  SettingsReading reading = ReadAgentSettings(registry);
  CheckTls(reading);
  CheckListenAddresses(reading);
  return reading;
}

}  // namespace brindvel
