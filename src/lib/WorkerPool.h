#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brindvel {

// A fixed number of threads taking jobs from queues of bounded length, so that a flood of work
// costs a refusal instead of memory. Each kind of work (a share) has a queue of its own, and the
// threads take from the shares in turn, so a flood of one kind delays the others by one job at
// most. Callable from any thread.
class WorkerPool {
 public:
  enum class Admission { kQueued, kFull, kStopped };
  using Share = std::size_t;
  static constexpr std::size_t kShares = 3;

  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts that many threads (none: every job is refused as stopped), each share's queue bounded
  // to queueLimit; a running pool is stopped first.
  void Start(std::size_t workers, std::size_t queueLimit);
  // Runs that many threads for the jobs from now on, keeping the queued ones: added threads start
  // at once, surplus ones leave as they finish their job. A stopped pool, or one asked for none,
  // is started anew.
  void Resize(std::size_t workers, std::size_t queueLimit);
  // Drops the jobs still queued, lets the running ones finish and joins every thread.
  void Stop();
  // Queues the job in its share unless the pool is stopped or that share's queue, with its parked
  // jobs, holds queueLimit jobs already.
  Admission Submit(std::function<void()> job, Share share = 0);
  // Tells that a running job goes on later, after a wait outside the pool: until it comes back it
  // holds a place within its share's bound.
  void Park(Share share = 0);
  // Queues the rest of a parked job ahead of the waiting ones of its share and whatever the bound,
  // since it was admitted already; refused only when the pool is stopped.
  Admission Resume(std::function<void()> job, Share share = 0);

 private:
  struct Queue {
    std::deque<std::function<void()>> jobs;
    std::size_t parked = 0;
  };

  void Work();
  // The next job, taken from the shares in turn; the lock is held and some share has one.
  std::function<void()> TakeNext();
  bool AnyWaiting() const;

  std::mutex FLock;
  std::condition_variable FWorkArrived;
  std::array<Queue, kShares> FQueues;
  Share FNextShare = 0;
  std::vector<std::thread> FThreads;
  // Threads meant to run, threads that do, and those that left after a shrink, to be joined.
  std::size_t FWanted = 0;
  std::size_t FRunning = 0;
  std::vector<std::thread::id> FLeft;
  std::size_t FQueueLimit = 0;
  bool FAccepting = false;
};

}  // namespace brindvel
