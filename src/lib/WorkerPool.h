#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
  // Stop with a bound: the threads whose job has not finished within the grace are left to end
  // by themselves (a call to the system that never returns), never joined; their number. The
  // jobs of such threads still hold what they use: the process is meant to end without freeing it.
  std::size_t StopWithin(std::chrono::milliseconds grace);
  // Queues the job in its share unless the pool is stopped or that share's queue, with its parked
  // jobs, holds queueLimit jobs already.
  Admission Submit(std::function<void()> job, Share share = 0);
  // Tells that a running job goes on later, after a wait outside the pool: until it comes back it
  // holds a place within its share's bound.
  void Park(Share share = 0);
  // Queues the rest of a parked job ahead of the waiting ones of its share and whatever the bound,
  // since it was admitted already; refused only when the pool is stopped.
  Admission Resume(std::function<void()> job, Share share = 0);
  // Queues the next step of a job admitted already (a reply made in pieces, one at a time) behind
  // the waiting ones of its share, whatever the bound; refused only when the pool is stopped.
  Admission Continue(std::function<void()> job, Share share = 0);

 private:
  struct Queue {
    std::deque<std::function<void()>> jobs;
    std::size_t parked = 0;
  };
  // What the threads share: a thread left running by a stop keeps its own, so that it never
  // touches the pool, or a restarted pool's jobs, when its job returns at last.
  struct Core {
    std::mutex lock;
    std::condition_variable workArrived;
    std::condition_variable threadEnded;
    std::array<Queue, kShares> queues;
    Share nextShare = 0;
    // Threads meant to run, threads that do, and those that left after a shrink, to be joined.
    std::size_t wanted = 0;
    std::size_t running = 0;
    std::vector<std::thread::id> left;
    // Threads whose loop has ended, for a stop to join.
    std::vector<std::thread::id> ended;
    std::size_t queueLimit = 0;
    bool accepting = false;
  };

  // Stops taking jobs; the threads to join or leave, and the jobs dropped.
  std::size_t Shut(std::optional<std::chrono::milliseconds> grace);
  static void Work(const std::shared_ptr<Core>& core);
  // The next job, taken from the shares in turn; the lock is held and some share has one.
  static std::function<void()> TakeNext(Core& core);
  static bool AnyWaiting(const Core& core);

  std::mutex FThreadsLock;
  std::vector<std::thread> FThreads;
  // Replaced by a restart while others may read it.
  std::atomic<std::shared_ptr<Core>> FCore{std::make_shared<Core>()};
};

}  // namespace brindvel
