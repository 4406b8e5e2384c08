#pragma once

#include <string>
#include <vector>

namespace brindvel {

// What the command line asks for. The switches of the service hosts, INSTALL, UNINSTALL and
// SILENT, take "-" or "/" and the name in any case; the others are written as in the usage text.
struct CommandLine {
  enum class Action {
    kRun,
    kInstall,
    kUninstall,
    kHelp,
    kVersion,
    kCheckSettings,
    kStrict,  // a modifier of kCheckSettings, never the action itself
    kUsageError
  };

  Action action = Action::kRun;
  bool silent = false;
  // The registry file that --check-config reads instead of the agent's own; empty for its own.
  std::string settingsFile;
  // --check-config --strict: warnings fail the check too.
  bool strict = false;
  // Why the command line is not understood (kUsageError).
  std::string error;
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The help text: switches and exit codes.
std::string UsageText();

// Exit codes of the program beside those of install and uninstall.
inline constexpr int kExitSettingsFail = 1;
inline constexpr int kExitUsage = 2;

}  // namespace brindvel
