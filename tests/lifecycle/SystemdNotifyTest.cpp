#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>
#include <vector>

#include "AgentProcess.h"
#include "FixedPorts.h"
#include "NotifySocket.h"
#include "TempDirectory.h"
#include "lib/SettingNames.h"

// The real binary under a systemd that the test plays: its notify socket and watchdog variables.
namespace brindvel::testing {
namespace {

using std::chrono::milliseconds;

constexpr int kRequestPort = 31248;
constexpr int kMetricsPort = 31249;
constexpr int kSlowRequests = 16;
// WATCHDOG_USEC of 0.3 s: the agent feeds every 100 ms.
constexpr const char* kWatchdogUsec = "300000";

// The datagrams that arrive until the deadline, or until one equals the text looked for.
std::vector<std::string> ReceiveUntil(NotifySocket& manager, milliseconds within,
                                      const std::string& lookedFor = "") {
  std::vector<std::string> received;
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto message = manager.Receive(std::max(left, milliseconds(1)));
    if (!message) continue;
    received.push_back(*message);
    if (*message == lookedFor) break;
  }
  return received;
}

long Count(const std::vector<std::string>& messages, const std::string& message) {
  return std::count(messages.begin(), messages.end(), message);
}

TEST(SystemdNotify, ReadyStatusAndAWatchdogFedWhileEveryWorkerIsBusy) {
  if (const auto busy = BusyPort({kMuninPort, kRequestPort, kMetricsPort})) {
    BRINDVEL_PORT_IN_USE(*busy);
  }
  TempDirectory directory;
  std::ofstream(directory / "registry.reg")
      << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" << kSettingsKey
      << "]\r\n\"Port\"=dword:00007a10\r\n\"MetricsPort\"=dword:00007a11\r\n"
      << "\"PASSWORD\"=\"pw\"\r\n\"Workers\"=dword:00000010\r\n";
  NotifySocket manager(directory / "notify");
  ASSERT_TRUE(manager.Bound());
  AgentProcess agent({}, {{"BRINDVEL_REGISTRY", directory / "registry.reg"},
                          {"NOTIFY_SOCKET", manager.Name()},
                          {"WATCHDOG_USEC", kWatchdogUsec},
                          {"LANG", "C"}});

  const std::string ready =
      "READY=1\nSTATUS=Answering requests on port 31248, Munin on port 4949, metrics on port 31249";
  const auto untilReady = ReceiveUntil(manager, milliseconds(10000), ready);
  ASSERT_FALSE(untilReady.empty());
  EXPECT_EQ(untilReady.back(), ready);
  // The request port opens on the first tick, a second after the start: the watchdog, fed from
  // the start, has had its turns by then.
  EXPECT_GE(Count(untilReady, "WATCHDOG=1"), 2);
  EXPECT_TRUE(Accepts(kRequestPort));

  // Every worker takes a counter value, which then waits out its one-second rate interval.
  std::vector<std::thread> checkers;
  std::vector<std::optional<std::string>> answers(kSlowRequests);
  for (int i = 0; i < kSlowRequests; ++i) {
    checkers.emplace_back(
        [&answers, i] { answers[i] = Ask(kRequestPort, "pw&8&\\Memory\\Available Bytes"); });
  }
  const auto whileBusy = ReceiveUntil(manager, milliseconds(1000));
  for (auto& checker : checkers) checker.join();
  for (const auto& answer : answers) EXPECT_TRUE(answer && !answer->empty());
  EXPECT_GE(Count(whileBusy, "WATCHDOG=1"), 3);

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.WaitForExit(milliseconds(10000)), 0);
  EXPECT_EQ(ReceiveUntil(manager, milliseconds(2000), "STOPPING=1").back(), "STOPPING=1");
}

}  // namespace
}  // namespace brindvel::testing
