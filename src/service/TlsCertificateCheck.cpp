#include <chrono>

#include "eventlog/LogEvent.h"
#include "munin/StartTls.h"
#include "service/Brindvel.h"

namespace brindvel {
namespace {

// A certificate that ends sooner than this is written as a warning at start.
constexpr std::chrono::hours kExpiryWarningTime{14 * 24};

}  // namespace

void TBrindvel::UseTlsContexts(const TlsContexts& contexts, const TlsSettings& settings) {
  FTls = contexts;
  ServerSocket1.SetTls(FTls.request);
  FTelemetry.SetRequestPortTls(FTls.request != nullptr);
  MuninSocket.SetTls(FTls.munin,
                     MuninStartTls(settings.munin, !settings.files.certificate.empty()));
  MetricsSocket.SetTls(FTls.metrics);
  FTelemetry.SetTlsCertificateExpiry(FTls.certificateExpiry.value_or(0));
  if (!FTls.certificateExpiry) return;
  const std::chrono::sys_seconds end{std::chrono::seconds(*FTls.certificateExpiry)};
  const auto left = end - std::chrono::system_clock::now();
  if (left >= kExpiryWarningTime) return;
  const std::string when =
      left <= std::chrono::seconds::zero()
          ? "has ended"
          : "ends in " + std::to_string(std::chrono::ceil<std::chrono::days>(left).count()) +
                " days";
  LogEvent("Brindvel Warning: The TLS certificate " + settings.files.certificate + " " + when,
           kSeverityWarning);
}

}  // namespace brindvel
