#include "net/DelayedJobs.h"

#include <asio/post.hpp>

namespace brindvel {

DelayedJobs::DelayedJobs(asio::io_context& context) : FContext(context) {}

DelayedJobs::~DelayedJobs() {
  CancelAll();
}

void DelayedJobs::Add(std::chrono::milliseconds delay, std::function<void()> job) {
  // The delay counts from now, not from when the loop comes to arm the timer.
  const auto due = std::chrono::steady_clock::now() + delay;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(FLock);
    id = FNextId++;
    FJobs.emplace(id, std::move(job));
  }
  asio::post(FContext, [this, id, due] { Arm(id, due); });
}

void DelayedJobs::CancelAll() {
  std::map<std::uint64_t, std::function<void()>> cancelled;
  {
    std::lock_guard lock(FLock);
    cancelled.swap(FJobs);
  }
  // Destroyed here, outside the lock: what they hold may take time to release.
}

void DelayedJobs::Arm(std::uint64_t id, std::chrono::steady_clock::time_point due) {
  auto& timer = FTimers[id] = std::make_unique<asio::steady_timer>(FContext, due);
  timer->async_wait([this, id](const std::error_code&) { Fire(id); });
}

void DelayedJobs::Fire(std::uint64_t id) {
  FTimers.erase(id);
  std::function<void()> job;
  {
    std::lock_guard lock(FLock);
    const auto waiting = FJobs.find(id);
    if (waiting == FJobs.end()) return;
    job = std::move(waiting->second);
    FJobs.erase(waiting);
  }
  job();
}

}  // namespace brindvel
