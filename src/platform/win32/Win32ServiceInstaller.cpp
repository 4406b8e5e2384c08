#include "platform/win32/Win32ServiceInstaller.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <versionhelpers.h>

#include "BuildInfo.h"
#include "platform/EventReport.h"
#include "platform/win32/Win32ErrorText.h"
#include "platform/win32/Win32Handles.h"

namespace brindvel {
namespace {

constexpr int kFailed = 1;

// Whether someone can see a message box and close it. Not in a silent run, and not without a
// desktop: in session 0 (services and the installer's own actions since Vista, where nobody can
// click) or on a window station without visible display surfaces (a service's, or a prompt
// that no display backs). A box there would hold the run, and the install that waits on it.
bool CanShowWindows(bool silent) {
  if (silent) return false;
  DWORD session = 0;
  if (IsWindowsVistaOrGreater() && ProcessIdToSessionId(GetCurrentProcessId(), &session) &&
      session == 0) {
    return false;
  }
  // Owned by the system: not closed.
  HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  if (station == nullptr ||
      !GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
    return false;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

class InstallRun {
 public:
  InstallRun(ServiceModule& module, EventSource& events, bool silent)
      : FModule(module), FEvents(events), FShowWindows(CanShowWindows(silent)) {}

  // The failure always goes to the event log, and to a box when someone can close it. The
  // exit code is the system's error where there is one.
  int Failure(const std::string& text, DWORD error = 0) {
    TryLogEvent(FEvents, std::string(FModule.ServiceName()) + ": " + text, kSeverityError);
    Show(text, MB_ICONERROR);
    return error != 0 ? static_cast<int>(error) : kFailed;
  }

  // A failed system call: its error, taken before anything else can change it.
  int SystemFailure(const char* step) {
    const DWORD error = GetLastError();
    return Failure(step + ErrorText(error), error);
  }

  int Success(const char* text) {
    Show(text, MB_ICONINFORMATION);
    return 0;
  }

 private:
  void Show(const std::string& text, UINT icon) {
    if (FShowWindows) {
      MessageBoxA(nullptr, text.c_str(), FModule.ServiceName(), MB_OK | icon | MB_SETFOREGROUND);
    }
  }

  ServiceModule& FModule;
  EventSource& FEvents;
  bool FShowWindows;
};

// The program path of the service: the executable's full path, quoted when it holds a blank so
// that the system cannot take a shorter path for the program.
std::string ServiceProgramPath() {
  const std::string path = ModulePath();
  return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

// A service that fails (a crash, or an end the agent reports as a failure) is started again a
// minute later, twice; a third failure is left for an administrator to look into. A day without a
// failure starts the count anew.
constexpr DWORD kRestartDelayMs = 60 * 1000;
constexpr DWORD kFailureCountResetSeconds = 24 * 60 * 60;

bool SetRecoveryActions(SC_HANDLE service) {
  SC_ACTION actions[] = {{SC_ACTION_RESTART, kRestartDelayMs},
                         {SC_ACTION_RESTART, kRestartDelayMs},
                         {SC_ACTION_NONE, 0}};
  SERVICE_FAILURE_ACTIONSA failureActions{};
  failureActions.dwResetPeriod = kFailureCountResetSeconds;
  failureActions.cActions = sizeof actions / sizeof actions[0];
  failureActions.lpsaActions = actions;
  if (!ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failureActions)) {
    return false;
  }
  // Without the flag the actions follow only a process that ends without reporting SERVICE_STOPPED;
  // with it also a start that fails or an end the agent reports with an error. Systems before
  // Vista know no such setting and act on crashes alone: they answer ERROR_INVALID_LEVEL (Wine:
  // ERROR_INVALID_PARAMETER).
  SERVICE_FAILURE_ACTIONS_FLAG alsoReportedFailures{TRUE};
  if (ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &alsoReportedFailures)) {
    return true;
  }
  const DWORD error = GetLastError();
  return error == ERROR_INVALID_LEVEL || error == ERROR_INVALID_PARAMETER;
}

bool SetDescription(SC_HANDLE service) {
  std::string text = build::kServiceDescription;
  SERVICE_DESCRIPTIONA description{text.data()};
  return ChangeServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, &description) != FALSE;
}

}  // namespace

int InstallService(ServiceModule& module, EventSource& events, bool silent) {
  InstallRun run(module, events, silent);
  UniqueServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager) return run.SystemFailure("Service installation failed: ");
  const std::string programPath = ServiceProgramPath();
  // Rights for what follows: its configuration, and its deletion should that fail.
  UniqueServiceHandle service(CreateServiceA(
      manager.get(), module.ServiceName(), module.ServiceName(), SERVICE_CHANGE_CONFIG | DELETE,
      SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, programPath.c_str(),
      nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) return run.SystemFailure("Service installation failed: ");
  if (!SetRecoveryActions(service.get()) || !SetDescription(service.get())) {
    const DWORD error = GetLastError();
    DeleteService(service.get());
    return run.Failure("Service installation failed: " + ErrorText(error), error);
  }
  try {
    module.ServiceAfterInstall();
  } catch (...) {
    const std::string reason = FailureText(std::current_exception());
    DeleteService(service.get());
    return run.Failure("Service installation failed: " + reason);
  }
  return run.Success("Service installed successfully");
}

int UninstallService(ServiceModule& module, EventSource& events, bool silent) {
  InstallRun run(module, events, silent);
  UniqueServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return run.SystemFailure("Service uninstall failed: ");
  UniqueServiceHandle service(OpenServiceA(manager.get(), module.ServiceName(), DELETE));
  if (!service || !DeleteService(service.get())) {
    return run.SystemFailure("Service uninstall failed: ");
  }
  try {
    module.ServiceAfterUninstall();
  } catch (...) {
    return run.Failure("Service uninstall failed: " + FailureText(std::current_exception()));
  }
  return run.Success("Service uninstalled successfully");
}

}  // namespace brindvel
