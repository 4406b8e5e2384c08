/*
 * Runs jobs on threads that share one Core, which holds the queues, counts and flags under its own
 * lock. Submit, Resume and Continue put a job into its share's queue and wake a thread; Work takes
 * jobs out in turn and runs them without the lock. Start, Resize and the stops are serialized by
 * FThreadsLock, which is taken before the core's lock. Each start publishes a fresh Core, and each
 * thread owns a reference to the one it was started with.
 */
#include "lib/WorkerPool.h"

#include <algorithm>

namespace brindvel {

WorkerPool::~WorkerPool() {
  Stop();
}

void WorkerPool::Start(std::size_t workers, std::size_t queueLimit) {
  // Must come before the lock below, since Shut takes FThreadsLock itself and the mutex is not
  // recursive.
  Stop();
  std::lock_guard threadsLock(FThreadsLock);
  // A new generation: threads a stop left running keep the old one to themselves.
  auto core = std::make_shared<Core>();
  core->queueLimit = queueLimit;
  core->accepting = workers > 0;
  core->wanted = workers;
  core->running = workers;
  // Published only once filled in, so a Submit sees either the stopped old core or a complete new
  // one.
  FCore.store(core);
  for (std::size_t i = 0; i < workers; ++i) FThreads.emplace_back([core] { Work(core); });
}

void WorkerPool::Resize(std::size_t workers, std::size_t queueLimit) {
  std::vector<std::thread> left;
  bool resized = false;
  {
    std::lock_guard threadsLock(FThreadsLock);
    const std::shared_ptr<Core> core = FCore.load();
    std::lock_guard lock(core->lock);
    if (core->accepting && workers > 0) {
      core->queueLimit = queueLimit;
      core->wanted = workers;
      // Surplus threads that have not left yet still count: with 4 running and wanted raised from
      // 2 to 3, none is added and one leaves.
      for (; core->running < core->wanted; ++core->running) {
        FThreads.emplace_back([core] { Work(core); });
      }
      // Threads that left on an earlier shrink are joined here, so that they do not pile up.
      for (const std::thread::id id : core->left) {
        const auto thread = std::find_if(FThreads.begin(), FThreads.end(),
                                         [id](const std::thread& t) { return t.get_id() == id; });
        // The search finds its thread: an id enters left only while the pool accepts jobs, and its
        // thread stays in FThreads until taken out here or by Shut, which clears left.
        left.push_back(std::move(*thread));
        FThreads.erase(thread);
        // The system may give a joined thread's id to a new one; an old id kept in ended would
        // make Shut take that running thread for a finished one.
        std::erase(core->ended, id);
      }
      core->left.clear();
      resized = true;
    }
  }
  // Start takes both locks, so it is called only after the block has released them.
  if (!resized) return Start(workers, queueLimit);
  FCore.load()->workArrived.notify_all();
  for (std::thread& thread : left) thread.join();
}

void WorkerPool::Stop() {
  Shut(std::nullopt);
}

std::size_t WorkerPool::StopWithin(std::chrono::milliseconds grace) {
  return Shut(grace);
}

std::size_t WorkerPool::Shut(std::optional<std::chrono::milliseconds> grace) {
  // Taken before FThreadsLock, so waiting for another start or stop uses up the grace too.
  const auto deadline = std::chrono::steady_clock::now() + grace.value_or(std::chrono::hours(0));
  std::lock_guard threadsLock(FThreadsLock);
  const std::shared_ptr<Core> core = FCore.load();
  std::vector<std::thread> threads;
  std::array<Queue, kShares> dropped;
  {
    std::unique_lock lock(core->lock);
    core->accepting = false;
    threads.swap(FThreads);
    // Swapping in new queues also sets the parked counts to zero.
    dropped.swap(core->queues);
    core->workArrived.notify_all();
    // Every thread ends its loop once its job is done: a shrink's leavers have, the others do now.
    const auto allEnded = [&] {
      return std::all_of(threads.begin(), threads.end(), [&](const std::thread& thread) {
        return std::find(core->ended.begin(), core->ended.end(), thread.get_id()) !=
               core->ended.end();
      });
    };
    if (grace) {
      core->threadEnded.wait_until(lock, deadline, allEnded);
    } else {
      core->threadEnded.wait(lock, allEnded);
    }
  }
  std::size_t leftRunning = 0;
  for (std::thread& thread : threads) {
    // Looked up again because a thread may end after the wait timed out; it is then joined. A
    // detached one keeps the core alive through its own reference.
    std::unique_lock lock(core->lock);
    const bool ended =
        std::find(core->ended.begin(), core->ended.end(), thread.get_id()) != core->ended.end();
    lock.unlock();
    if (ended) {
      thread.join();
    } else {
      thread.detach();
      ++leftRunning;
    }
  }
  std::lock_guard lock(core->lock);
  core->running = 0;
  core->left.clear();
  core->ended.clear();
  // Dropped jobs are destroyed here, outside the core's lock: what they hold may take time to
  // release.
  return leftRunning;
}

WorkerPool::Admission WorkerPool::Submit(std::function<void()> job, Share share) {
  const std::shared_ptr<Core> shared = FCore.load();
  Core& core = *shared;
  {
    std::lock_guard lock(core.lock);
    if (!core.accepting) return Admission::kStopped;
    Queue& queue = core.queues.at(share);
    // Parked jobs count as queued: with a limit of 10, 7 queued and 3 parked refuse the next.
    if (queue.jobs.size() + queue.parked >= core.queueLimit) return Admission::kFull;
    queue.jobs.push_back(std::move(job));
  }
  core.workArrived.notify_one();
  return Admission::kQueued;
}

void WorkerPool::Park(Share share) {
  const std::shared_ptr<Core> shared = FCore.load();
  Core& core = *shared;
  std::lock_guard lock(core.lock);
  // A running job holds no queue place, so this can lift the share above its limit; Submit then
  // refuses until the sum falls below it.
  ++core.queues.at(share).parked;
}

WorkerPool::Admission WorkerPool::Resume(std::function<void()> job, Share share) {
  const std::shared_ptr<Core> shared = FCore.load();
  Core& core = *shared;
  {
    std::lock_guard lock(core.lock);
    if (!core.accepting) return Admission::kStopped;
    Queue& queue = core.queues.at(share);
    // A job parked before a restart no longer counts.
    if (queue.parked > 0) --queue.parked;
    // The parked place turns into a queued one, so the sum stays the same. Of several jobs
    // resumed, the last is taken first.
    queue.jobs.push_front(std::move(job));
  }
  core.workArrived.notify_one();
  return Admission::kQueued;
}

WorkerPool::Admission WorkerPool::Continue(std::function<void()> job, Share share) {
  const std::shared_ptr<Core> shared = FCore.load();
  Core& core = *shared;
  {
    std::lock_guard lock(core.lock);
    if (!core.accepting) return Admission::kStopped;
    // The parked count is left alone, as the running job never parked; going to the back lets
    // waiting jobs run between the steps.
    core.queues.at(share).jobs.push_back(std::move(job));
  }
  core.workArrived.notify_one();
  return Admission::kQueued;
}

bool WorkerPool::AnyWaiting(const Core& core) {
  for (const Queue& queue : core.queues) {
    if (!queue.jobs.empty()) return true;
  }
  return false;
}

std::function<void()> WorkerPool::TakeNext(Core& core) {
  // With nothing queued this would loop forever, so Work calls it only after AnyWaiting held under
  // the same lock. From share 0, with jobs in 0 and 2, it takes 0, passes over 1 and takes 2.
  for (;; core.nextShare = (core.nextShare + 1) % kShares) {
    auto& jobs = core.queues[core.nextShare].jobs;
    if (jobs.empty()) continue;
    std::function<void()> job = std::move(jobs.front());
    jobs.pop_front();
    core.nextShare = (core.nextShare + 1) % kShares;
    return job;
  }
}

void WorkerPool::Work(const std::shared_ptr<Core>& core) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(core->lock);
      core->workArrived.wait(lock, [&] {
        return !core->accepting || AnyWaiting(*core) || core->running > core->wanted;
      });
      // Leaving comes before taking a job: a stop abandons the queue, and a surplus thread leaves
      // queued jobs to the others.
      if (!core->accepting || core->running > core->wanted) {
        if (core->accepting) {
          // Lowered under the lock, so just the surplus leaves: from 4 to 2, the third thread sees
          // 2 > 2 fail and stays.
          --core->running;
          core->left.push_back(std::this_thread::get_id());
        }
        core->ended.push_back(std::this_thread::get_id());
        core->threadEnded.notify_all();
        return;
      }
      job = TakeNext(*core);
    }
    try {
      job();
    } catch (...) {
      // A job answers its own failures; one that escapes ends that job, never the worker.
    }
  }
}

}  // namespace brindvel
