#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/SettingNames.h"
#include "munin/MuninSession.h"
#include "net/HttpServer.h"
#include "net/LineServer.h"
#include "net/MessageLoop.h"
#include "net/PeriodicTimer.h"
#include "net/RequestServer.h"
#include "net/TlsContext.h"
#include "platform/Platform.h"
#include "query/RequestHandler.h"
#include "service/AgentSettings.h"
#include "service/MetricsPage.h"
#include "service/RequestScheduler.h"
#include "service/Sampler.h"
#include "service/SettingsHolder.h"
#include "shared/AgentState.h"
#include "shared/Telemetry.h"

namespace brindvel {

// The service module: the agent's life. It makes the parts (the sampler, the request scheduler with
// its workers, the settings, the metrics page, and the three ports), starts and stops them. The
// numbered requests are answered by the request handler (query/), the Munin commands by the Munin
// session (munin/); both read the one state object that the sampler and the settings write.
// Whether the service opens its ports: unit tests drive it through its calls alone.
enum class Listeners { kOpen, kClosed };

class TBrindvel final : public ServiceModule {
 public:
  // muninPort is the Munin port where the settings name none: 4949 in the product; tests pass 0
  // to let the system choose.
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
  bool LeftWorkBehind() const override { return FLeftWorkBehind; }

  RequestHandler& Requests() { return FRequests; }
  MuninSession& Munin() { return FMunin; }

  // The ports' own paths, for a caller that is no socket (the local tester); on the main loop.
  void ServerSocket1ClientRead(std::string request, RequestServer::ReplyFunction reply);
  void MuninSocketExecute(const std::string& line, const LineServer::ReplyFunction& reply);
  // Runs then on the main loop once the request port is open (or would be, with the ports
  // closed); at once when it is.
  void WhenServing(std::function<void()> then);

  // Observed by tests and the benchmarks.
  void CPUTimer1Timer() { FSampler.CPUTimer1Timer(); }
  std::uint16_t RequestPort() const { return ServerSocket1.LocalPort(); }
  std::uint16_t MuninPort() const { return MuninSocket.LocalPort(); }
  std::uint32_t TimerInterval() const { return FSampler.TimerInterval(); }
  bool TimerEnabled() const { return FSampler.TimerEnabled(); }
  std::uint16_t MetricsPort() const { return MetricsSocket.LocalPort(); }
  ConnectionCounters& MuninConnections() { return FTelemetry.Connections(Telemetry::Port::kMunin); }
  MetricsSource& Readings() { return FMetrics.Readings(); }

 private:
  // The sampler's first tick has opened the standing counter query: the request port opens, and
  // the service manager hears that the agent is ready.
  void OpenRequestPort();
  // Tells the system's service manager that every port is open, and which.
  void ReportReady();
  // The first tick could not open what the agent serves from: the service ends.
  void EndOnFailedOpen(const std::string& reason);
  void SetConnectionLimits(const ConnectionLimits& limits);
  // Serves new TLS handshakes with the contexts (open connections keep theirs), exposes the
  // certificate's end and warns when it is near. At the start, and on the loop at a reload.
  void UseTlsContexts(const TlsContexts& contexts, const TlsSettings& settings);
  // Opens the metrics port when the settings name one; a port that cannot be opened is reported
  // and leaves the other ports serving.
  void StartMetricsPort(std::int64_t port);
  // Enabled with the sampler when the service manager watches the loop.
  void StartWatchdog();
  void WatchdogTimerTimer();
  std::string StartFailureText(const std::string& reason) const;
  // The warning of a stop that leaves calls to the system running; empty when it leaves none.
  std::string AbandonedText(std::size_t workersLeft) const;
  // Main loop only.
  bool FServing = false;
  std::vector<std::function<void()>> FWhenServing;
  void LogEvent(const std::string& message, int severity);

  Platform& FPlatform;
  const std::uint16_t FDefaultMuninPort;
  const Listeners FListeners;
  // Counted by every part below, so it outlives them.
  Telemetry FTelemetry;
  TAgentState FState;
  RequestHandler FRequests{FPlatform, FState};
  MuninSession FMunin{FPlatform, FState, FTelemetry};

  // Components, in the order they come up; the workers go first, while the loop their replies
  // are sent on still runs.
  MessageLoop FMessageLoop;
  // The unread output of the three servers together; outlives them.
  OutputBudget FOutputBudget{0};
  Sampler FSampler;
  PeriodicTimer WatchdogTimer;
  RequestServer ServerSocket1;
  LineServer MuninSocket;
  HttpServer MetricsSocket;
  RequestScheduler FScheduler{FMessageLoop.Context(), FRequests, FTelemetry};
  MetricsPage FMetrics{FPlatform, FState, FRequests, FTelemetry, FScheduler};
  SettingsHolder FSettings;
  // Set at a start on the control thread, before the ports that use them open; then on the loop.
  TlsContexts FTls;
  // Set by the stop on the control thread, read by the host on it after.
  bool FLeftWorkBehind = false;
};

}  // namespace brindvel
