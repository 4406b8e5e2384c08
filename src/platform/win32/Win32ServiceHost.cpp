#include "platform/win32/Win32ServiceHost.h"

#include <chrono>
#include <string>
#include <thread>

#include "lib/CommandLine.h"
#include "platform/EventReport.h"
#include "platform/win32/Win32ErrorText.h"
#include "platform/win32/Win32ProcessSnapshot.h"
#include "platform/win32/Win32ServiceInstaller.h"

namespace brindvel {
namespace {

constexpr DWORD kWaitHintMs = 5000;
// A stop reports progress this often, each report good for the wait hint after it.
constexpr std::chrono::milliseconds kStopReportInterval{500};
constexpr DWORD kStopWaitHintMs = 2000;
// Past this the stop handler is not waited for: well within the 20 s an upgrade's ServiceControl
// waits, and the 30 s the service manager gives a stop.
constexpr std::chrono::seconds kStopBound{15};
// Serves both as the process exit code and as the service-specific code in the stopped report.
constexpr DWORD kServiceFailureCode = 1;
// Queued by EndService: the control thread ends without touching the module again.
constexpr DWORD kControlEnd = 0xFFFFFFFF;

bool SameFileName(const char* left, const char* right) {
  return lstrcmpiA(left, right) == 0;
}

// The Service Control Manager starts services as children of services.exe. Asking it directly
// (StartServiceCtrlDispatcher) fails at once on Windows but only after ten seconds under Wine.
bool StartedByServiceControlManager() {
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  bool parentFound = false;
  ForEachProcess([&](const PROCESSENTRY32& process) {
    if (process.th32ProcessID == self) parent = process.th32ParentProcessID;
  });
  // Zero means that the snapshot failed or named no parent, and the program then counts as not
  // started by the manager.
  if (parent == 0) return false;
  ForEachProcess([&](const PROCESSENTRY32& process) {
    if (process.th32ProcessID == parent && SameFileName(process.szExeFile, "services.exe")) {
      parentFound = true;
    }
  });
  return parentFound;
}

}  // namespace

Win32ServiceHost* Win32ServiceHost::FInstance = nullptr;

int Win32ServiceHost::Run(const std::vector<std::string>& arguments, ServiceModule& module) {
  FModule = &module;
  const CommandLine command = ParseCommandLine(arguments);
  if (command.action == CommandLine::Action::kInstall)
    return InstallService(module, FEventSource, command.silent);
  if (command.action == CommandLine::Action::kUninstall)
    return UninstallService(module, FEventSource, command.silent);
  return RunService();
}

int Win32ServiceHost::RunService() {
  if (!StartedByServiceControlManager()) {
    LogNotStartedByManager(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return static_cast<int>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  FInstance = this;
  StartEventWriter();
  DWORD dispatcherError = NO_ERROR;
  std::thread dispatcher([this, &dispatcherError] {
    std::string name = FModule->ServiceName();
    SERVICE_TABLE_ENTRYA table[] = {{name.data(), &Win32ServiceHost::ServiceMain},
                                    {nullptr, nullptr}};
    // Returns once the service has been reported stopped.
    if (!StartServiceCtrlDispatcherA(table)) dispatcherError = GetLastError();
    FModule->QuitMessageLoop();
  });
  FModule->RunMessageLoop();
  dispatcher.join();
  {
    // The control thread's last report lets the dispatcher return; let it leave the host
    // before the program ends.
    std::unique_lock lock(FLock);
    FControlThreadEnded.wait(lock, [this] { return !FControlThreadRunning; });
  }
  StopEventWriter();
  if (dispatcherError != NO_ERROR) {
    LogNotStartedByManager(dispatcherError);
    return static_cast<int>(dispatcherError);
  }
  std::lock_guard lock(FLock);
  return FFailed ? static_cast<int>(kServiceFailureCode) : 0;
}

void WINAPI Win32ServiceHost::ServiceMain(DWORD, LPSTR*) {
  FInstance->ControlThread();
}

void Win32ServiceHost::ControlThread() {
  {
    std::lock_guard lock(FLock);
    FControlThreadRunning = true;
  }
  ServeControls();
  std::lock_guard lock(FLock);
  FControlThreadRunning = false;
  FControlThreadEnded.notify_all();
}

// Runs on the dispatcher thread and returns at once, leaving slow work such as the stop handler to
// the control thread. Unknown controls are refused, while an interrogation is merely acknowledged.
DWORD WINAPI Win32ServiceHost::ControlHandler(DWORD control, DWORD, void*, void* context) {
  auto* host = static_cast<Win32ServiceHost*>(context);
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
    case SERVICE_CONTROL_PARAMCHANGE:
    case SERVICE_CONTROL_SHUTDOWN: {
      std::lock_guard lock(host->FLock);
      host->FControls.push_back(control);
      host->FControlArrived.notify_one();
      return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void Win32ServiceHost::ServeControls() {
  {
    std::lock_guard lock(FLock);
    FStatusHandle = RegisterServiceCtrlHandlerExA(FModule->ServiceName(),
                                                  &Win32ServiceHost::ControlHandler, this);
    if (FStatusHandle == nullptr) return;
  }
  ReportStatus(SERVICE_START_PENDING);
  if (!RunHandler(&ServiceModule::ServiceStart, "start")) {
    FModule->QuitMessageLoop();
    ReportStopped(true);
    return;
  }
  ReportStatus(SERVICE_RUNNING);
  for (;;) {
    std::unique_lock lock(FLock);
    FControlArrived.wait(lock, [this] { return !FControls.empty(); });
    const DWORD control = FControls.front();
    FControls.pop_front();
    lock.unlock();
    switch (control) {
      case SERVICE_CONTROL_STOP:
        if (StopRequested()) {
          FModule->QuitMessageLoop();
          ReportStopped(false);
          EndIfWorkLeftBehind();
          return;
        }
        ReportStatus(SERVICE_RUNNING);
        break;
      case SERVICE_CONTROL_SHUTDOWN:
        // The system goes down: the service ends without its stop handler.
        FModule->QuitMessageLoop();
        ReportStopped(false);
        return;
      case SERVICE_CONTROL_PAUSE:
        ReportStatus(SERVICE_PAUSED);
        break;
      case SERVICE_CONTROL_CONTINUE:
        ReportStatus(SERVICE_RUNNING);
        break;
      case SERVICE_CONTROL_PARAMCHANGE:
        ReloadRequested();
        break;
      case kControlEnd:
        return;
      default:
        break;
    }
  }
}

bool Win32ServiceHost::StopRequested() {
  ReportStatus(SERVICE_STOP_PENDING);
  {
    std::lock_guard lock(FLock);
    FStopDone = false;
  }
  std::thread progress([this] { ReportStopProgress(); });
  const bool stopped = RunHandler(&ServiceModule::ServiceStop, "stop");
  {
    std::lock_guard lock(FLock);
    FStopDone = true;
  }
  FStopDoneChanged.notify_all();
  progress.join();
  return stopped;
}

void Win32ServiceHost::ReportStopProgress() {
  const auto bound = std::chrono::steady_clock::now() + kStopBound;
  std::unique_lock lock(FLock);
  while (!FStopDoneChanged.wait_for(lock, kStopReportInterval, [this] { return FStopDone; })) {
    if (std::chrono::steady_clock::now() < bound) {
      lock.unlock();
      ReportStatus(SERVICE_STOP_PENDING);
      lock.lock();
      continue;
    }
    lock.unlock();
    LogFrameworkError("Brindvel: the stop did not end within " +
                      std::to_string(kStopBound.count()) +
                      " s; the service ends without waiting for it");
    ReportStopped(false);
    // Whatever the stop still waits for is held by the system: nothing is left to wait for.
    TerminateProcess(GetCurrentProcess(), 0);
  }
}

void Win32ServiceHost::EndIfWorkLeftBehind() {
  // TerminateProcess, not ExitProcess: the threads left may hold locks that the libraries'
  // detach code would wait for.
  if (FModule->LeftWorkBehind()) TerminateProcess(GetCurrentProcess(), 0);
}

// An exception is logged and goes no further, so a failed reload does not end the control thread.
void Win32ServiceHost::ReloadRequested() {
  try {
    FModule->ServiceParamChange();
  } catch (...) {
    LogFrameworkError("Brindvel: the service failed on a settings reload: " +
                      FailureText(std::current_exception()));
  }
}

// The answer starts as true, so a handler that leaves it alone agrees and one that sets it to
// false refuses.
bool Win32ServiceHost::RunHandler(void (ServiceModule::*handler)(bool&), const char* step) {
  bool answer = true;
  try {
    (FModule->*handler)(answer);
  } catch (...) {
    LogFrameworkError(std::string("Brindvel: the service failed on ") + step + ": " +
                      FailureText(std::current_exception()));
    return false;
  }
  return answer;
}

// Ends the service from the program's side as a failure. ServeControls may be asleep on an empty
// queue, so an end marker is queued to wake it; without it RunService would wait forever for the
// control thread.
void Win32ServiceHost::EndService() {
  FModule->QuitMessageLoop();
  ReportStopped(true);
  std::lock_guard lock(FLock);
  FControls.push_back(kControlEnd);
  FControlArrived.notify_one();
}

void Win32ServiceHost::ReportStatus(DWORD state) {
  std::lock_guard lock(FLock);
  if (FStopped || FStatusHandle == nullptr) return;
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // A pending service takes no controls.
  status.dwControlsAccepted = pending ? 0
                                      : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE |
                                            SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PARAMCHANGE;
  status.dwWin32ExitCode = NO_ERROR;
  // The checkpoint grows with every report of a pending state, and starts again at the next.
  status.dwCheckPoint = pending ? ++FCheckPoint : 0;
  if (!pending) FCheckPoint = 0;
  status.dwWaitHint = state == SERVICE_STOP_PENDING ? kStopWaitHintMs : (pending ? kWaitHintMs : 0);
  SetServiceStatus(FStatusHandle, &status);
}

void Win32ServiceHost::ReportStopped(bool failed) {
  // The process may end as soon as the service is reported stopped: the events go first, within
  // their bound.
  StopEventWriter();
  std::lock_guard lock(FLock);
  if (FStopped || FStatusHandle == nullptr) return;
  FStopped = true;
  FFailed = failed;
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = SERVICE_STOPPED;
  status.dwWin32ExitCode = failed ? ERROR_SERVICE_SPECIFIC_ERROR : NO_ERROR;
  status.dwServiceSpecificExitCode = failed ? kServiceFailureCode : 0;
  // The last report: once it is made the dispatcher returns and the program ends.
  SetServiceStatus(FStatusHandle, &status);
}

void Win32ServiceHost::LogFrameworkError(const std::string& text) {
  // Nowhere is left to report to when this fails.
  TryLogEvent(FEventSource, text, kSeverityError);
}

void Win32ServiceHost::LogNotStartedByManager(DWORD error) {
  // Recorded under the executable's file name, as the system's error text.
  const std::string path = ModulePath();
  // For "C:\Agent\agent.exe" the last backslash is at 8 and the name starts at 9. Without a
  // backslash npos + 1 wraps to 0 and the whole text is kept.
  const std::string fileName = path.substr(path.rfind('\\') + 1);
  const EventSourceHandle source = FEventSource.OpenSource(fileName);
  if (source == 0) return;
  FEventSource.Report(source, eventtype::kError, 0, ErrorText(error));
  FEventSource.CloseSource(source);
}

}  // namespace brindvel
