#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace brindvel {

// Jobs that each run once on the message loop's thread after a delay, on a timer of their own, so
// that nothing else is held while they wait. Add and CancelAll are callable from any thread. A
// cancelled job is destroyed without running, on the thread that cancels, so what it holds is let
// go at once even when the loop no longer runs. Destroyed once the loop has stopped running.
class DelayedJobs {
 public:
  explicit DelayedJobs(asio::io_context& context);
  ~DelayedJobs();
  DelayedJobs(const DelayedJobs&) = delete;
  DelayedJobs& operator=(const DelayedJobs&) = delete;

  void Add(std::chrono::milliseconds delay, std::function<void()> job);
  // Destroys every job still waiting.
  void CancelAll();

 private:
  void Arm(std::uint64_t id, std::chrono::steady_clock::time_point due);
  void Fire(std::uint64_t id);

  asio::io_context& FContext;
  std::mutex FLock;
  std::map<std::uint64_t, std::function<void()>> FJobs;
  std::uint64_t FNextId = 0;
  // The loop's thread only; a timer whose job was cancelled fires into nothing.
  std::map<std::uint64_t, std::unique_ptr<asio::steady_timer>> FTimers;
};

}  // namespace brindvel
