#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "AgentProcess.h"
#include "FixedPorts.h"
#include "LoopbackClient.h"
#include "TempDirectory.h"
#include "lib/SettingNames.h"

// The real binary with a standard error that takes nothing: its events must never hold up a port.
namespace brindvel::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kRequestPort = 31248;
constexpr int kMetricsPort = 31249;
constexpr int kEventMakingRequests = 10000;
constexpr int kFloodThreads = 8;
constexpr milliseconds kAnswerBound{1000};
constexpr milliseconds kStopBound{2000};

// Standard error as the agent finds it: the descriptor to give it, and whatever must stay open
// beside it (a reader that never reads).
struct StalledError {
  UniqueFd agentEnd;
  UniqueFd reader;
  std::string skipReason;
  // A file system mounted for the test, taken away again before its directory goes.
  std::string mounted;
  ~StalledError() {
    if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
  }
};

// A pipe already full (the least a pipe holds, filled), whose reader never reads: every write
// the agent tries would block.
void MakeFullPipe(StalledError& error) {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    error.skipReason = std::strerror(errno);
    return;
  }
  error.agentEnd = UniqueFd(ends[1]);
  error.reader = UniqueFd(ends[0]);
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'x');
  while (write(ends[1], filler.data(), filler.size()) > 0) {
  }
  // The agent gets a blocking descriptor, as a shell or a logger hands it over.
  fcntl(ends[1], F_SETFL, 0);
}

// A pipe whose reader has gone: every write fails with EPIPE (and would raise SIGPIPE).
void MakeReaderlessPipe(StalledError& error) {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    error.skipReason = std::strerror(errno);
    return;
  }
  error.agentEnd = UniqueFd(ends[1]);
  close(ends[0]);
}

// A file on a tmpfs with no room left, mounted in a mount namespace of this test's own (so no
// other process sees it): every write fails with ENOSPC.
void MakeFileOnFullFileSystem(StalledError& error, const std::string& directory) {
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=64k") != 0) {
    error.skipReason =
        std::string("no private mount namespace for a tmpfs (needs CAP_SYS_ADMIN): ") +
        std::strerror(errno);
    return;
  }
  error.mounted = directory;
  const std::string log = directory + "/agent.log";
  error.agentEnd = UniqueFd(open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  const UniqueFd filler(
      open((directory + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  const std::string block(4096, 'x');
  while (write(filler.Get(), block.data(), block.size()) > 0) {
  }
}

void WriteSettings(const std::string& path) {
  std::ofstream(path) << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\"
                      << kSettingsKey << "]\r\n\"Port\"=dword:00007a10\r\n"
                      << "\"MetricsPort\"=dword:00007a11\r\n\"PASSWORD\"=\"pw\"\r\n";
}

bool AwaitPort(int port, milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (!Accepts(port)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// Requests that each make an event: numbered requests missing a field (one answered on the
// loop, one on a worker) and Munin fetches of a plug-in that does not exist.
void MakeEvents(int count, Clock::time_point deadline) {
  const std::string requests[] = {"pw", "pw&4"};
  for (int i = 0; i < count && Clock::now() < deadline; ++i) {
    try {
      if (i % 4 == 3) {
        LoopbackClient munin(kMuninPort);
        munin.ReceiveUntil("\n");
        munin.Send("fetch nothing_here\n");
        munin.ReceiveUntil(".\n");
      } else {
        LoopbackClient numbered(kRequestPort);
        numbered.Send(requests[i % 2]);
        numbered.ReceiveSome();
      }
    } catch (...) {
      // A refused connection (the cap) is no event: the next one is.
    }
  }
}

// How long one exchange took; a failed one counts as never.
milliseconds Timed(const std::function<bool()>& exchange) {
  const auto start = Clock::now();
  bool answered = false;
  try {
    answered = exchange();
  } catch (...) {
  }
  return answered ? std::chrono::duration_cast<milliseconds>(Clock::now() - start)
                  : milliseconds::max();
}

bool AnswersRequestOne() {
  LoopbackClient client(kRequestPort);
  client.Send("pw&1");
  return client.ReceiveSome() == "1.0.0.0";
}

bool AnswersMuninList() {
  LoopbackClient client(kMuninPort);
  client.ReceiveUntil("\n");
  client.Send("list\n");
  return !client.ReceiveUntil("\n").empty();
}

bool AnswersScrape() {
  LoopbackClient client(kMetricsPort);
  client.Send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  return client.ReceiveUntil("\n").starts_with("HTTP/1.1 200");
}

class StalledEventLog : public ::testing::TestWithParam<const char*> {};

TEST_P(StalledEventLog, EveryPortAnswersWithinASecondAndTheStopEndsWithinTwo) {
  if (const auto busy = BusyPort({kMuninPort, kRequestPort, kMetricsPort})) {
    BRINDVEL_PORT_IN_USE(*busy);
  }
  TempDirectory directory;
  WriteSettings(directory / "registry.reg");
  const std::string kind = GetParam();
  StalledError error;
  if (kind == "pipe") {
    MakeFullPipe(error);
  } else if (kind == "pipe_without_reader") {
    MakeReaderlessPipe(error);
  } else {
    std::filesystem::create_directory(directory / "full");
    MakeFileOnFullFileSystem(error, directory / "full");
  }
  if (!error.skipReason.empty()) GTEST_SKIP() << error.skipReason;
  ASSERT_TRUE(error.agentEnd);

  // The thread sanitizer waits a second at exit unless told not to; the bound is the agent's.
  const char* sanitizer = std::getenv("TSAN_OPTIONS");
  AgentProcess agent(
      {},
      {{"BRINDVEL_REGISTRY", directory / "registry.reg"},
       {"LANG", "C"},
       {"TSAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + " atexit_sleep_ms=0"}},
      error.agentEnd.Get());
  ASSERT_TRUE(AwaitPort(kRequestPort, milliseconds(10000)));

  std::atomic<int> finished{0};
  std::vector<std::thread> flood;
  const auto floodDeadline = Clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < kFloodThreads; ++i) {
    flood.emplace_back([&finished, floodDeadline] {
      MakeEvents(kEventMakingRequests / kFloodThreads, floodDeadline);
      ++finished;
    });
  }
  // Asked again and again while the events pile up in front of a standard error that takes none.
  for (int round = 0; round < 3 || finished < kFloodThreads; ++round) {
    EXPECT_LE(Timed(AnswersRequestOne), kAnswerBound) << "request 1, round " << round;
    EXPECT_LE(Timed(AnswersMuninList), kAnswerBound) << "Munin list, round " << round;
    EXPECT_LE(Timed(AnswersScrape), kAnswerBound) << "scrape, round " << round;
    std::this_thread::sleep_for(milliseconds(50));
  }
  for (std::thread& thread : flood) thread.join();

  const auto stopAt = Clock::now();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.WaitForExit(kStopBound), 0);
  EXPECT_LE(Clock::now() - stopAt, kStopBound);
}

INSTANTIATE_TEST_SUITE_P(StandardError, StalledEventLog,
                         ::testing::Values("pipe", "pipe_without_reader", "full_file_system"),
                         [](const auto& test) { return std::string(test.param); });

}  // namespace
}  // namespace brindvel::testing
