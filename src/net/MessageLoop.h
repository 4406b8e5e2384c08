#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <functional>

#include "net/ContextRunner.h"

namespace brindvel {

// The main thread's loop: it delivers the timer ticks and every event of the request socket, one
// at a time, so a request and a tick never overlap.
class MessageLoop {
 public:
  MessageLoop();

  asio::io_context& Context() { return FContext; }
  // Told the text of any failure that escapes an event's handler; the loop then goes on. Set it
  // before Run.
  void SetFailureLog(FailureLog log) { FFailureLog = std::move(log); }
  // Runs on the calling thread until Quit.
  void Run();
  // Callable from any thread.
  void Quit();
  // Runs the work on the loop's thread. The post is also what makes the poster's earlier writes
  // visible to that thread.
  void Post(std::function<void()> work);
  // Runs the work on the loop's thread and waits until it has run; when the loop does not run
  // (not yet, or no longer), runs it on the calling thread instead. Not from the loop's thread.
  void RunAndWait(const std::function<void()>& work);

 private:
  // Only the main thread runs it; the others only post to it.
  asio::io_context FContext{1};
  asio::executor_work_guard<asio::io_context::executor_type> FKeepRunning;
  FailureLog FFailureLog;
  std::atomic<bool> FRunning{false};
};

}  // namespace brindvel
