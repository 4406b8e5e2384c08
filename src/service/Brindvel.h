#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lib/SettingNames.h"
#include "lib/WorkerPool.h"
#include "metrics/MetricsSource.h"
#include "metrics/ScrapeCounters.h"
#include "metrics/SharedScrape.h"
#include "munin/MuninSession.h"
#include "net/DelayedJobs.h"
#include "net/HttpServer.h"
#include "net/LineServer.h"
#include "net/MessageLoop.h"
#include "net/PeriodicTimer.h"
#include "net/RequestServer.h"
#include "net/TlsContext.h"
#include "platform/Platform.h"
#include "query/RequestHandler.h"
#include "service/AgentSettings.h"
#include "shared/AgentState.h"
#include "shared/CounterQuery.h"
#include "shared/Telemetry.h"

namespace brindvel {

// The service module: the agent's life. It owns the sampling timer, the request socket with its
// worker pool, the Munin server and the opt-in metrics server, holds the settings and the standing
// counter paths, and keeps what requests and Munin commands read in one state object. The numbered
// requests are answered by the request handler (query/), the Munin commands by the Munin session
// (munin/).
// Whether the service opens its ports: unit tests drive it through its calls alone.
enum class Listeners { kOpen, kClosed };

class TBrindvel final : public ServiceModule, public MetricsSource {
 public:
  // muninPort is 4949 in the product; tests pass 0 to let the system choose.
  explicit TBrindvel(Platform& platform, std::uint16_t muninPort = kMuninPort,
                     Listeners listeners = Listeners::kOpen);
  ~TBrindvel() override;

  // ServiceModule
  const char* ServiceName() const override { return "Brindvel"; }
  void ServiceStart(bool& started) override;
  void ServiceStop(bool& stopped) override;
  void ServiceParamChange() override;
  void ServiceAfterInstall() override;
  void ServiceAfterUninstall() override;
  void RunMessageLoop() override;
  void QuitMessageLoop() override;

  // Sampler (main thread).
  void CPUTimer1Timer();
  void CollectData();
  // The first tick opens the standing counter query, then the request port; a failure of either
  // ends the service.
  void OpenStandardQuery();
  void OpenRequestPort();
  // Tells the system's service manager that every port is open, and which.
  void ReportReady();
  // On every turn of the watchdog timer: the main loop still turns.
  void WatchdogTimerTimer();

  // A request read on the main thread: answered there when it is quick, by a worker otherwise.
  void ServerSocket1ClientRead(std::string request, RequestServer::ReplyFunction reply);

  RequestHandler& Requests() { return FRequests; }
  MuninSession& Munin() { return FMunin; }

  // Metrics port (main thread): the page waits for a scrape on a worker, shared with the scrapes
  // that come while it runs.
  void MetricsSocketRequest(const HttpRequest& request, HttpRespond respond);
  AgentReadings ReadAgentValues() override;
  std::string MuninBasePath() override { return FState.basePath.Get(); }
  std::uint32_t MaxPluginFileBytes() override { return FState.maxPluginFileBytes.load(); }

  // Observed by tests and the benchmarks.
  std::uint16_t RequestPort() const { return ServerSocket1.LocalPort(); }
  std::uint16_t MuninPort() const { return MuninSocket.LocalPort(); }
  std::uint32_t TimerInterval() const { return CPUTimer1.Interval(); }
  bool TimerEnabled() const { return CPUTimer1.Enabled(); }
  bool RequestPortOpen() const { return ServerSocket1.Active(); }
  std::uint16_t MetricsPort() const { return MetricsSocket.LocalPort(); }
  ConnectionCounters& MuninConnections() { return FTelemetry.Connections(Telemetry::Port::kMunin); }

 private:
  void ChooseCounterPaths(const std::string& languageCode);
  void ReadSettings();
  // On the main thread: takes the settings that may change while the agent runs, or none.
  void ReloadSettings();
  void UseSettings(const AgentSettings& settings);
  void ReportSettingsProblems(const SettingsReading& reading);
  void StartWorkers();
  void AnswerOnWorker(const std::string& request, const RequestServer::ReplyFunction& reply);
  // From a job on the pool: runs the rest on the pool after the delay, holding no worker meanwhile.
  void ResumeAfter(WorkerPool::Share share, std::chrono::milliseconds delay,
                   std::function<void()> rest);
  // Opens the metrics port when the settings name one; a port that cannot be opened is reported
  // and leaves the other ports serving.
  void StartMetricsPort();
  void SetConnectionLimits(const ConnectionLimits& limits);
  // Makes the ports' TLS contexts, exposes the certificate's end and warns when it is near.
  void OpenTlsContexts(const TlsSettings& settings);
  std::string FileVersionText() const;
  void EndOnFailedOpen(const std::string& reason);
  // Enabled with the sampler when the service manager watches the loop.
  void StartWatchdog();
  void LogEvent(const std::string& message, int severity);
  PdhStatus CheckPdh(const std::string& what, PdhStatus status);

  Platform& FPlatform;
  const Listeners FListeners;
  // Counted by every component below, so it outlives them.
  Telemetry FTelemetry;
  TAgentState FState;
  RequestHandler FRequests{FPlatform, FState};
  MuninSession FMunin{FPlatform, FState, FTelemetry};

  // Components, in the order they come up; the workers go first, while the loop their replies
  // are sent on still runs.
  MessageLoop FMessageLoop;
  PeriodicTimer CPUTimer1;
  PeriodicTimer WatchdogTimer;
  RequestServer ServerSocket1;
  LineServer MuninSocket;
  HttpServer MetricsSocket;
  // Counter values (request 8, Munin fetch) waiting out their rate interval between two turns on a
  // worker.
  DelayedJobs FRateWaits{FMessageLoop.Context()};
  WorkerPool FWorkers;
  // The scrapes' standing counter query, closed at the stop.
  ScrapeCounters FScrapeCounters{FPlatform};
  SharedScrape FScrapes;

  // The pool's shares: a flood on one port never starves the others.
  static constexpr WorkerPool::Share kRequestShare = 0;
  static constexpr WorkerPool::Share kMuninShare = 1;
  static constexpr WorkerPool::Share kMetricsShare = 2;

  // Written by ServiceStart on the control thread before the timer is enabled; the post that
  // enables it publishes them to the main thread.
  std::optional<FileVersion> FVersionInfo;
  std::string FCpuCounterPath;
  std::string FUptimeCounterPath;
  std::string FCommitLimitCounterPath;
  std::string FCommittedBytesCounterPath;
  AgentSettings FSettings;
  TlsContexts FTls;

  // Main thread only.
  bool FCpuErrorLogged = false;
  bool FCollected = false;
  // Set up on the first tick, whether or not the library could open it; closed when the service
  // ends on a failed start, and when it goes.
  bool FQueryOpen = false;
  CounterQuery FStandingQuery{FPlatform.counters};
  PdhCounterHandle FCpuCounter = 0;
  PdhCounterHandle FUptimeCounter = 0;
  PdhCounterHandle FCommitLimitCounter = 0;
  PdhCounterHandle FCommittedBytesCounter = 0;
};

}  // namespace brindvel
