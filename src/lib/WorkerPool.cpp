#include "lib/WorkerPool.h"

namespace brindvel {

WorkerPool::~WorkerPool() {
  Stop();
}

void WorkerPool::Start(std::size_t workers, std::size_t queueLimit) {
  Stop();
  std::lock_guard lock(FLock);
  FQueueLimit = queueLimit;
  FAccepting = workers > 0;
  for (std::size_t i = 0; i < workers; ++i) FThreads.emplace_back([this] { Work(); });
}

void WorkerPool::Stop() {
  std::vector<std::thread> threads;
  std::array<Queue, kShares> dropped;
  {
    std::lock_guard lock(FLock);
    FAccepting = false;
    threads.swap(FThreads);
    dropped.swap(FQueues);
  }
  FWorkArrived.notify_all();
  for (std::thread& thread : threads) thread.join();
  // Dropped jobs are destroyed here, outside the lock: what they hold may take time to release.
}

WorkerPool::Admission WorkerPool::Submit(std::function<void()> job, Share share) {
  {
    std::lock_guard lock(FLock);
    if (!FAccepting) return Admission::kStopped;
    Queue& queue = FQueues.at(share);
    if (queue.jobs.size() + queue.parked >= FQueueLimit) return Admission::kFull;
    queue.jobs.push_back(std::move(job));
  }
  FWorkArrived.notify_one();
  return Admission::kQueued;
}

void WorkerPool::Park(Share share) {
  std::lock_guard lock(FLock);
  ++FQueues.at(share).parked;
}

WorkerPool::Admission WorkerPool::Resume(std::function<void()> job, Share share) {
  {
    std::lock_guard lock(FLock);
    if (!FAccepting) return Admission::kStopped;
    Queue& queue = FQueues.at(share);
    // A job parked before a restart no longer counts.
    if (queue.parked > 0) --queue.parked;
    queue.jobs.push_front(std::move(job));
  }
  FWorkArrived.notify_one();
  return Admission::kQueued;
}

bool WorkerPool::AnyWaiting() const {
  for (const Queue& queue : FQueues) {
    if (!queue.jobs.empty()) return true;
  }
  return false;
}

std::function<void()> WorkerPool::TakeNext() {
  for (;; FNextShare = (FNextShare + 1) % kShares) {
    auto& jobs = FQueues[FNextShare].jobs;
    if (jobs.empty()) continue;
    std::function<void()> job = std::move(jobs.front());
    jobs.pop_front();
    FNextShare = (FNextShare + 1) % kShares;
    return job;
  }
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(FLock);
      FWorkArrived.wait(lock, [this] { return !FAccepting || AnyWaiting(); });
      if (!FAccepting) return;
      job = TakeNext();
    }
    try {
      job();
    } catch (...) {
      // A job answers its own failures; one that escapes ends that job, never the worker.
    }
  }
}

}  // namespace brindvel
