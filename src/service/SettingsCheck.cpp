#include "service/SettingsCheck.h"

#include "lib/CommandLine.h"
#include "service/StartChecks.h"

namespace brindvel {

int CheckSettings(Registry& registry, std::ostream& out, bool strict) {
  const SettingsReading reading = ReadSettingsAsAStartWould(registry);
  for (const SettingsProblem& problem : reading.problems) {
    out << (problem.effect == SettingsProblem::Effect::kWarning ? "warning: " : "error: ")
        << problem.text << "\n";
  }
  if (reading.FailsStart()) {
    out << "A start would fail on these settings.\n";
    return kExitSettingsFail;
  }
  if (strict && !reading.problems.empty()) {
    out << "These settings would start the agent, with the problems above (--strict).\n";
    return kExitSettingsFail;
  }
  out << "These settings would start the agent.\n";
  return 0;
}

}  // namespace brindvel
