/*
 * Runs the service host inside the test process and steers it with real signals. A scripted module
 * stands in for the service: its handlers send the next signal, so each test is a chain of events
 * that goes from start through reload or stop to the end of the message loop. The exit code, the
 * handler counts and the recorded events then tell how the run ended. Signals may be sent only
 * while the host has them blocked, because their default action would end the whole test program.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "FakeSystem.h"
#include "platform/linux/LinuxFileIo.h"
#include "platform/linux/LinuxServiceHost.h"

namespace brindvel {
namespace {

// A service module whose handlers run what the test scripts and whose message loop waits for a
// quit, bounded so that a fault fails the test instead of hanging it.
class ScriptedModule : public ServiceModule {
 public:
  // Scripts that leave the flag alone accept the start or stop; setting it to false refuses.
  std::function<void(bool&)> onStart = [](bool&) {};
  std::function<void(bool&)> onStop = [](bool&) {};
  std::function<void()> inLoop = [] {};
  std::function<void()> onParamChange = [] {};
  // Atomic because the handlers may run on the host's control thread while the test's own thread
  // reads the counts.
  std::atomic<int> stops{0};
  std::atomic<int> reloads{0};
  bool loopTimedOut = false;

  const char* ServiceName() const override { return "Brindvel"; }
  void ServiceStart(bool& started) override { onStart(started); }
  void ServiceStop(bool& stopped) override {
    // Counted before the script runs, so a script can tell the first request from a later one.
    ++stops;
    onStop(stopped);
  }
  void ServiceParamChange() override {
    ++reloads;
    onParamChange();
  }
  void ServiceAfterInstall() override {}
  void ServiceAfterUninstall() override {}
  void RunMessageLoop() override {
    // Runs before the lock is taken, so a script may bring about QuitMessageLoop on this same
    // thread without blocking itself.
    inLoop();
    std::unique_lock lock(FLock);
    // The flag is tested before waiting, so a quit that came early is not lost. wait_for returns
    // false only if ten seconds pass without a quit.
    loopTimedOut = !FQuit.wait_for(lock, std::chrono::seconds(10), [this] { return FQuitting; });
  }
  void QuitMessageLoop() override {
    std::lock_guard lock(FLock);
    FQuitting = true;
    FQuit.notify_all();
  }

 private:
  std::mutex FLock;
  std::condition_variable FQuit;
  // Never set back to false, so a module object serves for one run; a second run needs a new one.
  bool FQuitting = false;
};

void RequestStop() {
  kill(getpid(), SIGTERM);
}

// The result tests false when no descriptor is left, which ends the filling loop of the last test.
UniqueFd OpenNull() {
  return UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC));
}

bool StopSignalsBlocked() {
  sigset_t blocked;
  // With no new set given, this only reads the calling thread's mask and changes nothing.
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  return sigismember(&blocked, SIGTERM) == 1 || sigismember(&blocked, SIGINT) == 1;
}

class LinuxServiceHostTest : public ::testing::Test {
 protected:
  // Declared before the host, which is built with both of them, so they also outlive it.
  fakes::FakeEventSource events;
  fakes::FakeFiles files;
  LinuxServiceHost host{events, files};
  ScriptedModule module;
};

TEST_F(LinuxServiceHostTest, AStopSignalRunsTheStopHandlerAndEndsWithZero) {
  // The signal waits, blocked, until the control thread takes it after the start.
  module.onStart = [](bool&) { RequestStop(); };
  EXPECT_EQ(host.Run({}, module), 0);
  EXPECT_FALSE(module.loopTimedOut);
  EXPECT_EQ(module.stops, 1);
  EXPECT_TRUE(events.Events().empty());
}

TEST_F(LinuxServiceHostTest, SighupAsksForAReloadAndTheServiceRunsOn) {
  // The reload handler sends the stop, so the run can end only after the reload has been handled.
  module.onStart = [](bool&) { kill(getpid(), SIGHUP); };
  module.onParamChange = [] { RequestStop(); };
  EXPECT_EQ(host.Run({}, module), 0);
  EXPECT_FALSE(module.loopTimedOut);
  EXPECT_EQ(module.reloads, 1);
  EXPECT_EQ(module.stops, 1);
}

TEST_F(LinuxServiceHostTest, AStopThatIsRefusedKeepsTheServiceUntilTheNextRequest) {
  module.onStart = [](bool&) { RequestStop(); };
  // The first request is refused and followed by a second, which is accepted because the flag is
  // left alone. A host that stopped listening after a refusal would run into the loop's time
  // limit.
  module.onStop = [this](bool& stopped) {
    if (module.stops == 1) {
      stopped = false;
      RequestStop();
    }
  };
  EXPECT_EQ(host.Run({}, module), 0);
  EXPECT_FALSE(module.loopTimedOut);
  EXPECT_EQ(module.stops, 2);
}

TEST_F(LinuxServiceHostTest, EndServiceEndsAsAFailureWithoutTheStopHandler) {
  // The service ends itself from within its loop. The exit code must differ from 0 although no
  // handler failed.
  module.inLoop = [this] { host.EndService(); };
  EXPECT_NE(host.Run({}, module), 0);
  EXPECT_FALSE(module.loopTimedOut);
  EXPECT_EQ(module.stops, 0);
}

TEST_F(LinuxServiceHostTest, AFailedStartEndsAtOnceAndAThrownOneIsReported) {
  // A refusal through the flag records no event, unlike the exception below; the module has to
  // report its own reasons.
  module.onStart = [](bool& started) { started = false; };
  EXPECT_NE(host.Run({}, module), 0);
  EXPECT_FALSE(module.loopTimedOut);
  EXPECT_TRUE(events.Events().empty());

  ScriptedModule throwing;
  throwing.onStart = [](bool&) { throw std::runtime_error("Could not bind socket."); };
  EXPECT_NE(host.Run({}, throwing), 0);
  EXPECT_FALSE(throwing.loopTimedOut);
  EXPECT_EQ(throwing.stops, 0);
  ASSERT_EQ(events.Events().size(), 1u);
  EXPECT_EQ(events.Events()[0].type, eventtype::kError);
  EXPECT_EQ(events.Events()[0].text, "Brindvel: Service failed on start: Could not bind socket.");
}

TEST_F(LinuxServiceHostTest, AStartWithoutDescriptorsToSpareLeavesNoneTakenAndNoSignalBlocked) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' own reports need descriptors, which this test uses up";
#endif
  // One descriptor free: the signal descriptor takes it and the wake pipe finds none.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // A low limit keeps the number of files to open small: with a soft limit of 1024, 256 is used.
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
  // The host raises the soft limit to the hard one at start: lower both.
  low.rlim_max = low.rlim_cur;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<UniqueFd> filler;
  for (UniqueFd fd = OpenNull(); fd; fd = OpenNull()) filler.push_back(std::move(fd));
  ASSERT_FALSE(filler.empty());
  // Closes one descriptor, which leaves exactly one free for the host.
  filler.pop_back();

  // Results are stored first and checked only after the descriptors and the limit have been given
  // back, since reporting a failure may itself need a file.
  const int exitCode = host.Run({}, module);
  // Opening works only if the host has closed the one descriptor it took.
  const bool freeAgain = static_cast<bool>(OpenNull());
  filler.clear();
  setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_NE(exitCode, 0);
  EXPECT_TRUE(freeAgain);
  EXPECT_FALSE(StopSignalsBlocked());
  ASSERT_EQ(events.Events().size(), 1u);
  // Only the beginning is compared, because the rest is the reason given for the failure.
  EXPECT_EQ(events.Events()[0].text.rfind("Brindvel: Service failed on start: ", 0), 0u);
}

}  // namespace
}  // namespace brindvel
