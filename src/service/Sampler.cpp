#include <exception>

#include "lib/ComputerName.h"
#include "lib/LogEvent.h"
#include "service/Brindvel.h"
#include "service/PdhErrorText.h"

namespace brindvel {
namespace {

constexpr std::uint32_t kSampleIntervalMs = 5000;

}  // namespace

void TBrindvel::CPUTimer1Timer() {
  const SamplerTickTimer timing(FTelemetry);
  try {
    CollectData();
  } catch (...) {
    try {
      LogEvent("Brindvel Error: CollectData failed", kSeverityWarning);
    } catch (...) {
      // Nothing is left to report to; the next tick runs as usual.
    }
  }
}

PdhStatus TBrindvel::CheckPdh(const std::string& what, PdhStatus status) {
  if (status != pdh::kSuccess && FDebugLevel > 1) {
    LogEvent("Brindvel Warning: PDH.dll fails during a call for " + what + " / " +
                 PdhErrorText(what, status),
             kSeverityWarning);
  }
  return status;
}

void TBrindvel::CollectData() {
  if (!FQueryOpen) {
    OpenStandardQuery();
    if (!FQueryOpen) return;
  }
  CounterLibrary& counters = FPlatform.counters;
  CheckPdh("Collect", counters.CollectQueryData(FQuery));

  CheckPdh("Collect CPU",
           counters.GetFormattedCounterValue(FCpuCounter, pdh::kFmtLarge, FCounterValue));
  if (IsValidData(FCounterValue)) {
    FCpuHistory.load()->Add(static_cast<std::int32_t>(FCounterValue.largeValue));
  } else if (!FCpuErrorLogged) {
    LogEvent("Brindvel CollectData: Call to retrieve counter value for CPU " + FCpuCounterPath +
                 " failed, returning status code " + std::to_string(FCounterValue.CStatus) + ".",
             kSeverityError);
    FCpuErrorLogged = true;
  }

  // Each value keeps its last valid read.
  const struct {
    const char* what;
    PdhCounterHandle counter;
    std::int64_t& value;
  } reads[] = {{"Collect Uptime", FUptimeCounter, FUptime},
               {"Collect CommitLimit", FCommitLimitCounter, FCommitLimit},
               {"Collect CommitByte", FCommittedBytesCounter, FCommittedBytes}};
  for (const auto& read : reads) {
    CheckPdh(read.what,
             counters.GetFormattedCounterValue(read.counter, pdh::kFmtLarge, FCounterValue));
    if (IsValidData(FCounterValue)) read.value = FCounterValue.largeValue;
  }
  FSampledValues.Publish(FUptime, FCommitLimit, FCommittedBytes);
}

void TBrindvel::OpenStandardQuery() {
  try {
    CounterLibrary& counters = FPlatform.counters;
    CheckPdh("OpenQuery Standard", counters.OpenQuery(FQuery));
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
               counters.AddCounter(FQuery, FullCounterPath(FPlatform.systemInfo, entry.path),
                                   entry.counter));
    }
    FQueryOpen = true;
    CPUTimer1.SetInterval(kSampleIntervalMs);
    ServerSocket1.SetActive(true);
    LogEvent("Brindvel is now responding to queries.", kSeverityInformation);
  } catch (const std::exception& failure) {
    // Most often the request port cannot be opened: the service cannot serve and ends.
    FQueryOpen = false;
    CPUTimer1.SetEnabled(false);
    ServerSocket1.SetActive(false);
    MuninSocket.SetActive(false);
    try {
      LogEvent(failure.what(), kSeverityError);
    } catch (...) {
      // The service ends all the same.
    }
    FPlatform.serviceHost.EndService();
  }
}

}  // namespace brindvel
