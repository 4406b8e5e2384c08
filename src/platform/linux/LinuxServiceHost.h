#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace brindvel {

// The program as a systemd service. Without switches the service runs in the foreground until
// SIGTERM or SIGINT asks it to stop; /INSTALL and /UNINSTALL write and remove its unit file in
// BRINDVEL_SYSTEMD_DIR (default /etc/systemd/system) around the module's install hooks.
class LinuxServiceHost final : public ServiceHost {
 public:
  LinuxServiceHost(EventSource& eventSource, Files& files);

  int Run(const std::vector<std::string>& arguments, ServiceModule& module) override;
  void EndService() override;

 private:
  int RunService(ServiceModule& module);
  // On the control thread: stop requests until one lets the service stop, or until woken.
  void AwaitStop(ServiceModule& module, int signalFd, int wakeFd);
  int Install(ServiceModule& module, bool silent);
  int Uninstall(ServiceModule& module, bool silent);
  std::string UnitFilePath() const;
  std::string UnitFileText() const;
  void ReportHostError(const std::string& text);

  EventSource& FEventSource;
  Files& FFiles;
  ServiceModule* FModule = nullptr;
  std::atomic<int> FExitCode{0};
};

}  // namespace brindvel
