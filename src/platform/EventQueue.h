#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/Platform.h"

namespace brindvel {

// Events on their way to the event log. A caller hands one over and goes on at once; one writer
// thread writes them in the order they came. A full queue drops the event and counts it, as does
// a write that fails, and the next event that is written is preceded by a warning that says how
// many were lost. Safe from every thread.
class EventQueue {
 public:
  static constexpr std::size_t kMaxEvents = 4096;
  static constexpr std::size_t kMaxBytes = 4 << 20;
  // Writes one event; false when it was not written. Runs on the writer thread only.
  using WriteFunction =
      std::function<bool(EventSource& system, const std::string& message, int severity)>;

  explicit EventQueue(WriteFunction write);
  // Stops within a second, as Stop does.
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Never waits for the writer: takes the event, or counts it as lost when the queue is full.
  // false once the queue has stopped, when it takes nothing.
  bool Push(EventSource& system, std::string message, int severity);
  // Writes what it can within the bound, then stops taking events. A writer still busy at the
  // bound is left to itself: it ends after the write it is in, and nothing waits for it.
  void Stop(std::chrono::milliseconds bound = std::chrono::seconds(1));

  // "Brindvel Warning: N events were lost: ...": the warning written before the next event.
  static std::string LostEventsText(std::uint64_t lost);

 private:
  struct State;
  // The writer thread. It holds the state itself, so a writer left behind by the stop never
  // touches what the stop has freed.
  static void WriteEvents(const std::shared_ptr<State>& state);

  std::shared_ptr<State> FState;
  std::thread FWriter;
};

}  // namespace brindvel
