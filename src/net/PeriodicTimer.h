#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <functional>

namespace brindvel {

// A periodic timer whose ticks are delivered by the message loop. Used on the loop's thread only.
class PeriodicTimer {
 public:
  PeriodicTimer(asio::io_context& context, std::uint32_t intervalMs, std::function<void()> onTimer);

  std::uint32_t Interval() const { return FInterval; }
  // Starts the period anew.
  void SetInterval(std::uint32_t intervalMs);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);

 private:
  void Schedule();

  asio::steady_timer FTimer;
  std::function<void()> FOnTimer;
  std::uint32_t FInterval;
  bool FEnabled = false;
  // Ticks scheduled before the last restart are stale and ignored.
  std::uint64_t FGeneration = 0;
};

}  // namespace brindvel
