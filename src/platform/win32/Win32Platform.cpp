#include "platform/win32/Win32ServiceHost.h"

#include "platform/EventReport.h"

#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32CounterLibrary.h"
#include "platform/win32/Win32EventSource.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32OwnProcess.h"
#include "platform/win32/Win32ProcessList.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32ServiceManager.h"
#include "platform/win32/Win32Supervisor.h"
#include "platform/win32/Win32SystemInfo.h"
#include "platform/win32/Win32Volumes.h"

namespace brindvel {
namespace {

// A drive that is not ready (an empty card reader, a lost network drive) must fail the call that
// reads it, never raise a dialog that holds a worker: set once for the whole process, before any
// thread starts, keeping the flags the process was started with.
void FailCriticalErrors() {
  const UINT inherited = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetErrorMode(inherited | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

class Win32Platform final : public SystemPlatform {
 public:
  Win32Platform() { FailCriticalErrors(); }
  Platform& Get() override { return FPlatform; }
  std::unique_ptr<Registry> OpenRegistryFile(const std::string&) override { return nullptr; }

 private:
  Win32EventSource& FEventSource = Win32EventSource::ForThisProcess();
  Win32CounterLibrary FPdh;
  EnglishNameFallback FCounters{FPdh, Win32CounterLibrary::EnglishAddition(), FEventSource};
  Win32ServiceManager FServices;
  Win32ProcessList FProcesses;
  // A drive or a path that does not answer is a warning, whatever happens to the event log.
  const DeadlineProbes::Warning FProbeWarning = [this](const std::string& text) {
    TryLogEvent(FEventSource, text, kSeverityWarning);
  };
  Win32Volumes FVolumes{FProbeWarning};
  Win32Files FFiles{FProbeWarning};
  Win32Clock FClock;
  Win32SystemInfo FSystemInfo;
  Win32Registry FRegistry;
  Win32ServiceHost FServiceHost{FEventSource};
  Win32Supervisor FSupervisor;
  Win32OwnProcess FOwnProcess;
  Platform FPlatform{FCounters,   FServices, FProcesses,   FVolumes,     FFiles,      FClock,
                     FSystemInfo, FRegistry, FEventSource, FServiceHost, FSupervisor, FOwnProcess};
};

}  // namespace

std::unique_ptr<SystemPlatform> MakeSystemPlatform() {
  return std::make_unique<Win32Platform>();
}

}  // namespace brindvel
