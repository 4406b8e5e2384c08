#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "FakeSystem.h"
#include "platform/EventQueue.h"
#include "platform/EventReport.h"
#include "platform/NTEventLog.h"

namespace brindvel {
namespace {

using std::chrono::milliseconds;

// An event log that holds its writer until it is opened, and refuses the texts it is told to.
class HeldEventLog {
 public:
  bool Write(const std::string& text) {
    std::unique_lock lock(FLock);
    ++FWrites;
    FChanged.notify_all();
    FOpened.wait(lock, [this] { return FOpen; });
    if (text == FRefused) return false;
    FTexts.push_back(text);
    return true;
  }
  void Open() {
    std::lock_guard lock(FLock);
    FOpen = true;
    FOpened.notify_all();
  }
  void Refuse(const std::string& text) {
    std::lock_guard lock(FLock);
    FRefused = text;
  }
  std::vector<std::string> Texts() {
    std::lock_guard lock(FLock);
    return FTexts;
  }
  // Waits until the writer has begun that many writes.
  void AwaitWrites(int count) {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [&] { return FWrites >= count; });
  }

 private:
  std::mutex FLock;
  std::condition_variable FOpened;
  std::condition_variable FChanged;
  int FWrites = 0;
  bool FOpen = false;
  std::string FRefused;
  std::vector<std::string> FTexts;
};

EventQueue::WriteFunction Into(HeldEventLog& log) {
  return [&log](EventSource&, const std::string& text, int) { return log.Write(text); };
}

TEST(EventQueue, ACallerNeverWaitsForTheWriterAndTheGapIsToldWhereItWas) {
  fakes::FakeEventSource source;
  HeldEventLog log;
  EventQueue queue(Into(log));
  // The writer takes the first and waits in it; the queue fills behind it and drops the rest,
  // and not one Push waits for it (a Push that did would hang here).
  constexpr int kFlood = 10000;
  ASSERT_TRUE(queue.Push(source, "0", 0));
  log.AwaitWrites(1);
  for (int i = 1; i < kFlood; ++i) ASSERT_TRUE(queue.Push(source, std::to_string(i), 0));
  log.Refuse("refused");
  log.Open();
  log.AwaitWrites(1 + static_cast<int>(EventQueue::kMaxEvents));
  ASSERT_TRUE(queue.Push(source, "after", 0));
  ASSERT_TRUE(queue.Push(source, "refused", 0));
  ASSERT_TRUE(queue.Push(source, "last", 0));
  queue.Stop(milliseconds(10000));
  EXPECT_FALSE(queue.Push(source, "stopped", 0));

  const std::vector<std::string> texts = log.Texts();
  const std::size_t kept = EventQueue::kMaxEvents;
  ASSERT_EQ(texts.size(), kept + 5);
  // The first, then the queue full, ...
  for (std::size_t i = 0; i <= kept; ++i) ASSERT_EQ(texts[i], std::to_string(i));
  // ... then what it dropped, told before the first event after them; a refused write counts too.
  EXPECT_EQ(texts[kept + 1], EventQueue::LostEventsText(kFlood - kept - 1));
  EXPECT_EQ(texts[kept + 2], "after");
  EXPECT_EQ(texts[kept + 3], EventQueue::LostEventsText(1));
  EXPECT_EQ(texts[kept + 4], "last");
}

TEST(EventQueue, TheStopWaitsItsBoundForAWriterThatNeverReturnsAndNoLonger) {
  fakes::FakeEventSource source;
  HeldEventLog log;
  {
    EventQueue queue(Into(log));
    queue.Push(source, "held", 0);
    queue.Push(source, "never written", 0);
    // Returns though the writer is held: the test would hang otherwise.
    queue.Stop(milliseconds(50));
    EXPECT_FALSE(queue.Push(source, "stopped", 0));
  }
  // The writer left behind ends after the write it is in, and takes nothing more.
  log.Open();
  for (int i = 0; i < 200 && log.Texts().empty(); ++i) std::this_thread::sleep_for(milliseconds(5));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"held"});
}

TEST(EventQueue, LogEventGoesThroughTheWriterFromItsStartToItsStop) {
  fakes::FakeEventSource source;
  StartEventWriter();
  for (int i = 0; i < 100; ++i) LogEvent(source, "queued " + std::to_string(i), kSeverityWarning);
  // Registration fails on the writer's side: the event is lost, and nothing throws.
  fakes::FakeEventSource unregistered;
  unregistered.registerFails = true;
  EXPECT_NO_THROW(LogEvent(unregistered, "lost", kSeverityError));
  StopEventWriter(milliseconds(10000));
  LogEvent(source, "written at once", kSeverityError);
  EXPECT_THROW(LogEvent(unregistered, "lost", kSeverityError), ENTLogError);
  EXPECT_TRUE(unregistered.Texts().empty());
  const std::vector<std::string> texts = source.Texts();
  ASSERT_EQ(texts.size(), 101u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(texts[i], "queued " + std::to_string(i));
  EXPECT_EQ(texts[100], "written at once");
}

}  // namespace
}  // namespace brindvel
