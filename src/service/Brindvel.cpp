#include "service/Brindvel.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "lib/FreedMemory.h"
#include "lib/SettingsError.h"

namespace brindvel {
namespace {

// The system default language as four upper-case hexadecimal digits, such as 0409.
std::string LanguageCodeText(std::uint16_t languageId) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(languageId));
  return text;
}

std::string VersionText(const FileVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.release) + "." + std::to_string(version.build);
}

}  // namespace

TBrindvel::TBrindvel(Platform& platform, std::uint16_t muninPort, Listeners listeners)
    : FPlatform(platform),
      FDefaultMuninPort(muninPort),
      FListeners(listeners),
      FSampler(
          FMessageLoop.Context(), FPlatform, FState, FTelemetry, [this] { OpenRequestPort(); },
          [this](const std::string& reason) { EndOnFailedOpen(reason); }),
      WatchdogTimer(FMessageLoop.Context(), 0, [this] { WatchdogTimerTimer(); }),
      ServerSocket1(FMessageLoop.Context(),
                    [this](std::string request, RequestServer::ReplyFunction reply) {
                      ServerSocket1ClientRead(std::move(request), std::move(reply));
                    }),
      MuninSocket(
          FMessageLoop.Context(), "0.0.0.0", muninPort,
          [this] { return FMunin.MuninSocketConnect(); },
          [this](const std::string& line, const LineServer::ReplyFunction& reply) {
            MuninSocketExecute(line, reply);
          }),
      MetricsSocket(FMessageLoop.Context(),
                    [this](const HttpRequest& request, HttpRespond respond) {
                      FMetrics.MetricsSocketRequest(request, std::move(respond));
                    }),
      FSettings(
          FPlatform, FMessageLoop.Context(), FState,
          [this](const AgentSettings& settings) {
            SetConnectionLimits(settings.limits);
            FScheduler.UseWorkers(settings.workers);
            // The next list reads the plug-in folder again, and watches the one the Path names.
            FMunin.DropKeptList();
          },
          [this](const TlsContexts& contexts, const TlsSettings& tls) {
            UseTlsContexts(contexts, tls);
          }) {
  GiveLargeBlocksTheirOwnPages();
  FTelemetry.WatchProbes(FPlatform.volumes, FPlatform.files);
  // Only a start that failed before the version was read lacks it.
  FState.version.Set(VersionText(FileVersion{}));
  // A warning that cannot be written is not worth a connection or a listener.
  const auto log = [this](const std::string& message, int severity) {
    TryLogEvent(FPlatform.eventSource, message, severity);
  };
  const std::pair<ConnectionGate*, Telemetry::Port> gates[] = {
      {&ServerSocket1.Gate(), Telemetry::Port::kNumbered},
      {&MuninSocket.Gate(), Telemetry::Port::kMunin},
      {&MetricsSocket.Gate(), Telemetry::Port::kMetrics}};
  for (const auto& [gate, port] : gates) {
    gate->SetEventLog(log);
    gate->SetCounters(FTelemetry.Connections(port));
  }
  ServerSocket1.SetOutputBudget(FOutputBudget);
  MuninSocket.SetOutputBudget(FOutputBudget);
  MetricsSocket.SetOutputBudget(FOutputBudget);
  ServerSocket1.SetRequestCap(kMaxRequestBytes,
                              [this](const std::string& head) { return FRequests.TooLong(head); });
  FMessageLoop.SetFailureLog([log](const std::string& what) {
    // The loop goes on all the same when the event log fails; a client's bytes can be behind it.
    LogClientEvent(ClientEvent::kLoopFailure, log, CutClientText(what), kSeverityError);
  });
}

TBrindvel::~TBrindvel() {
  // Workers send their replies through the message loop: they end before it goes.
  FScheduler.Stop();
  MuninSocket.SetActive(false);
  MetricsSocket.SetActive(false);
}

void TBrindvel::ServerSocket1ClientRead(std::string request, RequestServer::ReplyFunction reply) {
  FScheduler.ServerSocket1ClientRead(std::move(request), std::move(reply));
}

void TBrindvel::MuninSocketExecute(const std::string& line,
                                   const LineServer::ReplyFunction& reply) {
  FMunin.MuninSocketExecute(
      line, reply,
      [this](std::function<void()> job) {
        return FScheduler.Submit(RequestScheduler::kMuninShare, std::move(job));
      },
      [this](std::chrono::milliseconds delay, std::function<void()> rest) {
        FScheduler.ResumeAfter(RequestScheduler::kMuninShare, delay, std::move(rest));
      },
      [this](std::function<void()> step) {
        return FScheduler.Continue(RequestScheduler::kMuninShare, std::move(step));
      });
}

void TBrindvel::WhenServing(std::function<void()> then) {
  FMessageLoop.Post([this, then = std::move(then)]() mutable {
    if (FServing) return then();
    FWhenServing.push_back(std::move(then));
  });
}

void TBrindvel::LogEvent(const std::string& message, int severity) {
  brindvel::LogEvent(FPlatform.eventSource, message, severity);
}

std::string TBrindvel::StartFailureText(const std::string& reason) const {
  return "Brindvel Error: Service " + FState.version.Get() + " start failed" +
         (reason.empty() ? "" : ": " + reason);
}

