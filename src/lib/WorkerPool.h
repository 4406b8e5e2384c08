#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brindvel {

// A fixed number of threads taking jobs from one queue of bounded length, so that a flood of work
// costs a refusal instead of memory. Callable from any thread.
class WorkerPool {
 public:
  enum class Admission { kQueued, kFull, kStopped };

  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts that many threads (none: every job is refused as stopped); a running pool is stopped
  // first.
  void Start(std::size_t workers, std::size_t queueLimit);
  // Runs that many threads for the jobs from now on, keeping the queued ones: added threads start
  // at once, surplus ones leave as they finish their job. A stopped pool, or one asked for none,
  // is started anew.
  void Resize(std::size_t workers, std::size_t queueLimit);
  // Drops the jobs still queued, lets the running ones finish and joins every thread.
  void Stop();
  // Queues the job unless the pool is stopped or its queue, with the parked jobs, holds queueLimit
  // jobs already.
  Admission Submit(std::function<void()> job);
  // Tells that a running job goes on later, after a wait outside the pool: until it comes back it
  // holds a place within the queue's bound.
  void Park();
  // Queues the rest of a parked job ahead of the waiting ones and whatever the bound, since it was
  // admitted already; refused only when the pool is stopped.
  Admission Resume(std::function<void()> job);

 private:
  void Work();

  std::mutex FLock;
  std::condition_variable FWorkArrived;
  std::deque<std::function<void()>> FQueue;
  std::vector<std::thread> FThreads;
  // Threads meant to run, threads that do, and those that left after a shrink, to be joined.
  std::size_t FWanted = 0;
  std::size_t FRunning = 0;
  std::vector<std::thread::id> FLeft;
  std::size_t FQueueLimit = 0;
  std::size_t FParked = 0;
  bool FAccepting = false;
};

}  // namespace brindvel
