#include "service/SettingsHolder.h"

#include <asio/post.hpp>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "lib/SettingNames.h"
#include "lib/SettingsError.h"
#include "service/StartChecks.h"

namespace brindvel {
namespace {

// The names of the settings read only at start that differ, each after a space.
std::string ChangedAtNextStart(const AgentSettings& running, const AgentSettings& next) {
  std::string names;
  const auto name = [&](bool changed, const char* value) {
    if (changed) names += std::string(" ") + value;
  };
  name(next.port != running.port, kPortValue);
  name(next.metricsPort != running.metricsPort, kMetricsPortValue);
  name(next.limits.listenAddresses != running.limits.listenAddresses, kListenAddressValue);
  name(next.tls.files.certificate != running.tls.files.certificate, kTlsCertificateValue);
  name(next.tls.files.privateKey != running.tls.files.privateKey, kTlsPrivateKeyValue);
  name(next.tls.files.caCertificate != running.tls.files.caCertificate, kTlsCaCertificateValue);
  name(next.tls.munin != running.tls.munin, kMuninTlsValue);
  name(next.tls.metrics != running.tls.metrics, kMetricsTlsValue);
  name(next.tls.groups != running.tls.groups, kTlsGroupsValue);
  name(next.muninPort != running.muninPort, kMuninPortValue);
  return names;
}

// A reading that outlasts the holder (a file system that hangs) is waited for this long at most.
constexpr std::chrono::seconds kReadingWaitAtEnd{2};
// A reading that takes longer than this is told of when another reload is asked for.
constexpr std::chrono::seconds kLongReading{10};

// Whatever fails while the settings are read keeps the running ones.
SettingsReading ReadOffTheLoop(Registry& registry) {
  try {
    return ReadSettingsAsAStartWould(registry);
  } catch (const std::exception& failure) {
    SettingsReading reading;
    reading.problems.push_back({"", failure.what(), SettingsProblem::Effect::kFailsStart});
    return reading;
  }
}

}  // namespace

SettingsHolder::SettingsHolder(Platform& platform, asio::io_context& loop, TAgentState& state,
                               UseFunction use)
    : FPlatform(platform),
      FLoop(loop),
      FState(state),
      FUse(std::move(use)),
      FMailbox(std::make_shared<Mailbox>()) {
  FMailbox->holder = this;
}

SettingsHolder::~SettingsHolder() {
  std::unique_lock lock(FMailbox->lock);
  FMailbox->holder = nullptr;
  FMailbox->done.wait_for(lock, kReadingWaitAtEnd, [this] { return !FMailbox->threadRuns; });
}

const AgentSettings& SettingsHolder::ReadAtStart() {
  // Each start gives every kind of client event its whole burst again.
  ResetClientEventLimits();
  const SettingsReading reading = ReadSettingsAsAStartWould(FPlatform.registry);
  if (reading.FailsStart()) throw SettingsError(reading.FailureText());
  ReportProblems(reading);
  FSettings = reading.settings;
  UseSettings(FSettings);
  return FSettings;
}

void SettingsHolder::Reload() {
  bool underWay = false;
  std::chrono::steady_clock::duration reading{};
  {
    std::lock_guard lock(FMailbox->lock);
    underWay = FMailbox->pending;
    FMailbox->pending = true;
    FMailbox->again = underWay;
    reading = std::chrono::steady_clock::now() - FMailbox->readingSince;
  }
  if (!underWay) return StartReading();
  // A file system that hangs holds the reading: the reloads asked for meanwhile say so.
  if (reading >= kLongReading) {
    TryLogEvent(FPlatform.eventSource,
                "Brindvel Error: settings not reloaded, the running ones stay: the settings have "
                "been read for " +
                    std::to_string(std::chrono::ceil<std::chrono::seconds>(reading).count()) +
                    " s and the reading has not ended",
                kSeverityError);
  }
}

// The file may be anything (a FIFO, a file system that hangs): the loop never waits for it, and
// the stop never joins the thread that does.
void SettingsHolder::StartReading() {
  const std::shared_ptr<Mailbox> mailbox = FMailbox;
  Registry& registry = FPlatform.registry;
  asio::io_context& loop = FLoop;
  std::lock_guard lock(mailbox->lock);
  mailbox->threadRuns = true;
  mailbox->readingSince = std::chrono::steady_clock::now();
  try {
    std::thread([mailbox, &registry, &loop] {
      SettingsReading reading = ReadOffTheLoop(registry);
      std::lock_guard handing(mailbox->lock);
      mailbox->threadRuns = false;
      mailbox->done.notify_all();
      if (mailbox->holder == nullptr) return;
      asio::post(loop, [mailbox, reading = std::move(reading)] {
        SettingsHolder* holder = nullptr;
        {
          std::lock_guard taking(mailbox->lock);
          holder = mailbox->holder;
        }
        if (holder != nullptr) holder->TakeReloaded(reading);
      });
    }).detach();
  } catch (const std::system_error& failure) {
    mailbox->threadRuns = false;
    mailbox->pending = false;
    TryLogEvent(FPlatform.eventSource,
                std::string("Brindvel Error: settings not reloaded, the running ones stay: no "
                            "thread to read them: ") +
                    failure.what(),
                kSeverityError);
  }
}

void SettingsHolder::TakeReloaded(const SettingsReading& reading) {
  // Settings that would fail a start, or none at all (a file deleted or emptied as it was being
  // written), are refused whole: the agent serves on with the ones it has.
  const std::string refused = reading.FailsStart() ? reading.FailureText() : reading.absence;
  if (!refused.empty()) {
    TryLogEvent(FPlatform.eventSource,
                "Brindvel Error: settings not reloaded, the running ones stay: " + refused,
                kSeverityError);
  } else {
    ReportProblems(reading);
    AgentSettings next = reading.settings;
    const std::string atNextStart = ChangedAtNextStart(FSettings, next);
    // The open ports, and what they bind and speak, stay as they are until the next start.
    next.port = FSettings.port;
    next.metricsPort = FSettings.metricsPort;
    next.muninPort = FSettings.muninPort;
    next.limits.listenAddresses = FSettings.limits.listenAddresses;
    next.tls = FSettings.tls;
    FSettings = next;
    UseSettings(FSettings);
    // The administrator asked for it: the answer is written whatever LogLevel says.
    LogEventAtAnyLevel(FPlatform.eventSource,
                       "Brindvel settings reloaded. DebugLevel: " + std::to_string(next.debugLevel) +
                           (atNextStart.empty() ? "" : ". Changed at the next start:" + atNextStart),
                       kSeverityInformation);
  }
  bool again = false;
  {
    std::lock_guard lock(FMailbox->lock);
    again = FMailbox->again;
    FMailbox->again = false;
    FMailbox->pending = again;
  }
  if (again) StartReading();
}

// What may change while the agent runs.
void SettingsHolder::UseSettings(const AgentSettings& settings) {
  SetLogLevel(settings.logLevel);
  FState.maxPluginFileBytes = settings.maxPluginFileBytes;
  FState.password.Set(settings.password);
  FState.basePath.Set(settings.basePath);
  FState.debugLevel = settings.debugLevel;
  FPlatform.volumes.UseDriveMap(settings.drives);
  FUse(settings);
}

// Problems that let the agent start: each an event of its own.
void SettingsHolder::ReportProblems(const SettingsReading& reading) {
  for (const SettingsProblem& problem : reading.problems) {
    if (problem.effect == SettingsProblem::Effect::kWarning) {
      LogEvent("Brindvel Warning: " + problem.text, kSeverityWarning);
    } else if (problem.effect == SettingsProblem::Effect::kMetricsOff) {
      LogEvent("Brindvel Error: " + problem.text, kSeverityError);
    }
  }
}

void SettingsHolder::LogEvent(const std::string& message, int severity) {
  brindvel::LogEvent(FPlatform.eventSource, message, severity);
}

}  // namespace brindvel
