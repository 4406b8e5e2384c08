/*
 * Checks the messages the Linux backend sends to its service manager and the watchdog interval it
 * works out from the environment. Both tests set the manager's variables through a scoped object
 * first and construct the supervisor after it, so the values are in place from the start. One test
 * binds a receiving socket and reads the reports back in the order they were made. The other needs
 * no socket and compares intervals against a table.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "NotifySocket.h"
#include "TempDirectory.h"
#include "platform/linux/LinuxSupervisor.h"

// systemd's notify protocol as the Linux backend speaks it, received on a socket of the test's own.
namespace brindvel::testing {
namespace {

using std::chrono::milliseconds;

// Sets the manager's variables for one test and clears them after it.
class ManagerVariables {
 public:
  // An empty argument removes the variable rather than setting it to an empty string, so a value
  // from the environment the tests run in cannot reach the supervisor.
  ManagerVariables(const std::string& socket, const std::string& watchdogUsec,
                   const std::string& watchdogPid) {
    Set("NOTIFY_SOCKET", socket);
    Set("WATCHDOG_USEC", watchdogUsec);
    Set("WATCHDOG_PID", watchdogPid);
  }
  ~ManagerVariables() {
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) unsetenv(name);
  }

 private:
  static void Set(const char* name, const std::string& value) {
    if (value.empty()) {
      unsetenv(name);
    } else {
      setenv(name, value.c_str(), 1);
    }
  }
};

TEST(LinuxSupervisor, EveryReportIsOneDatagramOnAPathOrAnAbstractSocket) {
  TempDirectory directory;
  // The leading @ marks an abstract socket, which has no file in the directory; the process id
  // keeps its name apart from that of a parallel run.
  const std::string names[] = {directory / "notify",
                               "@brindvel-notify-test-" + std::to_string(getpid())};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    NotifySocket manager(name);
    ASSERT_TRUE(manager.Bound());
    const ManagerVariables variables(name, "", "");
    LinuxSupervisor supervisor;
    supervisor.ReportReady("Answering requests\non port 1248");
    supervisor.ReportStatus("Brindvel Error: port taken");
    supervisor.FeedWatchdog();
    // All four reports are queued on the socket before the first is read, so the checks below
    // cover their order as well as their text.
    supervisor.ReportStopping();
    // A line break in a status would start another assignment: it is sent as a blank.
    EXPECT_EQ(manager.Receive(milliseconds(1000)),
              "READY=1\nSTATUS=Answering requests on port 1248");
    EXPECT_EQ(manager.Receive(milliseconds(1000)), "STATUS=Brindvel Error: port taken");
    EXPECT_EQ(manager.Receive(milliseconds(1000)), "WATCHDOG=1");
    EXPECT_EQ(manager.Receive(milliseconds(1000)), "STOPPING=1");
  }
}

TEST(LinuxSupervisor, TheWatchdogIsFedThreeTimesPerPeriodOnlyWhenItWatchesThisProcess) {
  const std::string self = std::to_string(getpid());
  // The expected interval is a third of the period, in milliseconds: 30000000 µs is 30000 ms and
  // gives 10000, 600000 µs gives 200. An empty pid leaves WATCHDOG_PID unset, which still counts
  // as meant for this process; a period that is unset, zero or not a plain number gives no
  // interval.
  const struct {
    const char* socket;
    const char* usec;
    std::string pid;
    std::optional<std::uint32_t> intervalMs;
  } cases[] = {
      {"/run/systemd/notify", "30000000", self, 10000},
      {"/run/systemd/notify", "30000000", "", 10000},
      {"/run/systemd/notify", "600000", self, 200},
      {"/run/systemd/notify", "30000000", "1", std::nullopt},  // inherited from another process
      {"/run/systemd/notify", "", self, std::nullopt},
      {"/run/systemd/notify", "0", self, std::nullopt},
      {"/run/systemd/notify", "30s", self, std::nullopt},
      {"", "30000000", self, std::nullopt},  // no manager to feed
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.socket) + " " + entry.usec + " " + entry.pid);
    const ManagerVariables variables(entry.socket, entry.usec, entry.pid);
    EXPECT_EQ(LinuxSupervisor().WatchdogIntervalMs(), entry.intervalMs);
  }
}

}  // namespace
}  // namespace brindvel::testing
