#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "PollUntil.h"
#include "ServiceFixture.h"

namespace brindvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kResponding = "Brindvel is now responding to queries.";
constexpr const char* kAvailablePath = "\\\\WS01\\Memory\\Available Bytes";
constexpr const char* kCounterRequest = "pw&8&\\Memory\\Available Bytes";
constexpr const char* kQueueFull =
    "Brindvel Error: every worker is busy and the request queue is full";

// Scripted counters whose collects, outside the sampler's standing query (the first opened), wait
// while the test holds them; a query's second collect can also be made to wait for the first
// collects of other queries. It counts the standing query's collects: one per tick.
class HeldCounters : public fakes::FakeCounterLibrary {
 public:
  PdhStatus OpenQuery(PdhQueryHandle& query) override {
    const PdhStatus status = FakeCounterLibrary::OpenQuery(query);
    std::lock_guard lock(FLock);
    if (FStanding == 0) FStanding = query;
    return status;
  }

  PdhStatus CollectQueryData(PdhQueryHandle query) override {
    {
      std::unique_lock lock(FLock);
      if (query == FStanding) {
        ++FTicks;
      } else {
        ++FHeldCollects;
        if (++FCollectsOf[query] == 1) ++FFirstCollects;
        if (FHolding) ++FKeptWaiting;
        FChanged.notify_all();
        // Bounded, so a fault fails the test instead of hanging it.
        FChanged.wait_for(lock, 20s, [this] { return !FHolding; });
        if (FCollectsOf[query] == 2 && !FChanged.wait_for(lock, 10s, [this] {
              return FFirstCollects >= FFirstsBeforeSecond;
            })) {
          ++FSecondsThatGaveUp;
        }
      }
    }
    FChanged.notify_all();
    return FakeCounterLibrary::CollectQueryData(query);
  }

  void Hold() {
    std::lock_guard lock(FLock);
    FHolding = true;
  }
  void Release() {
    {
      std::lock_guard lock(FLock);
      FHolding = false;
    }
    FChanged.notify_all();
  }
  // From now on a query's second collect waits until that many queries have had their first.
  void HoldSecondCollectsUntilFirsts(int count) {
    std::lock_guard lock(FLock);
    FFirstsBeforeSecond = count;
  }
  int SecondCollectsThatGaveUp() {
    std::lock_guard lock(FLock);
    return FSecondsThatGaveUp;
  }
  bool WaitForFirstCollects(int count) {
    return WaitUntil(10s, [&] { return FFirstCollects >= count; });
  }
  // Waits until a collect is kept waiting by the hold.
  bool WaitForOneKeptWaiting() {
    return WaitUntil(10s, [&] { return FKeptWaiting > 0; });
  }
  int Ticks() {
    std::lock_guard lock(FLock);
    return FTicks;
  }
  // Waits until that many collects outside the standing query have begun.
  bool WaitForHeldCollects(int count) {
    return WaitUntil(10s, [&] { return FHeldCollects >= count; });
  }
  // Waits until the sampler has ticked more often than that.
  bool WaitForTickAfter(int ticks) {
    return WaitUntil(15s, [&] { return FTicks > ticks; });
  }

 private:
  // Waits at most that long until the condition, read under the lock, holds.
  template <typename Condition>
  bool WaitUntil(std::chrono::seconds limit, Condition condition) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, limit, condition);
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  PdhQueryHandle FStanding = 0;
  bool FHolding = false;
  int FTicks = 0;
  int FHeldCollects = 0;
  std::map<PdhQueryHandle, int> FCollectsOf;
  int FFirstCollects = 0;
  int FKeptWaiting = 0;
  int FFirstsBeforeSecond = 0;
  int FSecondsThatGaveUp = 0;
};

