#include "net/MessageLoop.h"

#include <asio/post.hpp>

namespace brindvel {

MessageLoop::MessageLoop() : FContext(1), FKeepRunning(asio::make_work_guard(FContext)) {}

void MessageLoop::Run() {
  RunSurvivingFailures(FContext, FFailureLog);
}

void MessageLoop::Quit() {
  FContext.stop();
}

void MessageLoop::Post(std::function<void()> work) {
  asio::post(FContext, std::move(work));
}

}  // namespace brindvel
