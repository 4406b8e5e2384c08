#include <exception>

#include "eventlog/LogEvent.h"
#include "service/Brindvel.h"
#include "shared/ComputerName.h"
#include "shared/CounterStatusReport.h"

namespace brindvel {
namespace {

constexpr std::uint32_t kSampleIntervalMs = 5000;

}  // namespace

void TBrindvel::CPUTimer1Timer() {
  const SamplerTickTimer timing(FTelemetry);
  try {
    CollectData();
  } catch (...) {
    // The next tick runs as usual when the event log fails too.
    TryLogEvent(FPlatform.eventSource, "Brindvel Error: CollectData failed", kSeverityWarning);
  }
}

PdhStatus TBrindvel::CheckPdh(const std::string& what, PdhStatus status) {
  return brindvel::CheckPdh(FPlatform.eventSource, FState.debugLevel.load(), what, status);
}

void TBrindvel::CollectData() {
  if (!FQueryOpen) {
    try {
      OpenStandardQuery();
      // Only now: no request is answered before the standing counters it reads from exist.
      OpenRequestPort();
    } catch (const std::exception& failure) {
      EndOnFailedOpen(failure.what());
      return;
    }
  }
  CounterLibrary& counters = FPlatform.counters;
  // A rate such as the CPU load needs two collects: the first read has no value yet.
  const bool firstCollect = !FCollected;
  FCollected = true;
  CheckPdh("Collect", counters.CollectQueryData(FStandingQuery.Handle()));

  // A record per read, invalid until filled, so a read that fails is never taken for a value.
  PdhCounterValue cpu;
  const PdhStatus cpuRead =
      CheckPdh("Collect CPU", counters.GetFormattedCounterValue(FCpuCounter, pdh::kFmtLarge, cpu));
  if (IsValidRead(cpuRead, cpu)) {
    FState.cpuHistory.Add(static_cast<std::int32_t>(cpu.largeValue));
  } else if (!FCpuErrorLogged && !firstCollect) {
    LogEvent("Brindvel CollectData: Call to retrieve counter value for CPU " + FCpuCounterPath +
                 " failed, returning status code " + std::to_string(cpu.CStatus) + ".",
             kSeverityError);
    FCpuErrorLogged = true;
  }

  // Each value keeps its last valid read.
  const struct {
    const char* what;
    PdhCounterHandle counter;
    std::atomic<std::int64_t>& value;
  } reads[] = {{"Collect Uptime", FUptimeCounter, FState.uptime},
               {"Collect CommitLimit", FCommitLimitCounter, FState.commitLimit},
               {"Collect CommitByte", FCommittedBytesCounter, FState.committedBytes}};
  for (const auto& read : reads) {
    PdhCounterValue reading;
    const PdhStatus status = CheckPdh(
        read.what, counters.GetFormattedCounterValue(read.counter, pdh::kFmtLarge, reading));
    if (IsValidRead(status, reading)) read.value = reading.largeValue;
  }
}

void TBrindvel::OpenStandardQuery() {
  CounterLibrary& counters = FPlatform.counters;
  CheckPdh("OpenQuery Standard", FStandingQuery.Open());
  // A counter that cannot be added is only reported; it is read on every tick all the same.
  const struct {
    const std::string& path;
    PdhCounterHandle& counter;
  } standing[] = {{FCpuCounterPath, FCpuCounter},
                  {FUptimeCounterPath, FUptimeCounter},
                  {FCommitLimitCounterPath, FCommitLimitCounter},
                  {FCommittedBytesCounterPath, FCommittedBytesCounter}};
  for (const auto& entry : standing) {
    CheckPdh(entry.path,
             counters.AddCounter(FStandingQuery.Handle(),
                                 FullCounterPath(FPlatform.systemInfo, entry.path), entry.counter));
  }
  FQueryOpen = true;
  CPUTimer1.SetInterval(kSampleIntervalMs);
}

void TBrindvel::OpenRequestPort() {
  if (FListeners == Listeners::kOpen) ServerSocket1.SetActive(true);
  LogEvent("Brindvel is now responding to queries.", kSeverityInformation);
  ReportReady();
}

void TBrindvel::EndOnFailedOpen(const std::string& reason) {
  // Most often the request port cannot be opened: the service cannot serve and ends.
  FQueryOpen = false;
  FStandingQuery.Close();
  CPUTimer1.SetEnabled(false);
  ServerSocket1.SetActive(false);
  MuninSocket.SetActive(false);
  WatchdogTimer.SetEnabled(false);
  FPlatform.supervisor.ReportStatus(reason);
  // The service ends all the same when the event log fails.
  TryLogEvent(FPlatform.eventSource, reason, kSeverityError);
  FPlatform.serviceHost.EndService();
}

}  // namespace brindvel
