/*
 * Starts an agent for each test on settings written to a temporary directory, asks it over the
 * request port and sets the answers against statvfs, /proc and the clock. The fixture waits for
 * the "is now responding" line before a test body runs, because the request port opens some time
 * after the process starts, and it ends the agent with SIGTERM. Values that move between the two
 * readings get a tolerance; fixed ones must match exactly. The last test asks while a second
 * thread keeps starting and reaping processes.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "AgentProcess.h"
#include "FixedPorts.h"
#include "ProcFacts.h"
#include "TempDirectory.h"
#include "lib/SettingNames.h"

// Every request that reads the system, asked of the real brindvel binary as a checker would and
// compared with what this machine says itself.
extern char** environ;

namespace brindvel::testing {
namespace {

using std::chrono::milliseconds;

// Below the ephemeral range (32768-60999), so no outgoing connection of this machine holds it.
constexpr int kRequestPort = 31249;  // 0x7A11
constexpr milliseconds kStartWait{10000};

std::string ProcessorList() {
  std::ifstream stat("/proc/stat");
  std::string line, list;
  for (int processor = 0; std::getline(stat, line);) {
    // The summed line has a space after "cpu" and is left out. The numbers are counted, not read
    // from the line: cpu0 and cpu1 give "0,1,_Total".
    if (line.rfind("cpu", 0) == 0 && line[3] != ' ') list += std::to_string(processor++) + ",";
  }
  return list + "_Total";
}

class RequestsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto busy = BusyPort({kMuninPort, kRequestPort})) BRINDVEL_PORT_IN_USE(*busy);
    std::ofstream(directory / "registry.reg")
        << "Windows Registry Editor Version 5.00\n\n"
        << "[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\n"
        << "\"port\"=dword:00007a11\n\"password\"=\"pw\"\n";
    agent = std::make_unique<AgentProcess>(
        std::vector<std::string>{},
        std::map<std::string, std::string>{{"BRINDVEL_REGISTRY", directory / "registry.reg"},
                                           {"LANG", "C"}});
    ASSERT_TRUE(agent->WaitForLine("is now responding", kStartWait));
  }

  void TearDown() override {
    // On a busy port the macro returns from SetUp before the agent is made, and TearDown still
    // runs.
    if (!agent) return;
    agent->Signal(SIGTERM);
    EXPECT_EQ(agent->WaitForExit(milliseconds(10000)), 0);
  }

  std::string Request(const std::string& request) {
    return Ask(kRequestPort, "pw&" + request).value_or("(nothing)");
  }

  // Declared before agent, so it is destroyed after it.
  TempDirectory directory;
  std::unique_ptr<AgentProcess> agent;
};

TEST_F(RequestsEndToEnd, DrivesProcessesAndFilesAnswerFromThisMachine) {
  struct statvfs root {};
  ASSERT_EQ(statvfs("/", &root), 0);
  const std::string space = Request("4&c:");
  const std::size_t separator = space.find('&');
  ASSERT_NE(separator, std::string::npos) << space;
  // Other programs may write between the two readings, so free space has 256 MiB of leeway; the
  // total below must match to the byte.
  EXPECT_NEAR(std::stod(space.substr(0, separator)),
              static_cast<double>(root.f_bavail) * static_cast<double>(root.f_frsize),
              256.0 * 1024 * 1024);
  EXPECT_EQ(space.substr(separator + 1),
            std::to_string(static_cast<std::uint64_t>(root.f_blocks) * root.f_frsize));
  EXPECT_EQ(Request("4&Q"), "-1&-1");

  // This test's own executable is running.
  EXPECT_EQ(Request("6&x&lifecycle_tests"), "0&All processes are running");
  // The name matches whatever its case, and the answer repeats it as it was asked.
  EXPECT_EQ(Request("6&ShowAll&LIFECYCLE_TESTS"), "0& LIFECYCLE_TESTS: Running ");
  EXPECT_EQ(Request("6&x&lifecycle_tests&no-such-program"), "2& no-such-program: not running ");

  std::ofstream(directory / "fresh.log") << "written now\n";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string age = Request("9&" + directory / "fresh.log");
  ASSERT_EQ(age.rfind("0&", 0), 0u) << age;
  // The answer is the file's time in seconds shifted to local time: two hours east of UTC,
  // tm_gmtoff adds 7200.
  EXPECT_NEAR(std::stod(age.substr(2)), static_cast<double>(now + local.tm_gmtoff), 3);
  EXPECT_EQ(Request("9&" + directory / "*.log"), age);
  EXPECT_EQ(Request("9&" + directory / "missing.log"), "ERROR: file not found");

  // Whatever manages the services here, the list is status 1.
  EXPECT_EQ(Request("5&x&ALL").rfind("1&", 0), 0u);
}

TEST_F(RequestsEndToEnd, CountersAnswerWithFiveDecimals) {
  const std::string limit = Request("8&\\Memory\\Commit Limit");
  ASSERT_TRUE(std::regex_match(limit, std::regex("[0-9]+\\.00000"))) << limit;
  EXPECT_NEAR(std::stod(limit), MeminfoBytes("CommitLimit"), 64.0 * 1024 * 1024);

  const std::string load = Request("8&\\Processor(_Total)\\% Processor Time");
  ASSERT_TRUE(std::regex_match(load, std::regex("[0-9]{1,3}\\.[0-9]{5}"))) << load;
  EXPECT_LE(std::stod(load), 100.0);

  // An unknown counter of a known object and an unknown object end in different codes.
  EXPECT_EQ(Request("8&\\Memory\\No Such Counter"),
            "\\Memory\\No Such Counter - ERROR: 0xC0000BB9");
  EXPECT_EQ(Request("8&\\Nothing\\Here"), "\\Nothing\\Here - ERROR: 0xC0000BB8");

  EXPECT_EQ(Request("10&Processor"), ProcessorList());
  EXPECT_EQ(Request("10&logicaldisk"), "C:,_Total");
}

TEST_F(RequestsEndToEnd, ProcessListIsWholeWhileProcessesStartAndEnd) {
  std::atomic<bool> churning{true};
  std::thread churn([&] {
    char* arguments[] = {const_cast<char*>("true"), nullptr};
    while (churning) {
      pid_t child = 0;
      if (posix_spawn(&child, "/bin/true", nullptr, nullptr, arguments, environ) == 0) {
        waitpid(child, nullptr, 0);
      }
    }
  });
  int whole = 0;
  constexpr int kRequests = 40;  // each reads every process of the machine
  // Whole lists are counted here and checked after the join: an ASSERT returning early would
  // destroy a joinable thread, which ends the program.
  for (int i = 0; i < kRequests; ++i) {
    const std::string list = Request("10&Process");
    whole += list.ends_with(",_Total") && list.find("brindvel") != std::string::npos ? 1 : 0;
  }
  // Cleared before the join, which would otherwise never return.
  churning = false;
  churn.join();
  EXPECT_EQ(whole, kRequests);
}

}  // namespace
}  // namespace brindvel::testing
