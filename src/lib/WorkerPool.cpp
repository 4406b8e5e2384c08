/*
 * Runs jobs on a set of threads that take them from one queue per share, going round the shares so
 * that a busy one cannot starve the others. Submit and Resume add a job under FLock and wake a
 * worker; Work waits on FWorkArrived, takes a job with TakeNext and runs it with the lock
 * released. Start, Resize and Stop change the counts and the thread list under the same lock but
 * join threads outside it, since a worker needs the lock to leave.
 */
#include "lib/WorkerPool.h"

#include <algorithm>

namespace brindvel {

WorkerPool::~WorkerPool() {
  Stop();
}

void WorkerPool::Start(std::size_t workers, std::size_t queueLimit) {
  Stop();
  std::lock_guard lock(FLock);
  FQueueLimit = queueLimit;
  FAccepting = workers > 0;
  FWanted = workers;
  FRunning = workers;
  for (std::size_t i = 0; i < workers; ++i) FThreads.emplace_back([this] { Work(); });
}

void WorkerPool::Resize(std::size_t workers, std::size_t queueLimit) {
  std::vector<std::thread> left;
  bool resized = false;
  {
    std::lock_guard lock(FLock);
    if (FAccepting && workers > 0) {
      FQueueLimit = queueLimit;
      FWanted = workers;
      // FRunning still counts workers told to leave that have not yet done so: going from 4 to 2
      // and then to 3 before any has left starts none, and one leaves.
      for (; FRunning < FWanted; ++FRunning) FThreads.emplace_back([this] { Work(); });
      // Threads that left on an earlier shrink are joined here, so that they do not pile up.
      for (const std::thread::id id : FLeft) {
        const auto thread = std::find_if(FThreads.begin(), FThreads.end(),
                                         [id](const std::thread& t) { return t.get_id() == id; });
        left.push_back(std::move(*thread));
        FThreads.erase(thread);
      }
      FLeft.clear();
      resized = true;
    }
  }
  if (!resized) return Start(workers, queueLimit);
  FWorkArrived.notify_all();
  for (std::thread& thread : left) thread.join();
}

void WorkerPool::Stop() {
  std::vector<std::thread> threads;
  std::array<Queue, kShares> dropped;
  {
    std::lock_guard lock(FLock);
    FAccepting = false;
    FRunning = 0;
    FLeft.clear();
    threads.swap(FThreads);
    dropped.swap(FQueues);
  }
  FWorkArrived.notify_all();
  // A job already running is finished first, so Stop must not be called from a job: the worker
  // would join itself.
  for (std::thread& thread : threads) thread.join();
  // Dropped jobs are destroyed here, outside the lock: what they hold may take time to release.
}

WorkerPool::Admission WorkerPool::Submit(std::function<void()> job, Share share) {
  {
    std::lock_guard lock(FLock);
    if (!FAccepting) return Admission::kStopped;
    Queue& queue = FQueues.at(share);
    // Parked jobs keep their place: with a limit of 10, 7 waiting and 3 parked make the queue
    // full.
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
    // Goes to the front without a check of the limit, since Park kept its place.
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
  // The caller holds FLock and has made sure that a job waits, or this loop would not end.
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
    // Declared inside the loop, so a finished job releases what it holds before the worker takes
    // the lock again.
    std::function<void()> job;
    {
      std::unique_lock lock(FLock);
      FWorkArrived.wait(lock, [this] { return !FAccepting || AnyWaiting() || FRunning > FWanted; });
      // Checked before the queues, so a stopped pool starts no further job.
      if (!FAccepting) return;
      if (FRunning > FWanted) {
        --FRunning;
        FLeft.push_back(std::this_thread::get_id());
        return;
      }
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
