#include "service/Brindvel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "eventlog/LogEvent.h"
#include "lib/SettingsError.h"
#include "metrics/MetricsScrape.h"

namespace brindvel {
namespace {

constexpr std::uint32_t kFirstTickMs = 1000;
// More threads than this only cost memory: the requests they run wait on the system, not the CPU.
constexpr std::uint32_t kMostWorkers = 256;
// Requests waiting for a worker, per worker.
constexpr std::size_t kQueuedPerWorker = 16;

// The system default language as four upper-case hexadecimal digits, such as 0409.
std::string LanguageCodeText(std::uint16_t languageId) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(languageId));
  return text;
}

}  // namespace

TBrindvel::TBrindvel(Platform& platform, std::uint16_t muninPort, Listeners listeners)
    : FPlatform(platform),
      FListeners(listeners),
      CPUTimer1(FMessageLoop.Context(), kFirstTickMs, [this] { CPUTimer1Timer(); }),
      WatchdogTimer(FMessageLoop.Context(), 0, [this] { WatchdogTimerTimer(); }),
      ServerSocket1(FMessageLoop.Context(),
                    [this](std::string request, RequestServer::ReplyFunction reply) {
                      ServerSocket1ClientRead(std::move(request), std::move(reply));
                    }),
      MuninSocket(
          FMessageLoop.Context(), "0.0.0.0", muninPort,
          [this] { return FMunin.MuninSocketConnect(); },
          [this](const std::string& line, const LineServer::ReplyFunction& reply) {
            FMunin.MuninSocketExecute(
                line, reply,
                [this](std::function<void()> job) {
                  return FWorkers.Submit(std::move(job), kMuninShare) ==
                         WorkerPool::Admission::kQueued;
                },
                [this](std::chrono::milliseconds delay, std::function<void()> rest) {
                  ResumeAfter(kMuninShare, delay, std::move(rest));
                });
          }),
      MetricsSocket(FMessageLoop.Context(),
                    [this](const HttpRequest& request, HttpRespond respond) {
                      MetricsSocketRequest(request, std::move(respond));
                    }),
      FScrapes([this] { return ScrapeMetrics(*this, FPlatform, FScrapeCounters, FTelemetry); }) {
  FState.version.Set(FileVersionText());
  const auto log = [this](const std::string& message, int severity) {
    LogEvent(message, severity);
  };
  const std::pair<ConnectionGate*, Telemetry::Port> gates[] = {
      {&ServerSocket1.Gate(), Telemetry::Port::kNumbered},
      {&MuninSocket.Gate(), Telemetry::Port::kMunin},
      {&MetricsSocket.Gate(), Telemetry::Port::kMetrics}};
  for (const auto& [gate, port] : gates) {
    gate->SetEventLog(log);
    gate->SetCounters(FTelemetry.Connections(port));
  }
  ServerSocket1.SetRequestCap(kMaxRequestBytes,
                              [this](const std::string& head) { return FRequests.TooLong(head); });
  FMessageLoop.SetFailureLog([this](const std::string& what) {
    // The loop goes on all the same when the event log fails.
    TryLogEvent(FPlatform.eventSource, what, kSeverityError);
  });
}

TBrindvel::~TBrindvel() {
  // Workers send their replies through the message loop: they end before it goes.
  FWorkers.Stop();
  FRateWaits.CancelAll();
  MuninSocket.SetActive(false);
  MetricsSocket.SetActive(false);
}

void TBrindvel::ServerSocket1ClientRead(std::string request, RequestServer::ReplyFunction send) {
  // Every reply is counted as it goes, wherever it was made.
  RequestServer::ReplyFunction reply = [this, request, send](std::string text) {
    FTelemetry.CountNumberedRequest(request, text);
    send(std::move(text));
  };
  if (!FRequests.MayBlock(request)) return reply(FRequests.HandleRequest(request));
  switch (
      FWorkers.Submit([this, request, reply] { AnswerOnWorker(request, reply); }, kRequestShare)) {
    case WorkerPool::Admission::kQueued:
      return;
    case WorkerPool::Admission::kFull:
      return reply(FRequests.Overloaded(request));
    case WorkerPool::Admission::kStopped:
      // After the stop the request is answered here as it comes.
      return reply(FRequests.HandleRequest(request));
  }
}

