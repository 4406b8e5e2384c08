#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/Platform.h"

namespace brindvel {

// Our own small service framework: the install and uninstall runs, and the service run with a
// dispatcher thread connected to the Service Control Manager, a control thread that runs the
// module's start and stop handlers, and the module's message loop on the main thread.
class Win32ServiceHost final : public ServiceHost {
 public:
  explicit Win32ServiceHost(EventSource& eventSource) : FEventSource(eventSource) {}

  int Run(const std::vector<std::string>& arguments, ServiceModule& module) override;
  void EndService() override;

 private:
  int RunService();
  void ControlThread();
  void ServeControls();
  // Runs the stop handler, reported as pending with a new checkpoint every half second; true when
  // the service may stop. A handler that outlives the stop's bound is not waited for: the service
  // is reported stopped and the process ends.
  bool StopRequested();
  // On a thread of its own while the stop handler runs, until stopDone is set.
  void ReportStopProgress();
  // Once the service is reported stopped: the process ends at once when the module left threads
  // in calls to the system, which use what a normal end would free.
  void EndIfWorkLeftBehind();
  // PARAMCHANGE: the module reads its settings again.
  void ReloadRequested();
  // Runs the module's start or stop handler: its answer, or false when it threw, which is logged.
  bool RunHandler(void (ServiceModule::*handler)(bool&), const char* step);
  void ReportStatus(DWORD state);
  // Reports the service stopped, with a failure exit code when failed; later reports are ignored.
  void ReportStopped(bool failed);
  void LogFrameworkError(const std::string& text);
  void LogNotStartedByManager(DWORD error);

  static void WINAPI ServiceMain(DWORD argc, LPSTR* argv);
  static DWORD WINAPI ControlHandler(DWORD control, DWORD eventType, void* eventData,
                                     void* context);

  // The service's entry points are plain functions; they find the one host here.
  static Win32ServiceHost* FInstance;

  EventSource& FEventSource;
  ServiceModule* FModule = nullptr;

  std::mutex FLock;
  std::condition_variable FControlArrived;
  std::condition_variable FControlThreadEnded;
  bool FControlThreadRunning = false;
  std::deque<DWORD> FControls;
  SERVICE_STATUS_HANDLE FStatusHandle = nullptr;
  DWORD FCheckPoint = 0;
  bool FStopped = false;
  bool FFailed = false;
  std::condition_variable FStopDoneChanged;
  bool FStopDone = false;
};

}  // namespace brindvel
