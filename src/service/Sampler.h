#pragma once

#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "net/PeriodicTimer.h"
#include "platform/Platform.h"
#include "service/CounterPaths.h"
#include "shared/AgentState.h"
#include "shared/CounterQuery.h"
#include "shared/Telemetry.h"

namespace brindvel {

// The sampler: on every tick of CPUTimer1, on the main thread, reads the standing counters into the
// agent state, the CPU load into its history and the uptime and committed memory as they are. Its
// first tick opens the standing counter query.
class Sampler {
 public:
  // opened runs on the first tick once the standing query is open; when that open, or opened,
  // throws, the sampler stops and failed runs with the reason.
  Sampler(asio::io_context& loop, Platform& platform, TAgentState& state, Telemetry& telemetry,
          std::function<void()> opened, std::function<void(const std::string&)> failed);

  // At a start, on the control thread before the timer runs: chooses the counter paths for the
  // system's language, and lets the next first tick open the query anew.
  void PrepareStart(const std::string& languageCode);
  // On the main thread: the ticks begin.
  void Start() { CPUTimer1.SetEnabled(true); }
  // On the main thread, at the stop: the ticks end and the standing query closes.
  void Stop();

  void CPUTimer1Timer();
  void CollectData();

  std::uint32_t TimerInterval() const { return CPUTimer1.Interval(); }
  bool TimerEnabled() const { return CPUTimer1.Enabled(); }

 private:
  void OpenStandingQuery();
  PdhStatus CheckPdh(const std::string& what, PdhStatus status);

  Platform& FPlatform;
  TAgentState& FState;
  Telemetry& FTelemetry;
  const std::function<void()> FOpened;
  const std::function<void(const std::string&)> FFailed;
  PeriodicTimer CPUTimer1;

  // Written by PrepareStart before the timer is enabled; the post that enables it publishes them
  // to the main thread.
  StandingCounterPaths FPaths;

  // Main thread only.
  bool FCpuErrorLogged = false;
  bool FCollected = false;
  // A tick that was already due when the service stopped reads nothing.
  bool FStopped = false;
  // Set up on the first tick, whether or not the library could open it; closed when the service
  // ends on a failed start, and at the stop.
  bool FQueryOpen = false;
  CounterQuery FStandingQuery{FPlatform.counters};
  PdhCounterHandle FCpuCounter = 0;
  PdhCounterHandle FUptimeCounter = 0;
  PdhCounterHandle FCommitLimitCounter = 0;
  PdhCounterHandle FCommittedBytesCounter = 0;
};

}  // namespace brindvel
