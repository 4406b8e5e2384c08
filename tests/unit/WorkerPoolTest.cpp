#include "lib/WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace brindvel {
namespace {

using namespace std::chrono_literals;

// Jobs that wait until released, and a count of those that ran; every wait is bounded.
class Gate {
 public:
  void Hold() {
    std::unique_lock lock(FLock);
    ++FRunning;
    FChanged.notify_all();
    FChanged.wait_for(lock, 10s, [this] { return FOpen; });
    ++FDone;
    FChanged.notify_all();
  }
  void Open() {
    std::lock_guard lock(FLock);
    FOpen = true;
    FChanged.notify_all();
  }
  bool WaitRunning(int count) {
    return WaitFor([&] { return FRunning >= count; });
  }
  bool WaitDone(int count) {
    return WaitFor([&] { return FDone >= count; });
  }

 private:
  template <typename Condition>
  bool WaitFor(Condition condition) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, 10s, condition);
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  bool FOpen = false;
  int FRunning = 0;
  int FDone = 0;
};

TEST(WorkerPool, GrowingRunsTheQueuedJobsAtOnceAndShrinkingKeepsEveryJob) {
  WorkerPool pool;
  Gate gate;
  pool.Start(1, 8);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(pool.Submit([&] { gate.Hold(); }), WorkerPool::Admission::kQueued);
  ASSERT_TRUE(gate.WaitRunning(1));
  // The two queued behind the busy worker start as soon as there are threads for them.
  pool.Resize(3, 8);
  EXPECT_TRUE(gate.WaitRunning(3));
  pool.Resize(1, 2);
  ASSERT_EQ(pool.Submit([&] { gate.Hold(); }), WorkerPool::Admission::kQueued);
  gate.Open();
  EXPECT_TRUE(gate.WaitDone(4));
  // Threads that left are joined by a later resize, and the pool goes on working.
  pool.Resize(2, 4);
  ASSERT_EQ(pool.Submit([&] { gate.Hold(); }), WorkerPool::Admission::kQueued);
  EXPECT_TRUE(gate.WaitDone(5));
}

TEST(WorkerPool, ResizingAStoppedPoolStartsItAndToNoneStopsIt) {
  WorkerPool pool;
  pool.Resize(2, 4);
  Gate gate;
  gate.Open();
  ASSERT_EQ(pool.Submit([&] { gate.Hold(); }), WorkerPool::Admission::kQueued);
  EXPECT_TRUE(gate.WaitDone(1));
  pool.Resize(0, 0);
  EXPECT_EQ(pool.Submit([] {}), WorkerPool::Admission::kStopped);
}

// The next step of an admitted job is queued past the bound that refuses new jobs.
TEST(WorkerPool, AContinuedJobIsQueuedWhenTheShareIsFullAndRefusedOnlyOnceStopped) {
  WorkerPool pool;
  Gate gate;
  pool.Start(1, 1);
  ASSERT_EQ(pool.Submit([&] { gate.Hold(); }), WorkerPool::Admission::kQueued);
  ASSERT_TRUE(gate.WaitRunning(1));
  ASSERT_EQ(pool.Submit([&] { gate.Hold(); }), WorkerPool::Admission::kQueued);
  EXPECT_EQ(pool.Submit([] {}), WorkerPool::Admission::kFull);
  EXPECT_EQ(pool.Continue([&] { gate.Hold(); }), WorkerPool::Admission::kQueued);
  gate.Open();
  EXPECT_TRUE(gate.WaitDone(3));
  pool.Stop();
  EXPECT_EQ(pool.Continue([] {}), WorkerPool::Admission::kStopped);
}

TEST(WorkerPool, AStopWithinAGraceLeavesAJobThatDoesNotEndAndJoinsTheOthers) {
  // Shared with the thread left running, which may outlive the pool.
  auto gate = std::make_shared<Gate>();
  WorkerPool pool;
  pool.Start(2, 4);
  ASSERT_EQ(pool.Submit([gate] { gate->Hold(); }), WorkerPool::Admission::kQueued);
  ASSERT_TRUE(gate->WaitRunning(1));
  ASSERT_EQ(pool.Submit([gate] { gate->Hold(); }, 1), WorkerPool::Admission::kQueued);
  ASSERT_TRUE(gate->WaitRunning(2));
  EXPECT_EQ(pool.StopWithin(std::chrono::milliseconds(50)), 2u);
  EXPECT_EQ(pool.Submit([] {}), WorkerPool::Admission::kStopped);
  // A restarted pool is its own: the threads left behind never take its jobs.
  pool.Start(1, 4);
  Gate fresh;
  fresh.Open();
  ASSERT_EQ(pool.Submit([&] { fresh.Hold(); }), WorkerPool::Admission::kQueued);
  EXPECT_TRUE(fresh.WaitDone(1));
  gate->Open();
  EXPECT_TRUE(gate->WaitDone(2));
  EXPECT_EQ(pool.StopWithin(std::chrono::milliseconds(5000)), 0u);
}

}  // namespace
}  // namespace brindvel
