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
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(FLock);
    FAccepting = false;
    FParked = 0;
    threads.swap(FThreads);
    dropped.swap(FQueue);
  }
  FWorkArrived.notify_all();
  for (std::thread& thread : threads) thread.join();
  // Dropped jobs are destroyed here, outside the lock: what they hold may take time to release.
}

WorkerPool::Admission WorkerPool::Submit(std::function<void()> job) {
  {
    std::lock_guard lock(FLock);
    if (!FAccepting) return Admission::kStopped;
    if (FQueue.size() + FParked >= FQueueLimit) return Admission::kFull;
    FQueue.push_back(std::move(job));
  }
  FWorkArrived.notify_one();
  return Admission::kQueued;
}

void WorkerPool::Park() {
  std::lock_guard lock(FLock);
  ++FParked;
}

WorkerPool::Admission WorkerPool::Resume(std::function<void()> job) {
  {
    std::lock_guard lock(FLock);
    if (!FAccepting) return Admission::kStopped;
    // A job parked before a restart no longer counts.
    if (FParked > 0) --FParked;
    FQueue.push_front(std::move(job));
  }
  FWorkArrived.notify_one();
  return Admission::kQueued;
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(FLock);
      FWorkArrived.wait(lock, [this] { return !FAccepting || !FQueue.empty(); });
      if (!FAccepting) return;
      job = std::move(FQueue.front());
      FQueue.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A job answers its own failures; one that escapes ends that job, never the worker.
    }
  }
}

}  // namespace brindvel
