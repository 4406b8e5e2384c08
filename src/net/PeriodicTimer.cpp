/*
 * Makes a repeating timer out of one-shot waits: each valid tick arms the next wait, then calls
 * the handler.
 */
#include "net/PeriodicTimer.h"

#include <chrono>

namespace brindvel {

PeriodicTimer::PeriodicTimer(asio::io_context& context, std::uint32_t intervalMs,
                             std::function<void()> onTimer)
    : FTimer(context), FOnTimer(std::move(onTimer)), FInterval(intervalMs) {}

void PeriodicTimer::SetInterval(std::uint32_t intervalMs) {
  FInterval = intervalMs;
  if (FEnabled) Schedule();
}

void PeriodicTimer::SetEnabled(bool enabled) {
  FEnabled = enabled;
  if (enabled) {
    Schedule();
  } else {
    // Cancelling alone isn't enough: a wait that has already expired still arrives without an
    // error, and only its outdated generation number stops it.
    ++FGeneration;
    FTimer.cancel();
  }
}

void PeriodicTimer::Schedule() {
  const std::uint64_t generation = ++FGeneration;
  FTimer.expires_after(std::chrono::milliseconds(FInterval));
  FTimer.async_wait([this, generation](const std::error_code& error) {
    if (error || generation != FGeneration || !FEnabled) return;
    // Schedule the next period first: the handler may change the interval, which restarts it.
    Schedule();
    FOnTimer();
  });
}

}  // namespace brindvel