void TBrindvel::ServiceStart(bool& started) {
  // Failures of the system (the counter path choice, a Munin port that cannot be bound) reach the
  // service host, which reports them.
  const std::string languageCode = LanguageCodeText(FPlatform.systemInfo.SystemDefaultLanguage());
  FSampler.PrepareStart(languageCode);
  try {
    FState.version.Set(VersionText(FPlatform.systemInfo.ExecutableFileVersion()));
    // The connection rules hold from the first connection on: no port opens before they are set.
    const AgentSettings& settings = FSettings.ReadAtStart();
    ServerSocket1.SetPort(settings.port);
    FScheduler.StartWorkers();
    // MuninPort 0 leaves the Munin port closed; the other ports serve.
    if (FListeners == Listeners::kOpen && settings.muninPort != 0) {
      MuninSocket.SetPort(settings.muninPort ? static_cast<std::uint16_t>(*settings.muninPort)
                                             : FDefaultMuninPort);
      MuninSocket.SetActive(true);
    }
    StartMetricsPort(settings.metricsPort);
    // The tick runs on the main thread; posting the enable publishes everything written above.
    FMessageLoop.Post([this] {
      FSampler.Start();
      StartWatchdog();
    });
    started = true;
    LogEvent("Brindvel " + FState.version.Get() + " has started. Language code : 0x" +
                 languageCode + ". DebugLevel: " + std::to_string(FState.debugLevel.load()),
             kSeverityInformation);
  } catch (const std::system_error&) {
    // A port or a thread the system refuses: for the host to report, as above.
    throw;
  } catch (const SettingsError& failure) {
    // Settings that cannot be used are named, so that they can be put right.
    started = false;
    LogEvent(StartFailureText(failure.what()), kSeverityError);
  } catch (...) {
    started = false;
    LogEvent(StartFailureText(""), kSeverityError);
  }
}

void TBrindvel::ServiceStop(bool& stopped) {
  // Both belong to the main loop: closed there, or here when the loop has stopped first.
  FMessageLoop.RunAndWait([this] {
    MuninSocket.SetActive(false);
    MetricsSocket.SetActive(false);
    FSampler.Stop();
  });
  // Requests being answered finish within a grace; those still waiting for a worker or their rate
  // interval get no reply, and the queries of the waiting counter values are closed.
  const std::size_t workersLeft = FScheduler.Stop();
  // A scrape left on a worker may still use the scrapes' query: it ends with the process.
  if (workersLeft == 0) FMetrics.Close();
  stopped = true;
  FPlatform.supervisor.ReportStopping();
  const std::string abandoned = AbandonedText(workersLeft);
  FLeftWorkBehind = !abandoned.empty();
  if (FLeftWorkBehind) TryLogEvent(FPlatform.eventSource, abandoned, kSeverityWarning);
  LogEvent("Brindvel has stopped", kSeverityInformation);
}

std::string TBrindvel::AbandonedText(std::size_t workersLeft) const {
  std::string what;
  if (workersLeft > 0) {
    what = std::to_string(workersLeft) + (workersLeft == 1 ? " worker" : " workers") +
           " in a call to the system";
  }
  const std::pair<const char*, DeadlineProbes::Counts> probes[] = {
      {"drive ", FPlatform.volumes.Probes()}, {"the file search on ", FPlatform.files.Probes()}};
  for (const auto& [kind, counts] : probes) {
    for (const std::string& target : counts.stuck) {
      what += (what.empty() ? "" : ", ") + std::string(kind) + target;
    }
  }
  if (what.empty()) return what;
  return "Brindvel Warning: the stop did not wait for what does not answer: " + what;
}

void TBrindvel::ServiceParamChange() {
  FMessageLoop.Post([this] { FSettings.Reload(); });
}

void TBrindvel::RunMessageLoop() {
  FMessageLoop.Run();
}

void TBrindvel::QuitMessageLoop() {
  FMessageLoop.Quit();
}

void TBrindvel::OpenRequestPort() {
  if (FListeners == Listeners::kOpen) ServerSocket1.SetActive(true);
  LogEvent("Brindvel is now responding to queries.", kSeverityInformation);
  ReportReady();
  FServing = true;
  for (std::function<void()>& then : std::exchange(FWhenServing, {})) then();
}

void TBrindvel::EndOnFailedOpen(const std::string& reason) {
  // The sampler has stopped; nothing else is served either.
  ServerSocket1.SetActive(false);
  MuninSocket.SetActive(false);
  WatchdogTimer.SetEnabled(false);
  FPlatform.supervisor.ReportStatus(reason);
  // The service ends all the same when the event log fails.
  TryLogEvent(FPlatform.eventSource, reason, kSeverityError);
  FPlatform.serviceHost.EndService();
}

void TBrindvel::SetConnectionLimits(const ConnectionLimits& limits) {
  FOutputBudget.SetMaxBytes(limits.maxOutputBytes);
  ServerSocket1.Gate().SetLimits(limits);
  MuninSocket.Gate().SetLimits(limits);
  MetricsSocket.Gate().SetLimits(limits);
}

}  // namespace brindvel
