/*
 * Parses the command line once and sends it one of three ways. Help, version and usage errors are
 * answered before a platform is made. The settings check and the local question run through
 * WithSettings, which can put the registry of a .reg file in place of the system's own. What
 * remains goes to the service host, with the arguments as given, and its result becomes the exit
 * code.
 */
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "lib/CommandLine.h"
#include "platform/Platform.h"
#include "service/Brindvel.h"
#include "service/LocalTester.h"
#include "service/SettingsCheck.h"

namespace {

using brindvel::CommandLine;

// Runs what the switch asks on the settings it names: the agent's own, or those of a .reg file.
int WithSettings(brindvel::SystemPlatform& system, const std::string& file,
                 const std::function<int(brindvel::Platform&)>& run) {
  brindvel::Platform& platform = system.Get();
  if (file.empty()) return run(platform);
  // Owned here until run has returned, because withFile is built on this registry.
  const std::unique_ptr<brindvel::Registry> registry = system.OpenRegistryFile(file);
  if (!registry) {
    std::cerr << "a settings FILE is read only where the settings are kept in a .reg file\n";
    return brindvel::kExitUsage;
  }
  // A start without the file runs on the defaults; a file named here is meant to exist. Anything
  // by that name (a directory, a FIFO) is for the reading to name.
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as existing and goes on to the
  // reading. With the error argument it does not throw, and a failure other than not found, such
  // as a denied directory, goes on as well.
  if (std::filesystem::symlink_status(file, error).type() ==
      std::filesystem::file_type::not_found) {
    std::cout << "error: " << file << " does not exist\n";
    return brindvel::kExitSettingsFail;
  }
  // The initializers are positional, so they must keep the order of Platform's members. The
  // eighth, the registry, is the one that differs from the system's platform.
  brindvel::Platform withFile{platform.counters,    platform.services,   platform.processes,
                              platform.volumes,     platform.files,      platform.clock,
                              platform.systemInfo,  *registry,           platform.eventSource,
                              platform.serviceHost, platform.supervisor, platform.ownProcess};
  return run(withFile);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const CommandLine command = brindvel::ParseCommandLine(arguments);
  switch (command.action) {
    case CommandLine::Action::kHelp:
      std::cout << brindvel::UsageText();
      return 0;
    case CommandLine::Action::kVersion:
      std::cout << "brindvel " << brindvel::build::kVersionMajor << "."
                << brindvel::build::kVersionMinor << "." << brindvel::build::kVersionPatch << "."
                << brindvel::build::kVersionTweak << "\n";
      return 0;
    case CommandLine::Action::kUsageError:
      std::cerr << "brindvel: " << command.error << "\n\n" << brindvel::UsageText();
      return brindvel::kExitUsage;
    // The other actions need the platform, which is made after the switch.
    default:
      break;
  }
  auto system = brindvel::MakeSystemPlatform();
  if (command.action == CommandLine::Action::kCheckSettings) {
    return WithSettings(*system, command.settingsFile, [&command](brindvel::Platform& platform) {
      return brindvel::CheckSettings(platform.registry, std::cout, command.strict);
    });
  }
  if (command.action == CommandLine::Action::kAsk) {
    return WithSettings(*system, command.settingsFile, [&command](brindvel::Platform& platform) {
      return brindvel::AskLocally(platform, command.port, command.question, std::cout);
    });
  }
  brindvel::Platform& platform = system->Get();
  // Declared after system and so destroyed before it, which lets the service use the platform
  // until its own end.
  brindvel::TBrindvel service(platform);
  return platform.serviceHost.Run(arguments, service);
}
