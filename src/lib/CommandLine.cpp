#include "lib/CommandLine.h"

#include <optional>

#include "lib/AsciiCase.h"

namespace brindvel {
namespace {

using Action = CommandLine::Action;

// How a switch is written: the host switches as they always were ("-" or "/", any case), the
// newer ones as most programs write them.
struct SwitchForm {
  const char* upperName;
  const char* prefixes;  // each character one accepted prefix; "--" is written as "="
  Action action;
};

constexpr const char* kDashOrSlash = "-/";
constexpr const char* kDoubleDash = "=";

const SwitchForm kSwitches[] = {
    {"INSTALL", kDashOrSlash, Action::kInstall},
    {"UNINSTALL", kDashOrSlash, Action::kUninstall},
    {"SILENT", kDashOrSlash, Action::kRun},
    {"HELP", kDoubleDash, Action::kHelp},
    {"H", "-", Action::kHelp},
    {"?", "/", Action::kHelp},
    {"VERSION", kDoubleDash, Action::kVersion},
    {"V", "-", Action::kVersion},
    {"CHECK-CONFIG", kDoubleDash, Action::kCheckSettings},
    {"STRICT", kDoubleDash, Action::kStrict},
};

std::optional<SwitchForm> FindSwitch(const std::string& argument) {
  if (argument.size() < 2) return std::nullopt;
  const bool doubleDash = argument.compare(0, 2, "--") == 0;
  const char prefix = doubleDash ? '=' : argument.front();
  const std::string name = AsciiUpper(std::string_view(argument).substr(doubleDash ? 2 : 1));
  for (const SwitchForm& form : kSwitches) {
    if (name == form.upperName && std::string_view(form.prefixes).find(prefix) != std::string::npos)
      return form;
  }
  return std::nullopt;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine command;
  bool install = false;
  bool uninstall = false;
  bool help = false;
  bool version = false;
  bool check = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::optional<SwitchForm> form = FindSwitch(arguments[i]);
    // An argument that is no switch, after --check-config, names the file to check.
    if (!form && check && command.settingsFile.empty()) {
      command.settingsFile = arguments[i];
      continue;
    }
    if (!form) {
      command.action = Action::kUsageError;
      command.error = "unknown argument \"" + arguments[i] + "\"";
      return command;
    }
    if (form->action == Action::kRun) command.silent = true;
    install = install || form->action == Action::kInstall;
    uninstall = uninstall || form->action == Action::kUninstall;
    help = help || form->action == Action::kHelp;
    version = version || form->action == Action::kVersion;
    command.strict = command.strict || form->action == Action::kStrict;
    check = check || form->action == Action::kCheckSettings;
  }
  if (command.strict && !check && !help && !version) {
    command.action = Action::kUsageError;
    command.error = "--strict goes with --check-config";
    return command;
  }
  // INSTALL is looked for first, as it always was.
  if (help) {
    command.action = Action::kHelp;
  } else if (version) {
    command.action = Action::kVersion;
  } else if (check) {
    command.action = Action::kCheckSettings;
  } else if (install) {
    command.action = Action::kInstall;
  } else if (uninstall) {
    command.action = Action::kUninstall;
  }
  return command;
}

std::string UsageText() {
  return "Usage: brindvel [SWITCH]\n"
         "Without a switch the agent runs as a service until it is asked to stop.\n"
         "\n"
         "  /INSTALL [/SILENT]     install the service and its settings\n"
         "  /UNINSTALL [/SILENT]   remove the service and its settings\n"
         "  --check-config [--strict] [FILE]\n"
         "                         check the settings as a start would and print every problem;\n"
         "                         FILE, a .reg file, is read instead of the agent's own (Linux);\n"
         "                         --strict fails on warnings too\n"
         "  -h, --help             print this text\n"
         "  -V, --version          print the version\n"
         "\n"
         "The host switches take - or / and any case (-install, /Install).\n"
         "\n"
         "Exit codes of --check-config and of the switches above:\n"
         "  0  the settings would start the agent (warnings are printed)\n"
         "  1  a start would fail on these settings (with --strict: or they warn)\n"
         "  2  the command line is not understood\n";
}

}  // namespace brindvel
