#include "platform/linux/LinuxServiceInstaller.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "SystemdUnitTemplate.h"
#include "platform/linux/LinuxFileIo.h"
#include "platform/linux/LinuxUnitTemplate.h"

namespace brindvel {
namespace {

constexpr int kFailed = 1;
constexpr const char* kUnitFileName = "brindvel.service";

int Failure(const std::string& text) {
  std::cerr << text << std::endl;
  return kFailed;
}

void Confirm(const std::string& text, bool silent) {
  if (!silent) std::cout << text << std::endl;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char directory[4096];
  if (getcwd(directory, sizeof directory) == nullptr) return path;
  return std::string(directory) + "/" + path;
}

// Empty on success, else the reason.
std::string WriteFile(const std::string& path, const std::string& text) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return "Cannot write " + path + ": " + SystemErrorText(errno);
  const bool written = WriteAll(fd.Get(), text);
  const int error = errno;
  if (!fd.Close() || !written) {
    unlink(path.c_str());
    return "Cannot write " + path + ": " + SystemErrorText(written ? errno : error);
  }
  return {};
}

std::string UnitFilePath() {
  const char* named = std::getenv("BRINDVEL_SYSTEMD_DIR");
  const std::string directory = named != nullptr && *named != '\0' ? named : "/etc/systemd/system";
  return directory + "/" + kUnitFileName;
}

std::string UnitFileText(Files& files) {
  const std::string executable = files.ExecutablePath();
  const std::string directory = executable.substr(0, executable.rfind('/'));
  // The service must read the settings that this run writes.
  std::string environment;
  if (const char* registry = std::getenv("BRINDVEL_REGISTRY"); registry != nullptr && *registry)
    environment = UnitValue("BRINDVEL_REGISTRY=" + AbsolutePath(registry), true);
  return FillUnitTemplate(
      kSystemdUnitTemplate,
      {{"ExecStart", UnitValue(executable, true)},
       {"WorkingDirectory", UnitValue(directory.empty() ? "/" : directory, false)},
       {"Environment", environment},
       // The manual page comes with the package only.
       {"Documentation", ""}});
}

}  // namespace

int InstallService(ServiceModule& module, Files& files, bool silent) {
  const std::string unitPath = UnitFilePath();
  if (const std::string failure = WriteFile(unitPath, UnitFileText(files)); !failure.empty()) {
    return Failure(failure);
  }
  try {
    module.ServiceAfterInstall();
  } catch (const std::exception& failure) {
    unlink(unitPath.c_str());
    return Failure(failure.what());
  }
  Confirm("Service installed successfully", silent);
  return 0;
}

int UninstallService(ServiceModule& module, bool silent) {
  const std::string unitPath = UnitFilePath();
  if (unlink(unitPath.c_str()) != 0) {
    return Failure("Cannot remove " + unitPath + ": " + SystemErrorText(errno));
  }
  try {
    module.ServiceAfterUninstall();
  } catch (const std::exception& failure) {
    return Failure(failure.what());
  }
  Confirm("Service uninstalled successfully", silent);
  return 0;
}

}  // namespace brindvel
