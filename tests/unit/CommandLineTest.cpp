/*
 * Feeds lists of arguments to ParseCommandLine and checks the action, flags, file, port and
 * question it returns. The parser is a plain function from arguments to a result, so the tests
 * need no fixture and no order. Tables cover the switch forms and the questions to a port; single
 * checks cover combinations that are refused.
 */
#include "lib/CommandLine.h"

#include <gtest/gtest.h>

namespace brindvel {
namespace {

using Action = CommandLine::Action;

// Install and uninstall take one slash or one dash, in either case of letters; two dashes or none
// are a usage error. The long forms such as --help want two dashes, and /help is refused. An empty
// argument is an error too, while no arguments at all mean run.
TEST(CommandLine, EverySwitchFormAndWhatItAsksFor) {
  const struct {
    std::vector<std::string> arguments;
    Action action;
    bool silent;
  } cases[] = {
      {{}, Action::kRun, false},
      {{"/INSTALL"}, Action::kInstall, false},
      {{"-install", "/SiLeNt"}, Action::kInstall, true},
      {{"/Uninstall"}, Action::kUninstall, false},
      {{"-UNINSTALL", "-silent"}, Action::kUninstall, true},
      // INSTALL is looked for first.
      {{"/uninstall", "/install"}, Action::kInstall, false},
      {{"--help"}, Action::kHelp, false},
      {{"-h"}, Action::kHelp, false},
      {{"/?"}, Action::kHelp, false},
      {{"/install", "--help"}, Action::kHelp, false},
      {{"--version"}, Action::kVersion, false},
      {{"-V"}, Action::kVersion, false},
      {{"--check-config"}, Action::kCheckSettings, false},
      {{"--install"}, Action::kUsageError, false},
      {{"install"}, Action::kUsageError, false},
      {{"/installx"}, Action::kUsageError, false},
      {{"--frobnicate"}, Action::kUsageError, false},
      {{"/help"}, Action::kUsageError, false},
      {{"/"}, Action::kUsageError, false},
      {{"-"}, Action::kUsageError, false},
      {{""}, Action::kUsageError, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Joins the arguments so that a failed row can be told from the others.
    for (const auto& argument : c.arguments) shown += argument + " ";
    const CommandLine command = ParseCommandLine(c.arguments);
    EXPECT_EQ(command.action, c.action) << shown;
    EXPECT_EQ(command.silent, c.silent) << shown;
  }
}

TEST(CommandLine, CheckConfigTakesTheFileThatFollowsIt) {
  EXPECT_EQ(ParseCommandLine({"--check-config", "/etc/x.reg"}).settingsFile, "/etc/x.reg");
  // What follows is taken as a file only if it is not a switch: -V keeps its own meaning and wins
  // over the check.
  EXPECT_EQ(ParseCommandLine({"--check-config", "-V"}).action, Action::kVersion);
  // One file at most; a second is refused, not ignored.
  EXPECT_EQ(ParseCommandLine({"--check-config", "a.reg", "b.reg"}).action, Action::kUsageError);
  // --strict goes before or after the file, and only with --check-config.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--check-config", "--strict", "a.reg"},
        std::vector<std::string>{"--check-config", "a.reg", "--strict"}}) {
    const CommandLine strict = ParseCommandLine(arguments);
    EXPECT_EQ(strict.action, Action::kCheckSettings);
    EXPECT_TRUE(strict.strict);
    EXPECT_EQ(strict.settingsFile, "a.reg");
  }
  // Without --check-config there is nothing for it to make strict.
  EXPECT_EQ(ParseCommandLine({"--strict"}).action, Action::kUsageError);
  // The error quotes the argument as it was typed.
  const CommandLine unknown = ParseCommandLine({"-x"});
  EXPECT_EQ(unknown.error, "unknown argument \"-x\"");
}

// A question consists of the switch's word in small letters and its argument, so --FETCH memory
// becomes "fetch memory" for the Munin port. The text after --request goes unchanged to the
// numbered port. In both forms a settings file may follow, and its name stays empty when none is
// given.
TEST(CommandLine, TheLocalTesterAsksOneQuestionOfOnePort) {
  using Port = CommandLine::Port;
  const struct {
    std::vector<std::string> arguments;
    Port port;
    const char* question;
    const char* settingsFile;
  } cases[] = {
      {{"--request", "pw&4&C"}, Port::kNumbered, "pw&4&C", ""},
      {{"--request", "pw&1", "/etc/x.reg"}, Port::kNumbered, "pw&1", "/etc/x.reg"},
      // The request is taken as it is, even when it looks like a switch.
      {{"--request", "-V"}, Port::kNumbered, "-V", ""},
      {{"--list"}, Port::kMunin, "list", ""},
      {{"--list", "x.reg"}, Port::kMunin, "list", "x.reg"},
      {{"--config", "cpu"}, Port::kMunin, "config cpu", ""},
      {{"--FETCH", "memory", "x.reg"}, Port::kMunin, "fetch memory", "x.reg"},
  };
  // The question serves as the label of a row, since it differs in each of them.
  for (const auto& c : cases) {
    const CommandLine command = ParseCommandLine(c.arguments);
    EXPECT_EQ(command.action, Action::kAsk) << c.question;
    EXPECT_EQ(command.port, c.port) << c.question;
    EXPECT_EQ(command.question, c.question);
    EXPECT_EQ(command.settingsFile, c.settingsFile) << c.question;
  }
  EXPECT_EQ(ParseCommandLine({"--fetch"}).error, "--fetch needs an argument");
  // The second question is refused even though each would be valid alone.
  EXPECT_EQ(ParseCommandLine({"--list", "--fetch", "cpu"}).error, "ask one question at a time");
  // Unlike install, the question switches do not take a single dash.
  EXPECT_EQ(ParseCommandLine({"-list"}).action, Action::kUsageError);
}

}  // namespace
}  // namespace brindvel
