/*
 * Sends one client message a thousand times through the service and counts what reaches the fake
 * event log. The cases share one set of limits, so each resets them and clears the log before its
 * flood. The flood runs on the real steady clock, so the upper bound is worked out from the time
 * it took.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "ServiceFixture.h"
#include "eventlog/ClientEvents.h"

namespace brindvel::testing {
namespace {

constexpr int kFlood = 1000;

class ClientCausedEvents : public ServiceFixture {
 protected:
  // Counts the events whose text holds the part; an event that holds it twice counts once.
  int Count(std::string_view part) {
    int count = 0;
    for (const std::string& text : fake.eventSource.Texts()) {
      count += text.find(part) != std::string::npos;
    }
    return count;
  }
};

// A flood of what one client can send writes the limiter's burst, what it refills meanwhile, and
// one summary with each event that passes after some were held back.
TEST_F(ClientCausedEvents,
       FloodsOfMalformedRequestsAndRefusedMuninCommandsWriteABurstAndSummaries) {
  StartServing();
  // False tells the caller that the work was not taken, so the fetch is refused at the queue and
  // no worker is needed.
  const MuninSession::SlowWork queueFull = [](const std::function<void()>&) { return false; };
  const MuninSession::WaitThen never = [](std::chrono::milliseconds, const std::function<void()>&) {
  };
  const struct {
    const char* name;
    std::function<void()> send;
    const char* event;
  } cases[] = {
      {"pw&4", [&] { Ask("pw&4"); }, "Field 2 is missing from the request"},
      {"pw&9", [&] { Ask("pw&9"); }, "Field 2 is missing from the request"},
      {"pw", [&] { Ask("pw"); }, "Field 1 is missing from the request"},
      {"fetch, Munin queue full",
       [&] {
         service->Munin().MuninSocketExecute(
             "fetch df", [](LineServer::Reply) {}, queueFull, never, queueFull);
       },
       "every worker is busy and the Munin queue is full"},
  };
  for (const auto& c : cases) {
    ResetClientEventLimits();
    fake.eventSource.Clear();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFlood; ++i) c.send();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The burst is 100 and ten a second come back. A flood of 0.3 s gives 100 + 10 * (1 + 1) =
    // 120; the second added leaves room at the edges of the measured time.
    const int allowed = 100 + 10 * static_cast<int>(std::ceil(seconds) + 1);
    EXPECT_GE(Count(c.event), 100) << c.name;
    EXPECT_LE(Count(c.event), allowed) << c.name << ", " << seconds << " s";
    // A passing event brings at most one summary, hence twice the bound for the whole log.
    EXPECT_LE(static_cast<int>(fake.eventSource.Texts().size()), 2 * allowed) << c.name;
  }
}

}  // namespace
}  // namespace brindvel::testing
