/*
 * Owns the io_context that one thread runs, and hands it work from other threads.
 */
#include "net/MessageLoop.h"

#include <asio/post.hpp>
#include <chrono>
#include <future>
#include <memory>

namespace brindvel {

// The work guard keeps the context from running out of work, so an idle loop waits until Quit.
MessageLoop::MessageLoop() : FContext(1), FKeepRunning(asio::make_work_guard(FContext)) {}

void MessageLoop::Run() {
  FRunning = true;
  RunSurvivingFailures(FContext, FFailureLog);
  FRunning = false;
}

void MessageLoop::Quit() {
  FContext.stop();
}

void MessageLoop::Post(std::function<void()> work) {
  asio::post(FContext, std::move(work));
}

void MessageLoop::RunAndWait(const std::function<void()>& work) {
  // Whoever claims it first runs it: the loop, or this thread once the loop has stopped.
  const auto claimed = std::make_shared<std::atomic<bool>>(false);
  const auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  if (FRunning) {
    asio::post(FContext, [claimed, done, &work] {
      if (!claimed->exchange(true)) work();
      done->set_value();
    });
    // Waits in 10 ms slices, as a loop that stops leaves posted work unrun and the future never
    // ready. A handler left behind finds the claim taken and doesn't touch the work reference.
    while (finished.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      if (!FRunning) break;
    }
  }
  if (!claimed->exchange(true)) work();
}

}  // namespace brindvel
