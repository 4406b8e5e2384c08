#include "platform/win32/Win32ServiceInstaller.h"

#include "platform/win32/Win32ErrorText.h"
#include "platform/win32/Win32Handles.h"

namespace brindvel {
namespace {

constexpr int kFailed = 1;

void ShowMessage(const ServiceModule& module, const std::string& text, UINT icon) {
  // Without a desktop (a service session, or Wine without a display) this returns at once.
  MessageBoxA(nullptr, text.c_str(), module.ServiceName(), MB_OK | icon | MB_SETFOREGROUND);
}

int Failure(const ServiceModule& module, const std::string& text) {
  ShowMessage(module, text, MB_ICONERROR);
  return kFailed;
}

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
  return ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failureActions) != FALSE;
}

}  // namespace

int InstallService(ServiceModule& module, bool silent) {
  UniqueServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return Failure(module, "Service installation failed: " + ErrorText(GetLastError()));
  const std::string programPath = ServiceProgramPath();
  UniqueServiceHandle service(
      CreateServiceA(manager.get(), module.ServiceName(), module.ServiceName(), SERVICE_ALL_ACCESS,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                     programPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) return Failure(module, "Service installation failed: " + ErrorText(GetLastError()));
  if (!SetRecoveryActions(service.get())) {
    const std::string reason = ErrorText(GetLastError());
    DeleteService(service.get());
    return Failure(module, "Service installation failed: " + reason);
  }
  try {
    module.ServiceAfterInstall();
  } catch (...) {
    const std::string reason = FailureText(std::current_exception());
    DeleteService(service.get());
    return Failure(module, "Service installation failed: " + reason);
  }
  if (!silent) ShowMessage(module, "Service installed successfully", MB_ICONINFORMATION);
  return 0;
}

int UninstallService(ServiceModule& module, bool silent) {
  UniqueServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return Failure(module, "Service uninstall failed: " + ErrorText(GetLastError()));
  UniqueServiceHandle service(OpenServiceA(manager.get(), module.ServiceName(), DELETE));
  if (!service || !DeleteService(service.get())) {
    return Failure(module, "Service uninstall failed: " + ErrorText(GetLastError()));
  }
  try {
    module.ServiceAfterUninstall();
  } catch (...) {
    return Failure(module, "Service uninstall failed: " + FailureText(std::current_exception()));
  }
  if (!silent) ShowMessage(module, "Service uninstalled successfully", MB_ICONINFORMATION);
  return 0;
}

}  // namespace brindvel
