#include "platform/EventQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/EventReport.h"

namespace brindvel {

struct EventQueue::State {
  struct Event {
    EventSource* system;
    std::string message;
    int severity;
    // The events dropped between the one before and this one.
    std::uint64_t lostBefore;
  };

  explicit State(WriteFunction writeFunction) : write(std::move(writeFunction)) {}

  const WriteFunction write;
  std::mutex lock;
  std::condition_variable arrived;
  std::condition_variable ended;
  std::deque<Event> events;
  std::size_t bytes = 0;
  // Dropped since the last event taken, for the next one taken to tell.
  std::uint64_t lost = 0;
  bool stopping = false;
  // Set by a stop that waited its whole bound: the writer takes nothing more.
  bool abandoned = false;
  bool writerEnded = false;
};

void EventQueue::WriteEvents(const std::shared_ptr<State>& state) {
  // Events whose write failed, or that were dropped, and are not told yet.
  std::uint64_t untold = 0;
  const auto written = [&state](EventSource& system, const std::string& text, int severity) {
    try {
      return state->write(system, text, severity);
    } catch (...) {
      return false;
    }
  };
  std::unique_lock lock(state->lock);
  for (;;) {
    state->arrived.wait(
        lock, [&] { return state->abandoned || state->stopping || !state->events.empty(); });
    if (state->abandoned || state->events.empty()) break;
    State::Event event = std::move(state->events.front());
    state->events.pop_front();
    state->bytes -= event.message.size();
    lock.unlock();
    // The count goes first, so that the gap is told where it was.
    untold += event.lostBefore;
    if (untold > 0 && written(*event.system, LostEventsText(untold), kSeverityWarning)) untold = 0;
    if (!written(*event.system, event.message, event.severity)) ++untold;
    lock.lock();
  }
  state->writerEnded = true;
  state->ended.notify_all();
}

EventQueue::EventQueue(WriteFunction write)
    : FState(std::make_shared<State>(std::move(write))),
      FWriter([state = FState] { WriteEvents(state); }) {}

EventQueue::~EventQueue() {
  Stop();
}

bool EventQueue::Push(EventSource& system, std::string message, int severity) {
  {
    std::lock_guard lock(FState->lock);
    if (FState->stopping) return false;
    if (FState->events.size() >= kMaxEvents || FState->bytes + message.size() > kMaxBytes) {
      ++FState->lost;
      return true;
    }
    FState->bytes += message.size();
    FState->events.push_back({&system, std::move(message), severity, FState->lost});
    FState->lost = 0;
  }
  FState->arrived.notify_one();
  return true;
}

void EventQueue::Stop(std::chrono::milliseconds bound) {
  if (!FWriter.joinable()) return;
  std::unique_lock lock(FState->lock);
  FState->stopping = true;
  FState->arrived.notify_one();
  if (FState->ended.wait_for(lock, bound, [this] { return FState->writerEnded; })) {
    lock.unlock();
    FWriter.join();
    return;
  }
  FState->abandoned = true;
  FState->events.clear();
  lock.unlock();
  FWriter.detach();
}

std::string EventQueue::LostEventsText(std::uint64_t lost) {
  return "Brindvel Warning: " + std::to_string(lost) +
         " events were not written: the event log was too slow or refused them";
}

}  // namespace brindvel
