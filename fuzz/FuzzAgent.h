// A started agent over a small scripted machine, for the targets that send it numbered requests.
#pragma once

#include <cstdlib>
#include <memory>

#include "FakePlatform.h"
#include "service/Brindvel.h"

namespace brindvel::fuzzing {

inline constexpr const char* kSettingsKey = "Software\\Brindvel\\Params";

// Every request has something to find.
struct Agent {
  Agent() {
    fake.registry.SetDword(kSettingsKey, "port", 0);
    fake.registry.SetString(kSettingsKey, "password", "pw");
    fake.services.states["Spooler"] = 4;
    fake.processes.executables = {"C:\\Windows\\explorer.exe"};
    fake.volumes.drives['C'] = {drive::kFixed, "System", 1000, 4000, false};
    fake.files.AddFile("C:\\data\\report.txt", "", fakes::MakeFileTime(2026, 12, 16, 11, 0, 0));
    fake.counters.SetCounter("\\\\WS01\\Memory\\Available Bytes", {fakes::Reading(1234.5)});
    fake.counters.SetInstances("Process", {"Idle", "System"});
    bool started = false;
    service.ServiceStart(started);
    if (!started) std::abort();
    service.CPUTimer1Timer();
  }
  ~Agent() {
    bool stopped = false;
    service.ServiceStop(stopped);
  }

  fakes::FakePlatform fake;
  TBrindvel service{fake.platform, 0};
};

// The fakes record every call: a fresh agent now and then keeps their records small. (They are
// kept on purpose, so the leak check after each input is off for these targets.)
inline Agent& FreshAgentNowAndThen() {
  constexpr int kRequestsPerAgent = 10000;
  static std::unique_ptr<Agent> agent;
  static int served = 0;
  if (served++ % kRequestsPerAgent == 0) {
    agent.reset();
    agent = std::make_unique<Agent>();
  }
  return *agent;
}

}  // namespace brindvel::fuzzing
