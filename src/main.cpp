#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "lib/CommandLine.h"
#include "platform/Platform.h"
#include "service/Brindvel.h"
#include "service/SettingsCheck.h"

namespace {

using brindvel::CommandLine;

int CheckSettings(brindvel::SystemPlatform& system, const CommandLine& command) {
  const std::string& file = command.settingsFile;
  brindvel::Platform& platform = system.Get();
  if (file.empty()) return brindvel::CheckSettings(platform.registry, std::cout, command.strict);
  const std::unique_ptr<brindvel::Registry> registry = system.OpenRegistryFile(file);
  if (!registry) {
    std::cerr << "--check-config FILE reads a .reg file only where the settings are kept in one\n";
    return brindvel::kExitUsage;
  }
  // A start without the file runs on the defaults; a file named here is meant to exist. Anything
  // by that name (a directory, a FIFO) is for the reading to name.
  std::error_code error;
  if (std::filesystem::symlink_status(file, error).type() ==
      std::filesystem::file_type::not_found) {
    std::cout << "error: " << file << " does not exist\n";
    return brindvel::kExitSettingsFail;
  }
  return brindvel::CheckSettings(*registry, std::cout, command.strict);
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
    default:
      break;
  }
  auto system = brindvel::MakeSystemPlatform();
  if (command.action == CommandLine::Action::kCheckSettings) return CheckSettings(*system, command);
  brindvel::Platform& platform = system->Get();
  brindvel::TBrindvel service(platform);
  return platform.serviceHost.Run(arguments, service);
}
