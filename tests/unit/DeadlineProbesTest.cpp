/*
 * Tests that a call which may hang is given up after a deadline and that its target then fails at
 * once until the call returns. The tests stand in for a hanging system call with a blocker that
 * holds its caller until opened, and collect warnings through the callback given to the probes. A
 * call given up goes on in its own thread, so a test opens the blocker and waits until the call
 * has left before it ends.
 */
#include "lib/DeadlineProbes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brindvel {
namespace {

using namespace std::chrono_literals;

// A system call that does not return until opened; shared with the probe threads, which may
// outlive the test's own objects.
class Blocker {
 public:
  // Counts the caller in, waits for Open and counts it out. The wait ends after 20 s even if Open
  // never comes, so a failed test does not leave a thread behind for good. The lock is released
  // while waiting, which lets Open and Entered get in.
  int Hold() {
    std::unique_lock lock(FLock);
    ++FEntered;
    FChanged.notify_all();
    FChanged.wait_for(lock, 20s, [this] { return FOpen; });
    ++FLeft;
    FChanged.notify_all();
    return 7;
  }
  // Stays open: a later Hold returns without waiting.
  void Open() {
    std::lock_guard lock(FLock);
    FOpen = true;
    FChanged.notify_all();
  }
  // False means that the calls did not leave within 20 s.
  bool WaitLeft(int count) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, 20s, [&] { return FLeft >= count; });
  }
  int Entered() {
    std::lock_guard lock(FLock);
    return FEntered;
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FOpen = false;
  int FEntered = 0;
  int FLeft = 0;
};

struct Probes {
  explicit Probes(std::size_t mostStuck = 4)
      : probes("drive", 100ms, mostStuck, [this](const std::string& text) {
          // The callback can run on another thread than the one that reads the warnings, so both
          // take the lock.
          std::lock_guard lock(warningsLock);
          warnings.push_back(text);
        }) {}
  std::vector<std::string> Warnings() {
    std::lock_guard lock(warningsLock);
    return warnings;
  }
  std::mutex warningsLock;
  std::vector<std::string> warnings;
  // Declared last, so it is built after the lock and the list its callback writes to, and
  // destroyed before them.
  DeadlineProbes probes;
};

std::function<int()> Answer(int value) {
  return [value] { return value; };
}

TEST(DeadlineProbes, ATargetThatDoesNotAnswerFailsAtOnceUntilItsCallReturns) {
  Probes probes;
  auto blocker = std::make_shared<Blocker>();
  EXPECT_EQ(probes.probes.Ask<int>("C:", Answer(1)), 1);

  // The call holds its own share of the blocker, since it goes on after Ask has given up at 100
  // ms.
  EXPECT_EQ(probes.probes.Ask<int>("D:", [blocker] { return blocker->Hold(); }), std::nullopt);
  // Later calls are not made while the first is left: no second thread waits on the volume.
  bool made = false;
  // The comma sets the flag and then yields 2, so the flag shows whether the call was made at all.
  EXPECT_EQ(probes.probes.Ask<int>("D:", [&made] { return made = true, 2; }), std::nullopt);
  EXPECT_FALSE(made);
  EXPECT_EQ(blocker->Entered(), 1);
  // Other targets answer meanwhile.
  EXPECT_EQ(probes.probes.Ask<int>("C:", Answer(3)), 3);
  DeadlineProbes::Counts counts = probes.probes.Read();
  // The first question ran into the deadline; the second was refused without waiting and is
  // counted apart.
  EXPECT_EQ(counts.timedOut, 1u);
  EXPECT_EQ(counts.failedAtOnce, 1u);
  EXPECT_EQ(counts.stuck, std::vector<std::string>{"D:"});
  // One warning for both failures of the minute.
  EXPECT_EQ(probes.Warnings(),
            std::vector<std::string>{
                "Brindvel Warning: drive D: did not answer within 100 ms; it answers as failing "
                "until it does"});

  blocker->Open();
  ASSERT_TRUE(blocker->WaitLeft(1));
  // The blocker is left a moment before the probes note that the call returned, so this looks
  // again for up to 100 * 10 ms = 1 s.
  for (int i = 0; i < 100 && !probes.probes.Read().stuck.empty(); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(probes.probes.Ask<int>("D:", Answer(4)), 4);
  EXPECT_TRUE(probes.probes.Read().stuck.empty());
}

TEST(DeadlineProbes, TheNumberOfCallsLeftIsBounded) {
  // With room for one stuck call, D: takes it. E: is then refused although it never failed itself.
  Probes probes(1);
  auto blocker = std::make_shared<Blocker>();
  EXPECT_EQ(probes.probes.Ask<int>("D:", [blocker] { return blocker->Hold(); }), std::nullopt);
  bool made = false;
  EXPECT_EQ(probes.probes.Ask<int>("E:", [&made] { return made = true, 1; }), std::nullopt);
  EXPECT_FALSE(made);
  const std::vector<std::string> warnings = probes.Warnings();
  // One for the deadline of D:, one for the refusal of E:; each target has a warning of its own.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(
      warnings[1],
      "Brindvel Warning: drive E: was not asked: 1 calls that do not answer are left already");
  blocker->Open();
  ASSERT_TRUE(blocker->WaitLeft(1));
}

TEST(DeadlineProbes, CallsOfOneTargetRunOneAtATimeAndAFailingCallAnswersEmpty) {
  Probes probes;
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  // Each call counts itself in and out around a sleep of 5 ms. If two overlapped, the second would
  // see 2. Four in a row take about 20 ms, well within the deadline of 100 ms, so a caller that
  // waits for its turn is still answered.
  const auto call = [&] {
    const int now = ++running;
    mostAtOnce = std::max(mostAtOnce.load(), now);
    std::this_thread::sleep_for(5ms);
    --running;
    return 1;
  };
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      if (probes.probes.Ask<int>("C:", call) == 1) ++answered;
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(answered, 4);
  EXPECT_EQ(mostAtOnce, 1);
  // The exception stays inside the probes and the caller gets an empty answer, which does not
  // count as a deadline missed.
  EXPECT_EQ(probes.probes.Ask<int>("C:", []() -> int { throw std::runtime_error("gone"); }),
            std::nullopt);
  EXPECT_EQ(probes.probes.Read().timedOut, 0u);
}

}  // namespace
}  // namespace brindvel
