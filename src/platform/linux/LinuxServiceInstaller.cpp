/*
 * Installs and removes the systemd unit file and runs the module's hooks around that.
 * InstallService fills the unit template with this program's path and settings, writes it, then
 * lets the module do its own part; if that throws, the unit file is removed again.
 * UninstallService removes the file first and calls its hook afterwards. Both return 0 or kFailed
 * as the exit code, and silent holds back the success message but not errors.
 */
#include "platform/linux/LinuxServiceInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "SystemdUnitTemplate.h"
#include "lib/SettingNames.h"
#include "lib/SettingsError.h"
#include "platform/linux/LinuxFileIo.h"
#include "platform/linux/LinuxRegistry.h"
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

// A path in the unit file must hold wherever the service is started, so a relative one is tied to
// the current directory of the installer. It comes back unchanged when that directory cannot be
// found.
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
  // Saved at once, since Close may change errno before the message is made.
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

// The Munin plug-in directory beside the settings file: /etc/brindvel/munin for the default one,
// as the package has it.
std::string PluginDirectory() {
  const std::string settings = AbsolutePath(LinuxRegistry::DefaultFilePath());
  return settings.substr(0, settings.rfind('/')) + "/munin";
}

// Expects an absolute path, and makes each parent before what lies in it.
bool MakeDirectories(const std::string& directory) {
  for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    const std::string part = directory.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// Settings that this install writes anew also name the plug-in directory, which it creates, so
// that the service lists plug-ins as the package's does.
void AddPluginDirectory(LinuxRegistry& registry) {
  // The settings key must exist by now, because WriteValue refuses a missing one.
  const std::string directory = PluginDirectory();
  if (!MakeDirectories(directory) ||
      !registry.WriteValue(kSettingsKey, kPathValue, {reg::kSz, directory})) {
    throw std::runtime_error("Cannot write the plug-in directory " + directory);
  }
}

bool SettingsExist(LinuxRegistry& registry) {
  try {
    return registry.KeyExists(kSettingsKey);
  } catch (const SettingsError&) {
    // Settings that cannot be read are not replaced: the install hook reports them.
    return true;
  }
}

// The same unit as the package's, but for the executable and the settings of this install.
std::string UnitFileText(Files& files) {
  const std::string executable = files.ExecutablePath();
  // Stays empty when the variable is not set; the service then finds its settings at the default
  // path, as LinuxRegistry does.
  std::string environment;
  if (const char* registry = std::getenv("BRINDVEL_REGISTRY"); registry != nullptr && *registry)
    environment = UnitValue("BRINDVEL_REGISTRY=" + AbsolutePath(registry), true);
  return FillUnitTemplate(kSystemdUnitTemplate,
                          {{"ExecStart", UnitValue(executable, true)},
                           {"WorkingDirectory", UnitValue(PluginDirectory(), false)},
                           {"Environment", environment},
                           {"Documentation", "man:brindvel(8)"}});
}

}  // namespace

int InstallService(ServiceModule& module, Files& files, bool silent) {
  const std::string unitPath = UnitFilePath();
  if (const std::string failure = WriteFile(unitPath, UnitFileText(files)); !failure.empty()) {
    return Failure(failure);
  }
  try {
    LinuxRegistry registry(LinuxRegistry::DefaultFilePath());
    // Must be asked before the hook runs: afterwards, settings that the hook created could not be
    // told from those that were there before, and the user's own would be given a plug-in
    // directory.
    const bool settingsExisted = SettingsExist(registry);
    module.ServiceAfterInstall();
    if (!settingsExisted && registry.KeyExists(kSettingsKey)) AddPluginDirectory(registry);
  } catch (const std::exception& failure) {
    // Takes back the unit file only; settings written up to this point stay.
    unlink(unitPath.c_str());
    return Failure(failure.what());
  }
  Confirm("Service installed successfully", silent);
  return 0;
}

int UninstallService(ServiceModule& module, bool silent) {
  const std::string unitPath = UnitFilePath();
  // A missing unit file is a failure too, so a second uninstall ends here without calling the
  // hook.
  if (unlink(unitPath.c_str()) != 0) {
    return Failure("Cannot remove " + unitPath + ": " + SystemErrorText(errno));
  }
  try {
    module.ServiceAfterUninstall();
  } catch (const std::exception& failure) {
    // The unit file is already gone at this point and is not put back.
    return Failure(failure.what());
  }
  Confirm("Service uninstalled successfully", silent);
  return 0;
}

}  // namespace brindvel
