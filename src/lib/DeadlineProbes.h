#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brindvel {

// Calls into the system that may never return (a drive or a path on a mount whose server has
// died, a share that no longer answers) run on a probe thread of their target's own while the
// caller waits for at most the deadline. A call that passes it is left to finish by itself: the
// thread is detached and holds only what the call was given and this object's shared state, so
// nothing ever waits for it, nor frees what it uses. Until it returns its target answers as
// failing at once. A target runs one call at a time, so at most one is ever left per target, and
// at most mostStuck in all. A target's thread serves its next calls too, and leaves after a while
// without any. Callable from any thread.
class DeadlineProbes {
 public:
  struct Counts {
    std::uint64_t timedOut = 0;      // calls that passed the deadline
    std::uint64_t failedAtOnce = 0;  // calls answered as failing without being made
    std::vector<std::string> stuck;  // the targets whose call has not returned, in name order
  };
  // A text for the event log: a target passed the deadline or answers as failing; at most once a
  // minute per target.
  using Warning = std::function<void(const std::string& text)>;

  // kind names a target in the warnings, such as "drive" or "volume".
  DeadlineProbes(std::string kind, std::chrono::milliseconds deadline, std::size_t mostStuck,
                 Warning warning);

  // The call's answer when it returned within the deadline; empty when it did not, when the
  // target's call from before has not returned yet, or when mostStuck calls are left already. A
  // call that throws answers empty too.
  template <class Answer>
  std::optional<Answer> Ask(const std::string& target, std::function<Answer()> call);

  // The target's call from before has not returned: for a quick check that makes no call.
  bool IsStuck(const std::string& target) const;

  Counts Read() const;

 private:
  struct Target {
    bool busy = false;          // a call is asked of it: running, or left past its deadline
    bool stuck = false;         // left past its deadline
    bool served = false;        // its probe thread runs
    std::function<void()> job;  // the call handed to the thread
    std::condition_variable jobArrived;
  };
  // What the probe threads share with the callers; it lives as long as the last of them.
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, Target> targets;
    std::size_t stuck = 0;
    std::uint64_t timedOut = 0;
    std::uint64_t failedAtOnce = 0;
    std::map<std::string, std::chrono::steady_clock::time_point> lastWarned;
  };

  // Each of these runs with the lock held. Take marks the target busy for one call, waiting
  // while another call of it runs; false, counted, when the target or the whole is stuck, or the
  // target stays busy past the deadline.
  bool Take(std::unique_lock<std::mutex>& lock, const std::string& target,
            std::chrono::steady_clock::time_point deadline);
  // Hands the job to the target's thread, starting one when it has none; false when no thread
  // can be started.
  bool Hand(const std::string& target, std::function<void()> job);
  // After a call that returned in time, or that could not be made.
  void Release(const std::string& target);
  // After a call past its deadline: left to end by itself.
  void Abandon(const std::string& target);
  // A target's probe thread: runs its calls until none comes for a while. A call that returns
  // frees a target left stuck.
  static void Serve(const std::shared_ptr<State>& state, const std::string& target);
  // The warning to write once the lock is let go, unless one was written for the target within
  // the last minute.
  std::optional<std::string> DueWarning(const std::string& target, const std::string& what);
  void Tell(const std::optional<std::string>& warning) const;
  std::string TimedOutText(const std::string& target) const;
  // A call not made: its target, or too many others, have not answered.
  std::string FailingText(const std::string& target) const;

  const std::string FKind;
  const std::chrono::milliseconds FDeadline;
  const std::size_t FMostStuck;
  const Warning FWarning;
  const std::shared_ptr<State> FState = std::make_shared<State>();
};

template <class Answer>
std::optional<Answer> DeadlineProbes::Ask(const std::string& target, std::function<Answer()> call) {
  const auto deadline = std::chrono::steady_clock::now() + FDeadline;
  struct Outcome {
    bool done = false;
    std::optional<Answer> answer;
  };
  auto outcome = std::make_shared<Outcome>();
  std::unique_lock lock(FState->lock);
  if (!Take(lock, target, deadline)) {
    const auto warning = DueWarning(target, FailingText(target));
    lock.unlock();
    Tell(warning);
    return std::nullopt;
  }
  const auto job = [state = FState, outcome, call = std::move(call)] {
    std::optional<Answer> answer;
    try {
      answer = call();
    } catch (...) {
      // A call that fails answers as failing.
    }
    std::lock_guard returned(state->lock);
    outcome->answer = std::move(answer);
    outcome->done = true;
  };
  if (!Hand(target, job)) {
    // No thread for the call: it fails, and its target is free again.
    Release(target);
    return std::nullopt;
  }
  // Checked once more at the deadline, under the lock the probe thread reports with.
  if (FState->changed.wait_until(lock, deadline, [&] { return outcome->done; })) {
    Release(target);
    return std::move(outcome->answer);
  }
  Abandon(target);
  const auto warning = DueWarning(target, TimedOutText(target));
  lock.unlock();
  Tell(warning);
  return std::nullopt;
}

}  // namespace brindvel