// The service module over the fakes with those counters, its message loop on a thread of its own as
// the main thread runs it; both ports are ephemeral.
class ConcurrentCheckers : public ::testing::Test {
 protected:
  ConcurrentCheckers() {
    fake.registry.SetDword(kSettingsKey, kPortValue, 0);
    fake.registry.SetString(kSettingsKey, kPasswordValue, "pw");
    fake.registry.SetString(kSettingsKey, kPathValue, "/munin");
    counters.SetCounter(kCpuPath, {fakes::Reading(10), fakes::Reading(20)});
    counters.SetCounter(kAvailablePath, {fakes::Reading(1234.5)});
    counters.SetCounter("\\\\WS01\\Memory\\Committed Bytes", {fakes::Reading(512)});
    counters.SetInstances("Process", {"Idle", "System"});
    fake.services.states["Spooler"] = 4;
    fake.processes.names = {"explorer.exe"};
    fake.volumes.drives['C'] = {drive::kFixed, "System", 1000, 4000, false};
    fake.files.AddFile("C:\\data\\report.txt", "", fakes::MakeFileTime(2026, 12, 16, 11, 0, 0));
    fake.files.AddFile("/munin/plugins/mem.ini",
                       "[PerfData]\nfree=\\Memory\\Available Bytes\n"
                       "used=\\Memory\\Committed Bytes\n");
  }

  ~ConcurrentCheckers() override { StopServing(); }

  void StopServing() {
    counters.Release();
    if (!mainThread.joinable()) return;
    bool stopped = false;
    service->ServiceStop(stopped);
    service->QuitMessageLoop();
    mainThread.join();
    service.reset();
  }

  // Starts the module and waits until its first tick has opened the request port.
  void StartServing() {
    const int responding = fake.eventSource.Count(kResponding);
    service = std::make_unique<TBrindvel>(platform, 0);
    bool started = false;
    service->ServiceStart(started);
    ASSERT_TRUE(started);
    mainThread = std::thread([this] { service->RunMessageLoop(); });
    ASSERT_TRUE(PollUntil(10s, [&] { return fake.eventSource.Count(kResponding) > responding; }));
  }

  // That many checkers, each on a connection of its own.
  std::vector<std::unique_ptr<LoopbackClient>> Connect(int count) {
    std::vector<std::unique_ptr<LoopbackClient>> checkers;
    for (int i = 0; i < count; ++i) {
      checkers.push_back(std::make_unique<LoopbackClient>(service->RequestPort()));
    }
    return checkers;
  }

  // The queue-full events, once the first has come (the wait is bounded).
  int QueueFullEvents() {
    PollUntil(10s, [&] { return fake.eventSource.Count(kQueueFull) > 0; });
    return fake.eventSource.Count(kQueueFull);
  }

  // Every checker's reply: that many are the counter's value, and one the catch-all refusal.
  static void ExpectValuesAndOneRefusal(
      const std::vector<std::unique_ptr<LoopbackClient>>& checkers, int expectedValues) {
    int values = 0;
    int refused = 0;
    for (const auto& checker : checkers) {
      const std::string reply = checker->ReceiveSome();
      values += reply == "1234.50000";
      refused += reply ==
                 "ERROR: Malformed request or internal error. Check EventLog:8&\\Memory\\"
                 "Available Bytes";
    }
    EXPECT_EQ(values, expectedValues);
    EXPECT_EQ(refused, 1);
  }

  fakes::FakePlatform fake;
  HeldCounters counters;
  Platform platform{counters,         fake.services,    fake.processes,  fake.volumes,
                    fake.files,       fake.clock,       fake.systemInfo, fake.registry,
                    fake.eventSource, fake.serviceHost, fake.supervisor, fake.ownProcess};
  std::unique_ptr<TBrindvel> service;
  std::thread mainThread;
};

