#pragma once

#include "platform/Platform.h"

namespace brindvel {

// The service control manager learns every state change from the service host
// (Win32ServiceHost) and keeps no watchdog: nothing more is told.
class Win32Supervisor final : public Supervisor {
 public:
  void ReportReady(const std::string&) override {}
  void ReportStatus(const std::string&) override {}
  void ReportStopping() override {}
  std::optional<std::uint32_t> WatchdogIntervalMs() override { return std::nullopt; }
  void FeedWatchdog() override {}
};

}  // namespace brindvel
