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
