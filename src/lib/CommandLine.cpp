/*
 * Turns the arguments into one CommandLine and carries nothing out itself. A single pass matches
 * each argument against the switch table, collects flags and takes the operands that follow a
 * switch. Only after the pass is one action chosen, by a fixed precedence, so the order of the
 * switches does not decide it. A second table gives each local question its port and Munin
 * command. Any error ends the parse at once.
 */
#include "lib/CommandLine.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "lib/AsciiCase.h"

namespace brindvel {
namespace {

using Action = CommandLine::Action;

// How a switch is written: the host switches as they always were ("-" or "/", any case), the
// newer ones as most programs write them.
struct SwitchForm {
  // Upper case is required here, since the argument's name is converted to upper case before the
  // comparison.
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
    {"REQUEST", kDoubleDash, Action::kAsk},
    {"LIST", kDoubleDash, Action::kAsk},
    {"CONFIG", kDoubleDash, Action::kAsk},
    {"FETCH", kDoubleDash, Action::kAsk},
};

// The local tester's switches: the port that answers, the Munin command, and whether the switch
// takes an argument (the request, or the plug-in's name).
struct Question {
  const char* upperName;
  CommandLine::Port port;
  // Put before the argument with a blank; empty for the numbered port, where the argument is the
  // entire request.
  const char* muninCommand;
  bool takesArgument;
};

// Every switch with Action::kAsk needs a row here under the same name: the parser uses the row it
// finds without testing for the end of the table.
const Question kQuestions[] = {
    {"REQUEST", CommandLine::Port::kNumbered, "", true},
    {"LIST", CommandLine::Port::kMunin, "list", false},
    {"CONFIG", CommandLine::Port::kMunin, "config", true},
    {"FETCH", CommandLine::Port::kMunin, "fetch", true},
};

// Returns none for anything that is not a known switch in an accepted form, which lets the parser
// take a path such as /etc/a.reg as a file name.
std::optional<SwitchForm> FindSwitch(const std::string& argument) {
  if (argument.size() < 2) return std::nullopt;
  const bool doubleDash = argument.compare(0, 2, "--") == 0;
  // The prefix lists hold single characters, so a double dash is looked up as "=". "--help" gives
  // "=" and HELP and matches; "-help" gives "-" and HELP and does not.
  const char prefix = doubleDash ? '=' : argument.front();
  const std::string name = AsciiUpper(std::string_view(argument).substr(doubleDash ? 2 : 1));
  for (const SwitchForm& form : kSwitches) {
    if (name == form.upperName && std::string_view(form.prefixes).find(prefix) != std::string::npos)
      return form;
  }
  return std::nullopt;
}

// Starts from a new CommandLine, so nothing gathered before the error reaches the caller.
CommandLine UsageError(std::string error) {
  CommandLine command;
  command.action = Action::kUsageError;
  command.error = std::move(error);
  return command;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine command;
  bool install = false;
  bool uninstall = false;
  bool help = false;
  bool version = false;
  bool check = false;
  bool ask = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::optional<SwitchForm> form = FindSwitch(arguments[i]);
    // An argument that is no switch, after --check-config --strict, names the file to check.
    if (!form && check && command.settingsFile.empty()) {
      // In "--check-config --strict a.reg" the file does not directly follow its switch, so it
      // arrives here. A further stray argument finds settingsFile filled and is an error.
      command.settingsFile = arguments[i];
      continue;
    }
    if (!form) return UsageError("unknown argument \"" + arguments[i] + "\"");
    // Sets a flag only; /SILENT by itself leaves the action at its initial value.
    if (form->action == Action::kRun) command.silent = true;
    install = install || form->action == Action::kInstall;
    uninstall = uninstall || form->action == Action::kUninstall;
    help = help || form->action == Action::kHelp;
    version = version || form->action == Action::kVersion;
    command.strict = command.strict || form->action == Action::kStrict;
    if (form->action == Action::kAsk) {
      // The command has room for one port and one question, so a second one is refused instead of
      // replacing the first.
      if (ask) return UsageError("ask one question at a time");
      ask = true;
      const Question& question = *std::find_if(
          std::begin(kQuestions), std::end(kQuestions),
          [&](const Question& q) { return std::string_view(q.upperName) == form->upperName; });
      command.port = question.port;
      command.question = question.muninCommand;
      if (question.takesArgument) {
        if (i + 1 == arguments.size()) return UsageError(arguments[i] + " needs an argument");
        // Taken as it stands, even when it looks like a switch: "--fetch --list" asks for a
        // plug-in named "--list".
        const std::string& argument = arguments[++i];
        // "--fetch cpu" becomes "fetch cpu", while "--request" passes its argument on alone.
        command.question += command.question.empty() ? argument : " " + argument;
      }
    }
    // An argument that is no switch names the settings file to read.
    if ((form->action == Action::kCheckSettings || form->action == Action::kAsk) &&
        i + 1 < arguments.size() && !FindSwitch(arguments[i + 1])) {
      command.settingsFile = arguments[++i];
    }
    check = check || form->action == Action::kCheckSettings;
  }
  // Can be judged only after the loop, because --strict may stand before --check-config. Help and
  // version tolerate it, as they win anyway.
  if (command.strict && !check && !help && !version)
    return UsageError("--strict goes with --check-config");
  // INSTALL is looked for first, as it always was.
  if (help) {
    command.action = Action::kHelp;
  } else if (version) {
    command.action = Action::kVersion;
  } else if (check) {
    command.action = Action::kCheckSettings;
  } else if (ask) {
    command.action = Action::kAsk;
  } else if (install) {
    command.action = Action::kInstall;
  } else if (uninstall) {
    command.action = Action::kUninstall;
  }
  return command;
}

// Written by hand and not derived from kSwitches, so a switch added or changed there has to be
// edited here as well.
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
         "  --request TEXT [FILE]  print what the request port answers to TEXT "
         "(password&number&...)\n"
         "  --list [FILE]          print what the Munin port answers to list,\n"
         "  --config NAME [FILE]   to config NAME,\n"
         "  --fetch NAME [FILE]    or to fetch NAME; no port is opened, events go where the\n"
         "                         service writes them\n"
         "  -h, --help             print this text\n"
         "  -V, --version          print the version\n"
         "\n"
         "The host switches take - or / and any case (-install, /Install).\n"
         "\n"
         "Exit codes of --check-config and of the switches above:\n"
         "  0  the settings would start the agent (warnings are printed); an answer\n"
         "  1  a start would fail on these settings (with --strict: or they warn); an error "
         "answer\n"
         "  2  the command line is not understood\n";
}

}  // namespace brindvel
