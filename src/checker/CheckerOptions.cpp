/*
 * Turns the argument words into a CheckerOptions, or into a Stop that ends the run.
 * ParseCommandLine walks the words once, finds each option in kOptions and hands its letter and
 * value to Apply, which writes the setting or returns a Stop. Options take effect in the order
 * given, so the last of two -w counts and the first Stop wins. Host and variable are required only
 * after the walk, which lets the help and the version do without them.
 */
#include "checker/CheckerOptions.h"

#include <cstdlib>
#include <cstring>

#include "BuildInfo.h"
#include "checker/HelpText.h"

namespace brindvel::checker {
namespace {

// The letter is also the key of the switch in Apply, for long and short forms alike. A new option
// needs a row in kOptions and a case there; with the row alone it would be accepted and ignored.
struct OptionName {
  char letter;
  const char* longName;
  bool takesValue;
};

// check_nt's options with their long forms, and -4 and -6.
constexpr OptionName kOptions[] = {
    {'H', "hostname", true}, {'p', "port", true},      {'s', "secret", true},
    {'v', "variable", true}, {'l', "params", true},    {'w', "warning", true},
    {'c', "critical", true}, {'d', "display", true},   {'u', "unknown-timeout", false},
    {'t', "timeout", true},  {'4', "use-ipv4", false}, {'6', "use-ipv6", false},
    {'h', "help", false},    {'V', "version", false},
};

// Names are compared whole and in upper case, so "cpuload" is refused as unknown.
constexpr struct {
  const char* name;
  Variable variable;
} kVariables[] = {
    {"CLIENTVERSION", Variable::kClientVersion},
    {"CPULOAD", Variable::kCpuLoad},
    {"UPTIME", Variable::kUptime},
    {"USEDDISKSPACE", Variable::kUsedDiskSpace},
    {"SERVICESTATE", Variable::kServiceState},
    {"PROCSTATE", Variable::kProcState},
    {"MEMUSE", Variable::kMemUse},
    {"COUNTER", Variable::kCounter},
    {"FILEAGE", Variable::kFileAge},
    {"INSTANCES", Variable::kInstances},
};

Stop Refused(const std::string& why) {
  return Stop{"UNKNOWN: " + why + "\n" + UsageText(), State::kUnknown};
}

bool IsOption(const std::string& argument) {
  // The position of the first other character is the number of leading dashes: 1 for "-H", 2 for
  // "--host", 0 for "host". A word of dashes alone gives npos and is no option.
  const std::size_t dashes = argument.find_first_not_of('-');
  return dashes == 1 || dashes == 2;
}

// A long option by its whole name or a prefix of exactly one name, as getopt_long takes them.
const OptionName* LongOption(const std::string& name) {
  const OptionName* found = nullptr;
  for (const OptionName& option : kOptions) {
    if (name == option.longName) return &option;
    if (std::strncmp(option.longName, name.c_str(), name.size()) == 0) {
      // A second name with the same prefix makes it ambiguous: "--ver" finds version, while "--v"
      // fits both variable and version. Null stands for ambiguous and for unknown, and the caller
      // reports both as an unknown option.
      if (found) return nullptr;
      found = &option;
    }
  }
  return found;
}

const OptionName* ShortOption(char letter) {
  for (const OptionName& option : kOptions) {
    if (option.letter == letter) return &option;
  }
  return nullptr;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Applies one option; a Stop when it ends the run.
std::optional<Stop> Apply(CheckerOptions& options, char letter, const std::string& value,
                          bool& variableGiven) {
  switch (letter) {
    case 'H':
      options.host = value;
      break;
    case 'p':
      // The digit test comes first because strtoul would accept a sign or leading spaces. A number
      // too long for it becomes the largest unsigned long, which the range test then refuses.
      if (!AllDigits(value) || std::strtoul(value.c_str(), nullptr, 10) > 65535) {
        return Refused("the port must be a number from 0 to 65535: " + value);
      }
      options.port = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
      break;
    case 's':
      options.password = value;
      break;
    case 'v': {
      for (const auto& known : kVariables) {
        if (value == known.name) {
          options.variable = known.variable;
          variableGiven = true;
          return std::nullopt;
        }
      }
      return Refused("unknown variable: " + value);
    }
    case 'l':
      options.params = value;
      break;
    case 'w':
      // Once -w is given there is a value, if only 0, which keeps it distinct from a warning that
      // was not given.
      options.warning = std::strtoul(value.c_str(), nullptr, 10);
      break;
    case 'c':
      options.critical = std::strtoul(value.c_str(), nullptr, 10);
      break;
    case 'd':
      // check_nt knows this display option alone and ignores any other.
      if (value == "SHOWALL") options.showAll = true;
      break;
    case 'u':
      options.timeoutState = State::kUnknown;
      break;
    case 't': {
      // atol gives 0 for a text that begins with no number, so "abc" is refused by the range test,
      // while "30s" counts as 30.
      const long seconds = std::atol(value.c_str());
      if (seconds <= 0 || seconds > 86400) {
        return Refused("the time-out must be a number of seconds from 1 to 86400: " + value);
      }
      options.timeoutSeconds = static_cast<unsigned>(seconds);
      break;
    }
    case '4':
      options.family = AddressFamily::kIPv4;
      break;
    case '6':
      options.family = AddressFamily::kIPv6;
      break;
    case 'h':
      return Stop{HelpText(), State::kUnknown};
    case 'V':
      return Stop{"check_brindvel " + std::to_string(build::kVersionMajor) + "." +
                      std::to_string(build::kVersionMinor) + "." +
                      std::to_string(build::kVersionPatch) + "." +
                      std::to_string(build::kVersionTweak) + "\n",
                  State::kUnknown};
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::variant<CheckerOptions, Stop> ParseCommandLine(const std::vector<std::string>& given) {
  if (given.empty()) return Refused("no options given");
  std::vector<std::string> arguments = given;
  CheckerOptions options;
  std::size_t next = 0;
  // As check_nt: a first argument that is no option is the host.
  if (!IsOption(arguments[0])) options.host = arguments[next++];
  // check_nt's older spellings of three options.
  for (std::string& argument : arguments) {
    // Must happen before the walk, which would read "-to" as -t with the attached value "o" and
    // refuse it as a time-out, and "-wv" as -w with the value "v", a threshold of 0.
    if (argument == "-to") argument = "-t";
    if (argument == "-wv") argument = "-w";
    if (argument == "-cv") argument = "-c";
  }

  bool variableGiven = false;
  while (next < arguments.size()) {
    // The reference stays valid while next moves on, as the vector is not resized during the walk.
    const std::string& argument = arguments[next++];
    // The first word that is no option ends them, as getopt's "+" mode does.
    if (argument == "--") break;
    if (argument.size() < 2 || argument[0] != '-') break;
    if (argument[1] == '-') {
      const std::size_t equals = argument.find('=');
      // In "--port=5666" the "=" is at 6, so 4 characters after the dashes give "port". Without
      // "=" the length is npos and the rest of the word is the name.
      const std::string name =
          argument.substr(2, equals == std::string::npos ? equals : equals - 2);
      const OptionName* option = LongOption(name);
      if (!option) return Refused("unknown option: " + argument);
      std::string value;
      if (option->takesValue) {
        if (equals != std::string::npos) {
          value = argument.substr(equals + 1);
        } else if (next < arguments.size()) {
          // The next word is the value even when it begins with a dash, and the walk then skips
          // it.
          value = arguments[next++];
        } else {
          return Refused("option --" + std::string(option->longName) + " needs a value");
        }
      }
      if (auto stop = Apply(options, option->letter, value, variableGiven)) return *stop;
      continue;
    }
    // Short options, several in one word, the last of them perhaps with its value attached.
    for (std::size_t at = 1; at < argument.size(); ++at) {
      const OptionName* option = ShortOption(argument[at]);
      if (!option) return Refused("unknown option: -" + std::string(1, argument[at]));
      std::string value;
      if (option->takesValue) {
        // In "-up5666" the u is applied alone and p takes "5666"; in "-up 5666" p ends the word
        // and takes the next one.
        if (at + 1 < argument.size()) {
          value = argument.substr(at + 1);
        } else if (next < arguments.size()) {
          value = arguments[next++];
        } else {
          return Refused("option -" + std::string(1, option->letter) + " needs a value");
        }
        // Ends the loop over this word; otherwise the characters of an attached value would be
        // read as further options.
        at = argument.size();
      }
      if (auto stop = Apply(options, option->letter, value, variableGiven)) return *stop;
    }
  }
  if (options.host.empty()) return Refused("no host given: -H HOST");
  // The variable field has a default, so it cannot tell whether -v was given; the flag does.
  if (!variableGiven) return Refused("no variable given: -v VARIABLE");
  return options;
}

}  // namespace brindvel::checker
