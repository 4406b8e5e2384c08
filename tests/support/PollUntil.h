#pragma once

#include <chrono>
#include <thread>

namespace brindvel::testing {

// Checks the condition every 10 ms until it holds or the limit has passed; true when it held.
template <typename Condition>
bool PollUntil(std::chrono::milliseconds limit, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace brindvel::testing
