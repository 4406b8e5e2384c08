/*
 * Checks that exceptions thrown by handlers do not end the loop: two failing handlers are posted
 * first, and the third still runs and quits it.
 */
#include "net/MessageLoop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace brindvel {
namespace {

TEST(MessageLoop, AFailureEscapingAHandlerIsLoggedAndTheLoopGoesOn) {
  MessageLoop loop;
  std::vector<std::string> failures;
  bool later = false;
  loop.SetFailureLog([&](const std::string& what) { failures.push_back(what); });
  loop.Post([] { throw std::runtime_error("handler failed"); });
  // An int has no what(), so a fixed text is logged.
  loop.Post([] { throw 42; });
  loop.Post([&] {
    later = true;
    loop.Quit();
  });
  loop.Run();
  EXPECT_TRUE(later);
  EXPECT_EQ(failures, (std::vector<std::string>{"handler failed", "unknown failure"}));
}

}  // namespace
}  // namespace brindvel
