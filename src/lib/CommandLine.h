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
    kAsk,
    kUsageError
  };
  // Which port's answer the local tester (kAsk) gives.
  enum class Port { kNumbered, kMunin };

  Action action = Action::kRun;
  bool silent = false;
  // The registry file that --check-config and the local tester read instead of the agent's own;
  // empty for its own.
  std::string settingsFile;
  // --check-config --strict: warnings fail the check too.
  bool strict = false;
  // What the local tester asks: a numbered request, or a Munin command line ("fetch cpu").
  Port port = Port::kNumbered;
  std::string question;
  // Why the command line is not understood (kUsageError).
  std::string error;
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The help text: switches and exit codes.
std::string UsageText();

// Exit codes of the program beside those of install and uninstall. The local tester exits 1 on an
// error reply, and on settings that fail the start.
inline constexpr int kExitSettingsFail = 1;
inline constexpr int kExitUsage = 2;

}  // namespace brindvel
