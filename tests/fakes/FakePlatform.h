#pragma once

#include "FakeCounterLibrary.h"
#include "FakeSystem.h"

namespace brindvel::fakes {

// Every fake of the seam, gathered as the Platform the core takes.
struct FakePlatform {
  FakeCounterLibrary counters;
  FakeServiceManager services;
  FakeProcessList processes;
  FakeVolumes volumes;
  FakeFiles files;
  FakeClock clock;
  FakeSystemInfo systemInfo;
  FakeRegistry registry;
  FakeEventSource eventSource;
  FakeServiceHost serviceHost;
  FakeSupervisor supervisor;
  FakeOwnProcess ownProcess;
  Platform platform{counters,   services, processes,   volumes,     files,      clock,
                    systemInfo, registry, eventSource, serviceHost, supervisor, ownProcess};

  // The same fakes over other files: this system's own, for a test of real folders.
  Platform WithFiles(Files& otherFiles) {
    return {counters,   services, processes,   volumes,     otherFiles, clock,
            systemInfo, registry, eventSource, serviceHost, supervisor, ownProcess};
  }
};

}  // namespace brindvel::fakes
