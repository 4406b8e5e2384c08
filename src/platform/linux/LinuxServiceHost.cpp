#include "platform/linux/LinuxServiceHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "lib/CommandLine.h"
#include "platform/EventReport.h"
#include "platform/linux/LinuxFileIo.h"
#include "platform/linux/LinuxServiceInstaller.h"

namespace brindvel {
namespace {

constexpr int kFailure = 1;
// Every connection costs a descriptor: the soft limit (1024 by default) is raised to the hard one
// that the administrator allows (the unit file sets it). A refusal leaves the limit as it is.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Ends the process without running destructors or exit handlers; standard output is flushed first
// (events are written straight to standard error, unbuffered).
[[noreturn]] void EndProcessNow(int exitCode) {
  std::cout.flush();
  std::fflush(nullptr);
  _exit(exitCode);
}

// A stop ends within 5 s: its handler waits for the main loop and gives the workers 2.5 s, and
// one still running past this bound (the main loop held by the system) is not waited for; the
// events then get their own bound of 1 s.
constexpr std::chrono::milliseconds kStopBound{4000};

// Ends the process while it lives if the stop has not ended by the bound.
class StopBound {
 public:
  explicit StopBound(EventSource& eventSource)
      : FWatch([this, &eventSource] {
          std::unique_lock lock(FLock);
          if (FDone.wait_for(lock, kStopBound, [this] { return FStopped; })) return;
          TryLogEvent(eventSource,
                      "Brindvel Warning: the stop did not end within 4 s; the process ends "
                      "without waiting for it",
                      kSeverityWarning);
          StopEventWriter();
          EndProcessNow(0);
        }) {}
  ~StopBound() {
    {
      std::lock_guard lock(FLock);
      FStopped = true;
    }
    FDone.notify_all();
    FWatch.join();
  }
  StopBound(const StopBound&) = delete;
  StopBound& operator=(const StopBound&) = delete;

 private:
  std::mutex FLock;
  std::condition_variable FDone;
  bool FStopped = false;
  std::thread FWatch;
};

}  // namespace

LinuxServiceHost::LinuxServiceHost(EventSource& eventSource, Files& files)
    : FEventSource(eventSource), FFiles(files) {}

int LinuxServiceHost::Run(const std::vector<std::string>& arguments, ServiceModule& module) {
  const CommandLine command = ParseCommandLine(arguments);
  if (command.action == CommandLine::Action::kInstall)
    return InstallService(module, FFiles, command.silent);
  if (command.action == CommandLine::Action::kUninstall)
    return UninstallService(module, command.silent);
  return RunService(module);
}

void LinuxServiceHost::ReportHostError(const std::string& text) {
  // Standard error is read by the journal too, when no event can be written.
  if (!TryLogEvent(FEventSource, text, kSeverityError)) std::cerr << text << std::endl;
}

int LinuxServiceHost::RunService(ServiceModule& module) {
  FModule = &module;
  RaiseOpenFileLimit();
  // The stop and reload signals are taken by the control thread from a signal descriptor, never
  // by a handler; blocking them here, before any thread starts, keeps every thread from taking
  // them (and SIGHUP from ending the agent).
  sigset_t controlSignals;
  sigemptyset(&controlSignals);
  sigaddset(&controlSignals, SIGTERM);
  sigaddset(&controlSignals, SIGINT);
  sigaddset(&controlSignals, SIGHUP);
  sigset_t previousSignals;
  pthread_sigmask(SIG_BLOCK, &controlSignals, &previousSignals);
  // A peer or a reader of standard error that went away fails a write; it does not end the agent.
  signal(SIGPIPE, SIG_IGN);
  const UniqueFd signalFd(signalfd(-1, &controlSignals, SFD_CLOEXEC));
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
  // Started with the control signals blocked, like every other thread.
  StartEventWriter();

  std::thread control([&] {
    if (!RunHandler(module, &ServiceModule::ServiceStart, "start").value_or(false)) {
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
  StopEventWriter();
  // Threads left in calls that never returned use what the program would free on its way out.
  if (module.LeftWorkBehind()) EndProcessNow(FExitCode);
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
    if (signalInfo.ssi_signo == SIGHUP) {
      ReloadRequested(module);
      continue;
    }
    std::optional<bool> stopped;
    {
      const StopBound bound(FEventSource);
      stopped = RunHandler(module, &ServiceModule::ServiceStop, "stop");
    }
    // The system asked for the stop: a stop handler that throws ends the service, as a failure.
    if (!stopped) FExitCode = kFailure;
    if (stopped.value_or(true)) {
      module.QuitMessageLoop();
      return;
    }
  }
}

std::optional<bool> LinuxServiceHost::RunHandler(ServiceModule& module,
                                                 void (ServiceModule::*handler)(bool&),
                                                 const char* step) {
  const std::string failed = std::string(module.ServiceName()) + ": Service failed on " + step;
  try {
    bool answer = true;
    (module.*handler)(answer);
    return answer;
  } catch (const std::exception& failure) {
    ReportHostError(failed + ": " + failure.what());
  } catch (...) {
    ReportHostError(failed);
  }
  return std::nullopt;
}

void LinuxServiceHost::ReloadRequested(ServiceModule& module) {
  try {
    module.ServiceParamChange();
  } catch (const std::exception& failure) {
    ReportHostError(std::string(module.ServiceName()) +
                    ": Service failed on a settings reload: " + failure.what());
  }
}

void LinuxServiceHost::EndService() {
  FExitCode = kFailure;
  if (FModule != nullptr) FModule->QuitMessageLoop();
}

}  // namespace brindvel
