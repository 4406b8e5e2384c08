#include "net/MessageLoop.h"

#include <asio/post.hpp>
#include <exception>

namespace brindvel {

MessageLoop::MessageLoop() : FContext(1), FKeepRunning(asio::make_work_guard(FContext)) {}

void MessageLoop::Run() {
  for (;;) {
    std::string what;
    try {
      FContext.run();
      return;
    } catch (const std::exception& failure) {
      what = failure.what();
    } catch (...) {
      what = "unknown failure";
    }
    try {
      if (FFailureLog) FFailureLog(what);
    } catch (...) {
      // Nowhere left to report it; the loop must go on regardless.
    }
  }
}

void MessageLoop::Quit() {
  FContext.stop();
}

void MessageLoop::Post(std::function<void()> work) {
  asio::post(FContext, std::move(work));
}

}  // namespace brindvel
