// The request handler over a small scripted machine, with a state such as a running agent holds,
// for the targets that send it numbered requests without a socket.
#pragma once

#include <memory>

#include "FakePlatform.h"
#include "query/RequestHandler.h"

namespace brindvel::fuzzing {

// Every request has something to find.
struct Agent {
  Agent() {
    fake.services.states["Spooler"] = 4;
    fake.processes.names = {"explorer.exe"};
    fake.volumes.drives['C'] = {drive::kFixed, "System", 1000, 4000, false};
    fake.files.AddFile("C:\\data\\report.txt", "", fakes::MakeFileTime(2026, 12, 16, 11, 0, 0));
    fake.counters.SetCounter("\\\\WS01\\Memory\\Available Bytes", {fakes::Reading(1234.5)});
    fake.counters.SetInstances("Process", {"Idle", "System"});
    state.password.Set("pw");
    state.version.Set("1.0.0.0");
    state.cpuHistory.Add(12);
    state.uptime = 3600;
  }

  fakes::FakePlatform fake;
  TAgentState state;
  RequestHandler handler{fake.platform, state};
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