TEST_F(ConcurrentCheckers, BlockedRequestDelaysNeitherRequestOneNorTheTicks) {
  StartServing();
  counters.Hold();
  LoopbackClient slow(service->RequestPort());
  slow.Send(kCounterRequest);
  ASSERT_TRUE(counters.WaitForHeldCollects(1));

  // While the counter request is held, another checker is answered and the sampler ticks.
  LoopbackClient quick(service->RequestPort());
  quick.Send("pw&1");
  EXPECT_EQ(quick.ReceiveSome(), "1.0.0.0");
  EXPECT_TRUE(counters.WaitForTickAfter(counters.Ticks()));

  counters.Release();
  EXPECT_EQ(slow.ReceiveSome(), "1234.50000");
  // The connection carries its next request as before.
  slow.Send("pw&3");
  EXPECT_EQ(slow.ReceiveSome(), "0");
}

// 0 is one worker, not the main thread; a number past 2^31 is a large unsigned count (256), not
// a negative one that turns the pool off.
TEST_F(ConcurrentCheckers, WorkersZeroAndTheLargestCountKeepBlockingRequestsOffTheLoop) {
  for (const std::uint32_t workers : {0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(workers);
    fake.registry.SetDword(kSettingsKey, "Workers", workers);
    StartServing();
    counters.Hold();
    const auto held = Connect(8);
    for (const auto& checker : held) checker->Send(kCounterRequest);
    // One worker runs the first, the others wait in its queue; 256 run all eight.
    ASSERT_TRUE(counters.WaitForHeldCollects(workers == 0 ? 1 : 8));
    LoopbackClient quick(service->RequestPort());
    quick.Send("pw&1");
    EXPECT_EQ(quick.ReceiveSome(), "1.0.0.0");
    counters.Release();
    for (const auto& checker : held) EXPECT_EQ(checker->ReceiveSome(), "1234.50000");
    StopServing();
  }
}

// A Munin client that has been greeted.
std::unique_ptr<LoopbackClient> MuninClient(std::uint16_t port) {
  auto client = std::make_unique<LoopbackClient>(port);
  EXPECT_EQ(client->ReceiveUntil("\r\n"), "# munin node at WS01\r\n");
  return client;
}

std::size_t ThreadsOfThisProcess() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST_F(ConcurrentCheckers, AMuninFetchWaitingOnCountersDelaysNeitherListNorRequestOneNorTicks) {
  StartServing();
  counters.Hold();
  auto fetching = MuninClient(service->MuninPort());
  fetching->Send("fetch mem\n");
  ASSERT_TRUE(counters.WaitForHeldCollects(1));

  auto listing = MuninClient(service->MuninPort());
  listing->Send("list\n");
  EXPECT_EQ(listing->ReceiveUntil("\n"), "mem\n");
  LoopbackClient quick(service->RequestPort());
  quick.Send("pw&1");
  EXPECT_EQ(quick.ReceiveSome(), "1.0.0.0");
  EXPECT_TRUE(counters.WaitForTickAfter(counters.Ticks()));

  counters.Release();
  EXPECT_TRUE(fetching->ReceiveUntil(".\n").ends_with(".\n"));
}

TEST_F(ConcurrentCheckers, IdleMuninConnectionsAddNoThread) {
  StartServing();
  // A first connection and command, so that every thread the port ever uses exists.
  auto first = MuninClient(service->MuninPort());
  first->Send("cap\n");
  EXPECT_EQ(first->ReceiveUntil("\n"), "cap\n");
  const std::size_t before = ThreadsOfThisProcess();
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (int i = 0; i < 50; ++i) idle.push_back(MuninClient(service->MuninPort()));
  EXPECT_EQ(ThreadsOfThisProcess(), before);
}

// A Munin fetch waits for its rate counters on a timer of the loop, not on its worker: with one
// worker, every fetch's first collect runs while the others wait, and the replies of a connection
// keep their order.
TEST_F(ConcurrentCheckers, MuninFetchesWaitOutTheirIntervalWithoutAWorker) {
  fake.registry.SetDword(kSettingsKey, "Workers", 1);
  StartServing();
  constexpr int kFetches = 4;
  counters.HoldSecondCollectsUntilFirsts(kFetches);
  std::vector<std::unique_ptr<LoopbackClient>> masters;
  for (int i = 0; i < kFetches; ++i) {
    masters.push_back(MuninClient(service->MuninPort()));
    masters.back()->Send("fetch mem\nlist\n");
  }
  const std::string replies = "free.value 1234.50\nused.value 512\n.\nmem\n";
  for (const auto& master : masters) EXPECT_EQ(master->ReceiveUntil(replies), replies);
  EXPECT_EQ(counters.SecondCollectsThatGaveUp(), 0);
  EXPECT_TRUE(fake.clock.Sleeps().empty());
}

// Each port has its own share of the queue: Munin fetches that fill theirs leave room for the
// numbered requests, and the one past it is closed with an event.
TEST_F(ConcurrentCheckers, AFloodOfMuninFetchesLeavesTheRequestQueueFree) {
  fake.registry.SetDword(kSettingsKey, "Workers", 1);
  StartServing();
  counters.Hold();
  // One running, 16 waiting: the share is full; the next is closed.
  std::vector<std::unique_ptr<LoopbackClient>> masters;
  for (int i = 0; i < 17; ++i) {
    masters.push_back(MuninClient(service->MuninPort()));
    masters.back()->Send("fetch mem\n");
    if (i == 0) {
      ASSERT_TRUE(counters.WaitForHeldCollects(1));
    }
  }
  auto refused = MuninClient(service->MuninPort());
  refused->Send("fetch mem\n");
  EXPECT_TRUE(refused->SeesClose());
  EXPECT_EQ(fake.eventSource.Count("Brindvel Error: every worker is busy and the Munin queue is "
                                   "full; the connection is closed"),
            1);
  // The numbered request waits for the one worker, not behind the 16 fetches.
  LoopbackClient checker(service->RequestPort());
  checker.Send("pw&4&C");
  EXPECT_TRUE(checker.StaysSilent(100ms));
  EXPECT_EQ(fake.eventSource.Count(kQueueFull), 0);
  counters.Release();
  EXPECT_FALSE(checker.ReceiveSome().empty());
  for (const auto& master : masters) EXPECT_TRUE(master->ReceiveUntil(".\n").ends_with(".\n"));
}

TEST_F(ConcurrentCheckers, AFullQueueIsAnsweredByTheCatchAllAndAnEvent) {
  fake.registry.SetDword(kSettingsKey, "Workers", 1);
  StartServing();
  counters.Hold();
  LoopbackClient running(service->RequestPort());
  running.Send(kCounterRequest);
  ASSERT_TRUE(counters.WaitForHeldCollects(1));

  // One worker queues 16 requests; the 17th waiting one is refused at once.
  constexpr int kWaiting = 17;
  const auto waiting = Connect(kWaiting);
  for (const auto& checker : waiting) checker->Send(kCounterRequest);
  EXPECT_EQ(QueueFullEvents(), 1);

  counters.Release();
  EXPECT_EQ(running.ReceiveSome(), "1234.50000");
  ExpectValuesAndOneRefusal(waiting, kWaiting - 1);
}

TEST_F(ConcurrentCheckers, MoreCounterValuesThanWorkersWaitOutTheirIntervalTogether) {
  fake.registry.SetDword(kSettingsKey, "Workers", 2);
  StartServing();
  // Every second collect waits for all the first ones: a worker kept through the interval would
  // leave the later requests for a second round, and those waits would give up.
  constexpr int kCheckers = 6;
  counters.HoldSecondCollectsUntilFirsts(kCheckers);
  const auto checkers = Connect(kCheckers);
  for (const auto& checker : checkers) checker->Send(kCounterRequest);
  for (const auto& checker : checkers) EXPECT_EQ(checker->ReceiveSome(), "1234.50000");
  EXPECT_EQ(counters.SecondCollectsThatGaveUp(), 0);
  // The interval is a timer's, not a worker's sleep.
  EXPECT_TRUE(fake.clock.Sleeps().empty());
}

TEST_F(ConcurrentCheckers, CounterValuesWaitingTheirIntervalCountAgainstTheQueue) {
  fake.registry.SetDword(kSettingsKey, "Workers", 1);
  StartServing();
  constexpr int kCounterValues = 16;
  const auto checkers = Connect(kCounterValues + 2);
  for (int i = 0; i < kCounterValues; ++i) checkers[i]->Send(kCounterRequest);
  ASSERT_TRUE(counters.WaitForFirstCollects(kCounterValues));
  // The worker is held by a second collect: the other 15 wait their interval (or, come back, in
  // the queue), so one worker's 16 places have room for one of the next two requests only.
  counters.Hold();
  ASSERT_TRUE(counters.WaitForOneKeptWaiting());
  checkers[kCounterValues]->Send(kCounterRequest);
  checkers[kCounterValues + 1]->Send(kCounterRequest);
  EXPECT_EQ(QueueFullEvents(), 1);

  counters.Release();
  ExpectValuesAndOneRefusal(checkers, kCounterValues + 1);
}

TEST_F(ConcurrentCheckers, AStopClosesTheQueriesOfCounterValuesAndFetchesWaitingTheirInterval) {
  StartServing();
  const int standing = counters.OpenQueries();
  LoopbackClient checker(service->RequestPort());
  checker.Send(kCounterRequest);
  auto master = MuninClient(service->MuninPort());
  master->Send("fetch mem\n");
  ASSERT_TRUE(counters.WaitForFirstCollects(2));
  bool stopped = false;
  service->ServiceStop(stopped);
  // The standing query closes with them.
  EXPECT_EQ(counters.OpenQueries(), standing - 1);
}

TEST_F(ConcurrentCheckers, EveryRequestMuninFetchesAndTicksAtOnce) {
  StartServing();
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"pw&1", "1.0.0.0"},
      {"pw&2&5", ""},
      {"pw&3", ""},
      {"pw&4&C", "1000&4000"},
      {"pw&5&&Spooler", "0&All services are running"},
      {"pw&6&&explorer.exe", "0&All processes are running"},
      {"pw&7", ""},
      {kCounterRequest, "1234.50000"},
      {"pw&9&C:\\data\\report.txt", ""},
      {"pw&10&Process", "Idle,System"},
      {"wrong&8&x", "ERROR:Wrong password"}};
  constexpr int kCheckers = 12;
  constexpr int kMuninClients = 4;
  const int ticksBefore = counters.Ticks();
  std::atomic<bool> keepAsking{true};
  std::atomic<int> wrong{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kCheckers; ++t) {
    threads.emplace_back([&, t] {
      LoopbackClient checker(service->RequestPort());
      for (std::size_t i = t; keepAsking; ++i) {
        const auto& [request, expected] = requests[i % requests.size()];
        checker.Send(request);
        const std::string reply = checker.ReceiveSome();
        // Replies that depend on the samples or the clock only have to come.
        if (reply.empty() || (!expected.empty() && reply != expected)) ++wrong;
        ++answered;
      }
    });
  }
  for (int t = 0; t < kMuninClients; ++t) {
    threads.emplace_back([&] {
      LoopbackClient master(service->MuninPort());
      master.ReceiveUntil("\r\n");
      while (keepAsking) {
        master.Send("fetch mem\n");
        if (master.ReceiveUntil("\n.\n") != "free.value 1234.50\nused.value 512\n.\n") ++wrong;
        master.Send("fetch cpu\n");
        if (!master.ReceiveUntil("\n.\n").starts_with("system.value ")) ++wrong;
      }
    });
  }
  // The load runs until the sampler has ticked in its midst.
  EXPECT_TRUE(counters.WaitForTickAfter(ticksBefore));
  keepAsking = false;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(answered.load(), kCheckers);
}

}  // namespace
}  // namespace brindvel::testing