void TBrindvel::AnswerOnWorker(const std::string& request,
                               const RequestServer::ReplyFunction& reply) {
  RequestStep step = FRequests.StartRequest(request);
  if (!step.pending) return reply(std::move(step.reply));
  std::shared_ptr<PendingCounterValue> value = std::move(step.pending);
  ResumeAfter(kRequestShare, std::chrono::milliseconds(kCounterRateIntervalMs),
              [this, request, reply, value] { reply(FRequests.FinishRequest(request, *value)); });
}

void TBrindvel::ResumeAfter(WorkerPool::Share share, std::chrono::milliseconds delay,
                            std::function<void()> rest) {
  // The job lets its worker go during the wait: a timer of the message loop hands the rest back to
  // the pool, or runs it there once the pool has stopped.
  FWorkers.Park(share);
  FRateWaits.Add(delay, [this, share, rest = std::move(rest)] {
    if (FWorkers.Resume(rest, share) == WorkerPool::Admission::kStopped) rest();
  });
}

// At the start, and on a reload for the requests queued after it.
void TBrindvel::StartWorkers() {
  // At least one: the main loop never runs a request that can block.
  const std::size_t workers = std::clamp(FSettings.workers, 1u, kMostWorkers);
  FWorkers.Resize(workers, workers * kQueuedPerWorker);
}

void TBrindvel::LogEvent(const std::string& message, int severity) {
  brindvel::LogEvent(FPlatform.eventSource, message, severity);
}

std::string TBrindvel::FileVersionText() const {
  // Only a start that failed before the version was read lacks it.
  const FileVersion version = FVersionInfo.value_or(FileVersion{});
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.release) + "." + std::to_string(version.build);
}

void TBrindvel::ServiceStart(bool& started) {
  // Failures of the system (the counter path choice, a Munin port that cannot be bound) reach the
  // service host, which reports them.
  FQueryOpen = false;
  FCollected = false;
  const std::string languageCode = LanguageCodeText(FPlatform.systemInfo.SystemDefaultLanguage());
  ChooseCounterPaths(languageCode);
  try {
    FVersionInfo = FPlatform.systemInfo.ExecutableFileVersion();
    FState.version.Set(FileVersionText());
    // The connection rules hold from the first connection on: no port opens before they are set.
    ReadSettings();
    StartWorkers();
    if (FListeners == Listeners::kOpen) MuninSocket.SetActive(true);
    StartMetricsPort();
    // The tick runs on the main thread; posting the enable publishes everything written above.
    FMessageLoop.Post([this] {
      CPUTimer1.SetEnabled(true);
      StartWatchdog();
    });
    started = true;
    LogEvent("Brindvel " + FileVersionText() + " has started. Language code : 0x" + languageCode +
                 ". DebugLevel: " + std::to_string(FState.debugLevel.load()),
             kSeverityInformation);
  } catch (const std::system_error&) {
    // A port or a thread the system refuses: for the host to report, as above.
    throw;
  } catch (const SettingsError& failure) {
    // Settings that cannot be used are named, so that they can be put right.
    started = false;
    LogEvent("Brindvel Error: Service " + FileVersionText() + " start failed: " + failure.what(),
             kSeverityError);
  } catch (...) {
    started = false;
    LogEvent("Brindvel Error: Service " + FileVersionText() + " start failed", kSeverityError);
  }
}

void TBrindvel::ServiceStop(bool& stopped) {
  // Both belong to the main loop: closed there, or here when the loop has stopped first.
  FMessageLoop.RunAndWait([this] {
    MuninSocket.SetActive(false);
    MetricsSocket.SetActive(false);
  });
  // Requests being answered finish; those still waiting for a worker or their rate interval get
  // no reply, and the queries of the waiting counter values are closed.
  FWorkers.Stop();
  FRateWaits.CancelAll();
  FScrapeCounters.Close();
  stopped = true;
  FPlatform.supervisor.ReportStopping();
  LogEvent("Brindvel has stopped", kSeverityInformation);
}

void TBrindvel::RunMessageLoop() {
  FMessageLoop.Run();
}

void TBrindvel::QuitMessageLoop() {
  FMessageLoop.Quit();
}

}  // namespace brindvel
