#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace brindvel {

// systemd's notify protocol: each report is one datagram to the AF_UNIX socket that
// NOTIFY_SOCKET names (a leading '@' names one in the abstract namespace). Without NOTIFY_SOCKET
// nothing is sent. The watchdog is fed three times per WATCHDOG_USEC, so one late turn of the loop
// is no restart.
class LinuxSupervisor final : public Supervisor {
 public:
  // Reads the variables the manager set for this process.
  LinuxSupervisor();

  void ReportReady(const std::string& status) override;
  void ReportStatus(const std::string& status) override;
  void ReportStopping() override;
  std::optional<std::uint32_t> WatchdogIntervalMs() override { return FWatchdogIntervalMs; }
  void FeedWatchdog() override;

 private:
  void Send(const std::string& message) const;

  std::string FSocketName;
  std::optional<std::uint32_t> FWatchdogIntervalMs;
};

}  // namespace brindvel
