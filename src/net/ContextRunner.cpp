#include "net/ContextRunner.h"

#include <exception>

namespace brindvel {

void RunSurvivingFailures(asio::io_context& context, const FailureLog& log) {
  for (;;) {
    std::string what;
    try {
      context.run();
      return;
    } catch (const std::exception& failure) {
      what = failure.what();
    } catch (...) {
      what = "unknown failure";
    }
    try {
      if (log) log(what);
    } catch (...) {
      // Nowhere left to report it; the context must go on regardless.
    }
  }
}

}  // namespace brindvel
