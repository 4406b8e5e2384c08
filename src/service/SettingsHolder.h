#pragma once

#include <asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Platform.h"
#include "service/AgentSettings.h"
#include "shared/AgentState.h"

namespace brindvel {

// The agent's settings: read from the settings key at each start, and again when the service
// manager says they changed. What may change while the agent runs is put to use at once: the
// agent state's part here, the rest by the parts that the use function hands it to.
class SettingsHolder {
 public:
  using UseFunction = std::function<void(const AgentSettings& settings)>;

  SettingsHolder(Platform& platform, asio::io_context& loop, TAgentState& state, UseFunction use);
  // Waits a little for a reading under way, which then hands nothing over.
  ~SettingsHolder();
  SettingsHolder(const SettingsHolder&) = delete;
  SettingsHolder& operator=(const SettingsHolder&) = delete;

  // At a start, on the control thread: the settings to start with. Throws a SettingsError naming
  // every reason why they cannot be used.
  const AgentSettings& ReadAtStart();
  // On the main thread: reads the settings on a thread of its own, never on the loop, and takes
  // them on the loop when they are read. A reload asked for while one reads runs once after it.
  void Reload();

 private:
  // Between the reading thread and the holder, which may be gone when the reading ends.
  struct Mailbox {
    std::mutex lock;
    std::condition_variable done;
    SettingsHolder* holder = nullptr;
    // A reload asked for and not yet taken; another one asked for meanwhile.
    bool pending = false;
    bool again = false;
    bool threadRuns = false;
    std::chrono::steady_clock::time_point readingSince;
  };

  void StartReading();
  // On the loop: the settings read, or the reason why the running ones stay.
  void TakeReloaded(const SettingsReading& reading);
  void UseSettings(const AgentSettings& settings);
  void ReportProblems(const SettingsReading& reading);
  void LogEvent(const std::string& message, int severity);

  Platform& FPlatform;
  asio::io_context& FLoop;
  TAgentState& FState;
  const UseFunction FUse;
  const std::shared_ptr<Mailbox> FMailbox;
  // Written at a start on the control thread before the main loop reads them, then by the main
  // thread alone.
  AgentSettings FSettings;
};

}  // namespace brindvel
