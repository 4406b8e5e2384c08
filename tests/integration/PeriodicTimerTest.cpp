/*
 * Checks when the periodic timer ticks, running a real event loop on the test's own thread. Each
 * tick records its time, calls a hook the test may replace, and stops the loop once the wanted
 * number is reached. The expectations on time are lower bounds, since a busy machine can delay a
 * tick but must not bring it forward.
 */
#include "net/PeriodicTimer.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <chrono>
#include <vector>

namespace brindvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the loop on this thread until the timer has ticked `ticks` times or the bound runs out.
class PeriodicTimerTest : public ::testing::Test {
 protected:
  void RunUntilTicks(std::size_t count) {
    stopAfter = count;
    // Returns early when the tick handler stops the context; the ten seconds matter only if ticks
    // fail to come.
    context.run_for(10s);
  }

  asio::io_context context;
  std::vector<Clock::time_point> ticks;
  // Zero never matches, because the count is at least 1 when it is compared; a test that leaves it
  // so runs for its full time.
  std::size_t stopAfter = 0;
  std::function<void()> onTick = [] {};
  // Declared last because its handler uses the members above, which must be built before it and
  // outlive it.
  PeriodicTimer timer{context, 100, [this] {
                        ticks.push_back(Clock::now());
                        onTick();
                        if (ticks.size() == stopAfter) context.stop();
                      }};
};

TEST_F(PeriodicTimerTest, TicksOnlyOnceEachIntervalHasPassed) {
  const auto enabled = Clock::now();
  timer.SetEnabled(true);
  RunUntilTicks(3);
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_GE(ticks[0] - enabled, 100ms);
  EXPECT_GE(ticks[2] - enabled, 300ms);
}

TEST_F(PeriodicTimerTest, NewIntervalSetByATickRestartsThePeriod) {
  // The sampler's pattern: a short first period, then a long one set from the first tick.
  timer.SetInterval(20);
  onTick = [this] { timer.SetInterval(150); };
  timer.SetEnabled(true);
  RunUntilTicks(2);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_GE(ticks[1] - ticks[0], 150ms);
  EXPECT_EQ(timer.Interval(), 150u);
}

TEST_F(PeriodicTimerTest, NewIntervalSetBetweenTicksRestartsThePeriod) {
  timer.SetEnabled(true);
  Clock::time_point changed;
  // Fires 60 ms into a period of 100 ms and sets the same interval again. The tick is then due at
  // about 160 ms; one at 100 ms would come only 40 ms after the change and fail.
  asio::steady_timer midway(context, 60ms);
  midway.async_wait([&](const std::error_code&) {
    changed = Clock::now();
    timer.SetInterval(100);
  });
  RunUntilTicks(1);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_GE(ticks[0] - changed, 100ms);
}

TEST_F(PeriodicTimerTest, DisablingStopsTheTicks) {
  timer.SetInterval(20);
  onTick = [this] { timer.SetEnabled(false); };
  timer.SetEnabled(true);
  // Long enough for some 15 ticks of 20 ms, had the first not disabled the timer.
  context.run_for(300ms);
  EXPECT_EQ(ticks.size(), 1u);
  EXPECT_FALSE(timer.Enabled());
}

}  // namespace
}  // namespace brindvel
