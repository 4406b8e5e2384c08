#include "platform/linux/LinuxServiceHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <thread>

#include "SystemdUnitTemplate.h"
#include "eventlog/LogEvent.h"
#include "lib/HostSwitches.h"
#include "platform/linux/LinuxFileIo.h"
#include "platform/linux/LinuxUnitTemplate.h"

namespace brindvel {
namespace {

constexpr int kFailure = 1;
constexpr const char* kUnitFileName = "brindvel.service";

// systemd expands "%" specifiers and "$" variables; a literal needs them doubled, and a value with
// blanks or quotes needs quoting.
std::string UnitValue(const std::string& text, bool quoted) {
  std::string out = quoted ? "\"" : "";
  for (const char c : text) {
    if (c == '%' || (quoted && c == '$')) out += c;
    if (quoted && (c == '"' || c == '\\')) out += '\\';
    out += c;
  }
  return quoted ? out + "\"" : out;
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

void Complain(const std::string& text) {
  std::cerr << text << std::endl;
}

void Confirm(const std::string& text, bool silent) {
  if (!silent) std::cout << text << std::endl;
}

// Every connection costs a descriptor: the soft limit (1024 by default) is raised to the hard one
// that the administrator allows (the unit file sets it). A refusal leaves the limit as it is.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

LinuxServiceHost::LinuxServiceHost(EventSource& eventSource, Files& files)
    : FEventSource(eventSource), FFiles(files) {}

int LinuxServiceHost::Run(const std::vector<std::string>& arguments, ServiceModule& module) {
  const HostSwitches switches = ParseHostSwitches(arguments);
  // INSTALL is looked for first.
  if (switches.install) return Install(module, switches.silent);
  if (switches.uninstall) return Uninstall(module, switches.silent);
  return RunService(module);
}

void LinuxServiceHost::ReportHostError(const std::string& text) {
  try {
    LogEvent(FEventSource, text, kSeverityError);
  } catch (const std::exception& failure) {
    Complain(text + " (" + failure.what() + ")");
  }
}

int LinuxServiceHost::RunService(ServiceModule& module) {
  FModule = &module;
  RaiseOpenFileLimit();
  // The stop signals are taken by the control thread from a signal descriptor, never by a
  // handler; blocking them here, before any thread starts, keeps every thread from taking them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigset_t previousSignals;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previousSignals);
  // A peer or a reader of standard error that went away fails a write; it does not end the agent.
  signal(SIGPIPE, SIG_IGN);
  const UniqueFd signalFd(signalfd(-1, &stopSignals, SFD_CLOEXEC));
  int wake[2] = {-1, -1};
  const bool opened = signalFd && pipe2(wake, O_CLOEXEC) == 0;
  const UniqueFd wakeRead(wake[0]);
  const UniqueFd wakeWrite(wake[1]);
  if (!opened) {
    const std::string reason = SystemErrorText(errno);
    pthread_sigmask(SIG_SETMASK, &previousSignals, nullptr);
    ReportHostError(std::string(module.ServiceName()) + ": Service failed on start: " + reason);
    return kFailure;
  }

  std::thread control([&] {
    bool started = true;
    try {
      module.ServiceStart(started);
    } catch (const std::exception& failure) {
      ReportHostError(std::string(module.ServiceName()) +
                      ": Service failed on start: " + failure.what());
      started = false;
    } catch (...) {
      ReportHostError(std::string(module.ServiceName()) + ": Service failed on start");
      started = false;
    }
    if (!started) {
      FExitCode = kFailure;
      module.QuitMessageLoop();
      return;
    }
    AwaitStop(module, signalFd.Get(), wakeRead.Get());
  });
  module.RunMessageLoop();
  // The loop has ended (stopped, failed start or EndService): a control thread still waiting for
  // a stop request has nothing left to wait for.
  const char done = 1;
  static_cast<void>(write(wakeWrite.Get(), &done, 1));
  control.join();
  pthread_sigmask(SIG_SETMASK, &previousSignals, nullptr);
  FModule = nullptr;
  return FExitCode;
}

void LinuxServiceHost::AwaitStop(ServiceModule& module, int signalFd, int wakeFd) {
  for (;;) {
    pollfd waits[2] = {{signalFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[1].revents != 0) return;
    signalfd_siginfo signalInfo{};
    if (read(signalFd, &signalInfo, sizeof signalInfo) != sizeof signalInfo) continue;
    bool stopped = true;
    try {
      module.ServiceStop(stopped);
    } catch (const std::exception& failure) {
      // The system asked for the stop: the service ends, as a failure.
      ReportHostError(std::string(module.ServiceName()) +
                      ": Service failed on stop: " + failure.what());
      FExitCode = kFailure;
      stopped = true;
    }
    if (stopped) {
      module.QuitMessageLoop();
      return;
    }
  }
}

void LinuxServiceHost::EndService() {
  FExitCode = kFailure;
  if (FModule != nullptr) FModule->QuitMessageLoop();
}

std::string LinuxServiceHost::UnitFilePath() const {
  const char* named = std::getenv("BRINDVEL_SYSTEMD_DIR");
  const std::string directory = named != nullptr && *named != '\0' ? named : "/etc/systemd/system";
  return directory + "/" + kUnitFileName;
}

std::string LinuxServiceHost::UnitFileText() const {
  const std::string executable = FFiles.ExecutablePath();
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

int LinuxServiceHost::Install(ServiceModule& module, bool silent) {
  const std::string unitPath = UnitFilePath();
  if (const std::string failure = WriteFile(unitPath, UnitFileText()); !failure.empty()) {
    Complain(failure);
    return kFailure;
  }
  try {
    module.ServiceAfterInstall();
  } catch (const std::exception& failure) {
    unlink(unitPath.c_str());
    Complain(failure.what());
    return kFailure;
  }
  Confirm("Service installed successfully", silent);
  return 0;
}

int LinuxServiceHost::Uninstall(ServiceModule& module, bool silent) {
  const std::string unitPath = UnitFilePath();
  if (unlink(unitPath.c_str()) != 0) {
    Complain("Cannot remove " + unitPath + ": " + SystemErrorText(errno));
    return kFailure;
  }
  try {
    module.ServiceAfterUninstall();
  } catch (const std::exception& failure) {
    Complain(failure.what());
    return kFailure;
  }
  Confirm("Service uninstalled successfully", silent);
  return 0;
}

}  // namespace brindvel
