#pragma once

#include <functional>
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

  SettingsHolder(Platform& platform, TAgentState& state, UseFunction use);

  // At a start, on the control thread: the settings to start with. Throws a SettingsError naming
  // every reason why they cannot be used.
  const AgentSettings& ReadAtStart();
  // On the main thread: takes the settings that may change while the agent runs, or none.
  void Reload();

 private:
  void UseSettings(const AgentSettings& settings);
  void ReportProblems(const SettingsReading& reading);
  void LogEvent(const std::string& message, int severity);

  Platform& FPlatform;
  TAgentState& FState;
  const UseFunction FUse;
  // Written at a start on the control thread before the main loop reads them, then by the main
  // thread alone.
  AgentSettings FSettings;
};

}  // namespace brindvel
