/*
 * Tests the checker in three steps without a network: arguments become either CheckerOptions or a
 * Stop, a counter description becomes text around one number, and an agent's reply becomes a state
 * and a printed line. The command line and reply tests run through tables, and their failure
 * messages name the arguments or the reply concerned. In the reply test a lambda in the
 * CheckContext plays the agent, so RunCheck gets a canned reply whatever it asks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/CheckerOptions.h"
#include "checker/Checks.h"
#include "checker/CounterDescription.h"

namespace brindvel::checker {
namespace {

// One accepted command line and the options it must give. Where the arguments leave something out,
// the expected value is the default: port 1248, 10 seconds, kCritical on a timeout and any address
// family.
struct CommandLineCase {
  std::vector<std::string> arguments;
  std::string host;
  unsigned port;
  Variable variable;
  // Empty when no warning is given, which is not the same as 0: "80%" gives 80, and "abc" gives 0
  // instead of a refusal.
  std::optional<unsigned long> warning;
  unsigned timeout;
  // It is kUnknown only in the case with "-u6p2000", one word that is read as -u, -6 and -p 2000
  // and so also sets the family and the port.
  State timeoutState;
  AddressFamily family;
};

TEST(CheckerCommandLine, ReadsCheckNtsOptionsAndRefusesWhatItCannotRun) {
  const auto kNone = std::nullopt;
  const auto kAny = AddressFamily::kAny;
  const CommandLineCase accepted[] = {
      {{"-H", "agent", "-v", "UPTIME"},
       "agent",
       1248,
       Variable::kUptime,
       kNone,
       10,
       State::kCritical,
       kAny},
      // The host as the first word, and check_nt's older spellings.
      {{"agent", "-v", "MEMUSE", "-wv", "80%", "-to", "5"},
       "agent",
       1248,
       Variable::kMemUse,
       80,
       5,
       State::kCritical,
       kAny},
      {{"--hostname=agent", "--port", "5666", "--variable=COUNTER", "--warning=7"},
       "agent",
       5666,
       Variable::kCounter,
       7,
       10,
       State::kCritical,
       kAny},
      // A unique prefix of a long option, short options in one word, a value attached.
      {{"--host", "agent", "-u6p2000", "-vFILEAGE"},
       "agent",
       2000,
       Variable::kFileAge,
       kNone,
       10,
       State::kUnknown,
       AddressFamily::kIPv6},
      {{"-H", "agent", "-4", "-v", "INSTANCES", "-w", "abc"},
       "agent",
       1248,
       Variable::kInstances,
       0,
       10,
       State::kCritical,
       AddressFamily::kIPv4},
  };
  for (const CommandLineCase& want : accepted) {
    const auto parsed = ParseCommandLine(want.arguments);
    const std::string shown = ::testing::PrintToString(want.arguments);
    // An assertion, not an expectation, because std::get below would throw on the other
    // alternative. The Stop's text is fetched only when the assertion fails, that is, when there
    // is a Stop to read.
    ASSERT_TRUE(std::holds_alternative<CheckerOptions>(parsed))
        << shown << ": " << std::get<Stop>(parsed).text;
    const CheckerOptions& got = std::get<CheckerOptions>(parsed);
    EXPECT_EQ(got.host, want.host) << shown;
    EXPECT_EQ(got.port, want.port) << shown;
    EXPECT_EQ(got.variable, want.variable) << shown;
    EXPECT_EQ(got.warning, want.warning) << shown;
    EXPECT_EQ(got.timeoutSeconds, want.timeout) << shown;
    EXPECT_EQ(got.timeoutState, want.timeoutState) << shown;
    EXPECT_EQ(got.family, want.family) << shown;
  }
  // Numbers are held to different rules: a port of "12ab" or a timeout of 0 stops the run, while a
  // warning of "abc" is accepted above. A missing host, variable or option value stops it as well.
  const std::vector<std::string> refused[] = {
      {"-H", "agent", "-v", "NOSUCH"},
      {"-H", "agent", "-v", "UPTIME", "-p", "12ab"},
      {"-H", "agent", "-v", "UPTIME", "-t", "0"},
      {"-v", "UPTIME"},
      {"-H", "agent"},
      {"-H", "agent", "-v", "UPTIME", "-x"},
      {"-H", "agent", "-v"},
      {},
  };
  for (const auto& arguments : refused) {
    const auto parsed = ParseCommandLine(arguments);
    ASSERT_TRUE(std::holds_alternative<Stop>(parsed)) << ::testing::PrintToString(arguments);
    EXPECT_EQ(std::get<Stop>(parsed).state, State::kUnknown);
  }
}

TEST(CheckerCounterDescription, PrintsOneNumberFormatAndRefusesEveryOther) {
  EXPECT_EQ(FormattedDescription("Paging %.2f %%", 12.5), "Paging 12.50 %");
  // The sign, the padding flag and the width are honoured, but "+1.2e+03" already fills the eight
  // columns, so no zeros appear.
  EXPECT_EQ(FormattedDescription("%+08.1e left", 1234), "+1.2e+03 left");
  // The only argument is a double, so a description may hold exactly one conversion that prints
  // it. "%s" and "%n" would take it for a pointer, "%*f" would want a width argument as well, and
  // "%%" prints no number at all.
  for (const char* hostile : {"%s", "%n", "%.2f and %.2f", "%%", "%d", "%.2f %", "%*f", "%lf"}) {
    EXPECT_EQ(FormattedDescription(hostile, 1), std::nullopt) << hostile;
  }
}

// Replies the plug-in reads without check_nt beside it: the line it prints for each.
TEST(CheckerReplies, ReadsEveryReplyShapeOrSaysItIsNotOne) {
  struct Case {
    Variable variable;
    // For a counter this is the path, then the label, the unit and the minimum, split at commas:
    // "\\X\\Y,Y,B" labels the value Y in B, and "zero" in the fourth place is refused as a
    // minimum.
    std::string params;
    std::string reply;
    State state;
    // The whole output with its line end, including the performance data after the bar. The reply
    // "1&a,b," gives kWarning from its leading 1 and services=2 from the two names.
    std::string line;
  };
  const Case cases[] = {
      // The agent's locale writes a decimal comma.
      {Variable::kCounter, "\\X\\Y,Y,B", "12,50000", State::kOk,
       "Y = 12.50 B | Y=12.500000B;0.000000;0.000000;\n"},
      {Variable::kCounter, "\\X\\Y", "\\X\\Y - ERROR: 0x00000000", State::kUnknown,
       "UNKNOWN: \\X\\Y - ERROR: 0x00000000\n"},
      {Variable::kCounter, "\\X\\Y,Y,B,zero,9", "1.00000", State::kUnknown,
       "UNKNOWN: Minimum value contains non-numbers\n"},
      {Variable::kServiceState, "ALL", "1&", State::kUnknown,
       "UNKNOWN: 1& (the agent cannot ask its service manager)\n"},
      {Variable::kServiceState, "ALL", "1&a,b,", State::kWarning, "a,b, | services=2;;;0\n"},
      {Variable::kProcState, "a", "-1&No process to check", State::kUnknown,
       "UNKNOWN: unexpected reply from the agent: \"-1&No process to check\"\n"},
      {Variable::kMemUse, "", "0&0", State::kUnknown,
       "UNKNOWN: 0&0 (the agent has no memory reading yet)\n"},
      {Variable::kUptime, "", "12x", State::kUnknown,
       "UNKNOWN: unexpected reply from the agent: \"12x\"\n"},
      {Variable::kFileAge, "f", "2&99999999999999", State::kUnknown,
       "UNKNOWN: unexpected reply from the agent: \"2&99999999999999\"\n"},
      // An age whose seconds would overflow.
      {Variable::kFileAge, "f", "181001281020128101&221", State::kUnknown,
       "UNKNOWN: unexpected reply from the agent: \"181001281020128101&221\"\n"},
      {Variable::kInstances, "Memory", "", State::kUnknown,
       "UNKNOWN: the agent lists no instances of Memory: an object without instances, or no "
       "such object\n"},
      // A line end in the agent's text makes no second line.
      {Variable::kClientVersion, "", "1.0\r\nfake", State::kOk, "1.0??fake\n"},
      {Variable::kUptime, "", "ERROR: Malformed request or internal error. Check EventLog:3",
       State::kUnknown, "UNKNOWN: ERROR: Malformed request or internal error. Check EventLog:3\n"},
  };
  for (const Case& c : cases) {
    CheckerOptions options;
    options.host = "agent";
    options.variable = c.variable;
    // Params stay at their default when the case has none, as when the option is not on the
    // command line.
    if (!c.params.empty()) options.params = c.params;
    // The lambda ignores the request and its flag, so these cases check how replies are read and
    // not what is sent.
    const CheckContext context{options, [&c](const std::string&, bool) { return c.reply; }};
    const CheckResult result = RunCheck(context);
    EXPECT_EQ(result.state, c.state) << c.reply;
    EXPECT_EQ(Rendered(result), c.line) << c.reply;
  }
}

}  // namespace
}  // namespace brindvel::checker
