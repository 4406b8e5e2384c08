/*
 * Assembles the Linux backends into one object and hands it out as a SystemPlatform. The backends
 * are members that receive one another through their constructors, and Get returns the Platform
 * built from them. Files and volumes share one warning callback, which writes to the event source.
 */
#include "platform/EventReport.h"
#include "platform/Platform.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxCounterLibrary.h"
#include "platform/linux/LinuxEventSource.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/linux/LinuxOwnProcess.h"
#include "platform/linux/LinuxProcessList.h"
#include "platform/linux/LinuxRegistry.h"
#include "platform/linux/LinuxServiceHost.h"
#include "platform/linux/LinuxServiceManager.h"
#include "platform/linux/LinuxSupervisor.h"
#include "platform/linux/LinuxSystemInfo.h"
#include "platform/linux/LinuxVolumes.h"

namespace brindvel {
namespace {

// Every Linux backend, built in the order they depend on each other.
class LinuxPlatform final : public SystemPlatform {
 public:
  // Refers to a member, so it must not be used after this object is destroyed.
  Platform& Get() override { return FPlatform; }
  std::unique_ptr<Registry> OpenRegistryFile(const std::string& path) override {
    // A separate registry on the given path, owned by the caller; FRegistry keeps the default
    // file.
    return std::make_unique<LinuxRegistry>(path);
  }

 private:
  LinuxSystemInfo FSystemInfo;
  LinuxRegistry FRegistry{LinuxRegistry::DefaultFilePath()};
  LinuxEventSource& FEventSource = LinuxEventSource::ForThisProcess();
  // A drive or a path that does not answer is a warning, whatever happens to the event log.
  const DeadlineProbes::Warning FProbeWarning = [this](const std::string& text) {
    // Uses the captured this, so the object must stay at the address where it was built.
    TryLogEvent(FEventSource, text, kSeverityWarning);
  };
  LinuxFiles FFiles{FProbeWarning};
  LinuxClock FClock;
  LinuxVolumes FVolumes{FProbeWarning};
  LinuxCounterLibrary FCounters{FSystemInfo, FVolumes};
  LinuxServiceManager FServices;
  LinuxProcessList FProcesses;
  LinuxServiceHost FServiceHost{FEventSource, FFiles};
  LinuxSupervisor FSupervisor;
  LinuxOwnProcess FOwnProcess;
  // Declared last because members are initialized in declaration order and this one takes the
  // backends above.
  Platform FPlatform{FCounters,   FServices, FProcesses,   FVolumes,     FFiles,      FClock,
                     FSystemInfo, FRegistry, FEventSource, FServiceHost, FSupervisor, FOwnProcess};
};

}  // namespace

std::unique_ptr<SystemPlatform> MakeSystemPlatform() {
  return std::make_unique<LinuxPlatform>();
}

}  // namespace brindvel
