#include <gtest/gtest.h>

#include <fstream>

#include "AgentProcess.h"
#include "FixedPorts.h"
#include "LoopbackClient.h"
#include "TempDirectory.h"
#include "lib/SettingNames.h"

// The local tester (--request, --list, --config, --fetch) against the ports of a running agent
// with the same settings: the same bytes, and exit code 1 exactly for the error answers.
namespace brindvel::testing {
namespace {

using std::chrono::milliseconds;

constexpr int kRequestPort = 31251;  // 0x7A13, below the ephemeral range
constexpr milliseconds kWait{10000};

// What the Munin port answers to one line, read up to the reply's end.
std::string MuninAnswer(const std::string& line, const std::string& end) {
  LoopbackClient client(static_cast<std::uint16_t>(kMuninPort));
  client.ReceiveUntil("\n");
  client.Send(line + "\n");
  return client.ReceiveUntil(end);
}

struct TesterRun {
  std::string output;
  std::optional<int> exitCode;
};

class LocalTester : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto busy = BusyPort({kMuninPort, kRequestPort})) BRINDVEL_PORT_IN_USE(*busy);
    std::ofstream(settings) << "Windows Registry Editor Version 5.00\n\n"
                            << "[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\n"
                            << "\"port\"=dword:00007a13\n\"password\"=\"pw\"\n"
                            << "\"Path\"=\"" << BRINDVEL_EXAMPLES_MUNIN << "\"\n";
    agent = std::make_unique<AgentProcess>(
        std::vector<std::string>{},
        std::map<std::string, std::string>{{"BRINDVEL_REGISTRY", settings}, {"LANG", "C"}});
    ASSERT_TRUE(agent->WaitForLine("is now responding", kWait));
  }

  void TearDown() override {
    if (!agent) return;
    agent->Signal(SIGTERM);
    EXPECT_EQ(agent->WaitForExit(kWait), 0);
  }

  TesterRun Tester(const std::vector<std::string>& arguments) {
    std::vector<std::string> withFile = arguments;
    withFile.push_back(settings);
    AgentProcess tester(withFile, {{"LANG", "C"}});
    TesterRun run;
    run.exitCode = tester.WaitForExit(kWait);
    run.output = tester.Output();
    return run;
  }

  TempDirectory directory;
  std::string settings = directory / "registry.reg";
  std::unique_ptr<AgentProcess> agent;
};

TEST_F(LocalTester, RequestsAnswerAsTheRequestPort) {
  const struct {
    const char* request;
    int exitCode;
  } cases[] = {
      {"pw&1", 0},
      {"pw&4&Q", 0},
      {"pw&6&x&no-such-program", 0},
      {"pw&8&\\Memory\\No Such Counter", 0},
      {"pw&9&/no/such/file", 1},
      {"pw&10&logicaldisk", 0},
      {"wrong&1", 1},
      {"pw&42", 1},
      {"pw", 1},
  };
  for (const auto& c : cases) {
    const TesterRun run = Tester({"--request", c.request});
    EXPECT_EQ(run.output, Ask(kRequestPort, c.request).value_or("(nothing)")) << c.request;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.request;
  }
}

TEST_F(LocalTester, MuninCommandsAnswerAsTheMuninPort) {
  const struct {
    std::vector<std::string> arguments;
    const char* line;
    const char* end;
    int exitCode;
  } cases[] = {
      {{"--list"}, "list", "\n", 0},
      {{"--config", "memory"}, "config memory", ".\n", 0},
      {{"--config", "df"}, "config df", ".\n", 0},
      {{"--config", "nope"}, "config nope", ".\n", 1},
      // A plug-in that does not exist fetches no field: an empty answer, not an error one.
      {{"--fetch", "nope"}, "fetch nope", ".\n", 0},
      {{"--fetch", "../etc/memory"}, "fetch ../etc/memory", ".\n", 0},
  };
  for (const auto& c : cases) {
    const TesterRun run = Tester(c.arguments);
    EXPECT_EQ(run.output, MuninAnswer(c.line, c.end)) << c.line;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.line;
  }
  // A fetch waits for its counters' rate as the port does; the memory graph's fields are there.
  const TesterRun fetch = Tester({"--fetch", "memory"});
  EXPECT_EQ(fetch.exitCode, 0);
  EXPECT_NE(fetch.output.find("limit.value "), std::string::npos) << fetch.output;
  EXPECT_EQ(fetch.output.substr(fetch.output.size() - 2), ".\n");
}

TEST_F(LocalTester, BadUsageExitsTwo) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--fetch"}, {"--list", "--request", "pw&1"}}) {
    AgentProcess tester(arguments, {});
    EXPECT_EQ(tester.WaitForExit(kWait), 2) << arguments[0];
    EXPECT_EQ(tester.Output(), "");
  }
}

}  // namespace
}  // namespace brindvel::testing
