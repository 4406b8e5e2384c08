#include "service/Sampler.h"

#include <exception>
#include <utility>

#include "eventlog/LogEvent.h"
#include "shared/ComputerName.h"
#include "shared/CounterStatusReport.h"

namespace brindvel {
namespace {

constexpr std::uint32_t kFirstTickMs = 1000;
constexpr std::uint32_t kSampleIntervalMs = 5000;

}  // namespace

Sampler::Sampler(asio::io_context& loop, Platform& platform, TAgentState& state,
                 Telemetry& telemetry, std::function<void()> opened,
                 std::function<void(const std::string&)> failed)
    : FPlatform(platform),
      FState(state),
      FTelemetry(telemetry),
      FOpened(std::move(opened)),
      FFailed(std::move(failed)),
      CPUTimer1(loop, kFirstTickMs, [this] { CPUTimer1Timer(); }) {}

void Sampler::PrepareStart(const std::string& languageCode) {
  FQueryOpen = false;
  FCollected = false;
  FStopped = false;
  FPaths = ChooseCounterPaths(FPlatform, languageCode);
}

void Sampler::Stop() {
  CPUTimer1.SetEnabled(false);
  FStandingQuery.Close();
  FStopped = true;
}

void Sampler::CPUTimer1Timer() {
  if (FStopped) return;
  const SamplerTickTimer timing(FTelemetry);
  try {
    CollectData();
  } catch (...) {
    // The next tick runs as usual when the event log fails too.
    TryLogEvent(FPlatform.eventSource, "Brindvel Error: CollectData failed", kSeverityWarning);
  }
}

PdhStatus Sampler::CheckPdh(const std::string& what, PdhStatus status) {
  return brindvel::CheckPdh(FPlatform.eventSource, FState.debugLevel.load(), what, status);
}

void Sampler::CollectData() {
  if (!FQueryOpen) {
    try {
      OpenStandingQuery();
      // Only now: no request is answered before the standing counters it reads from exist.
      FOpened();
    } catch (const std::exception& failure) {
      // Most often the request port cannot be opened: the service cannot serve and ends.
      FQueryOpen = false;
      FStandingQuery.Close();
      CPUTimer1.SetEnabled(false);
      FFailed(failure.what());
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
    LogEvent(FPlatform.eventSource,
             "Brindvel CollectData: Call to retrieve counter value for CPU " + FPaths.cpu +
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

void Sampler::OpenStandingQuery() {
  CounterLibrary& counters = FPlatform.counters;
  CheckPdh("OpenQuery Standard", FStandingQuery.Open());
  // A counter that cannot be added is only reported; it is read on every tick all the same.
  const struct {
    const std::string& path;
    PdhCounterHandle& counter;
  } standing[] = {{FPaths.cpu, FCpuCounter},
                  {FPaths.uptime, FUptimeCounter},
                  {FPaths.commitLimit, FCommitLimitCounter},
                  {FPaths.committedBytes, FCommittedBytesCounter}};
  for (const auto& entry : standing) {
    CheckPdh(entry.path,
             counters.AddCounter(FStandingQuery.Handle(),
                                 FullCounterPath(FPlatform.systemInfo, entry.path), entry.counter));
  }
  FQueryOpen = true;
  CPUTimer1.SetInterval(kSampleIntervalMs);
}

}  // namespace brindvel
