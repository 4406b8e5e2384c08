#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace brindvel {

// The program as a systemd service. Without switches the service runs in the foreground until
// SIGTERM or SIGINT asks it to stop, and SIGHUP has it read its settings again; /INSTALL and
// /UNINSTALL are the unit installer's (LinuxServiceInstaller).
class LinuxServiceHost final : public ServiceHost {
 public:
  LinuxServiceHost(EventSource& eventSource, Files& files);

  int Run(const std::vector<std::string>& arguments, ServiceModule& module) override;
  void EndService() override;

 private:
  int RunService(ServiceModule& module);
  // On the control thread: stop requests until one lets the service stop, or until woken.
  void AwaitStop(ServiceModule& module, int signalFd, int wakeFd);
  // Runs the module's start or stop handler: its answer, or nothing when it threw, which is
  // reported as the service failing on that step.
  std::optional<bool> RunHandler(ServiceModule& module, void (ServiceModule::*handler)(bool&),
                                 const char* step);
  // SIGHUP: the module reads its settings again.
  void ReloadRequested(ServiceModule& module);
  void ReportHostError(const std::string& text);

  EventSource& FEventSource;
  Files& FFiles;
  ServiceModule* FModule = nullptr;
  std::atomic<int> FExitCode{0};
};

}  // namespace brindvel
