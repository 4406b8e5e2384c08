#include "lib/DeadlineProbes.h"

namespace brindvel {
namespace {

constexpr std::chrono::minutes kWarningInterval{1};
// A target's probe thread waits this long for its next call before it leaves.
constexpr std::chrono::seconds kThreadIdle{30};

}  // namespace

DeadlineProbes::DeadlineProbes(std::string kind, std::chrono::milliseconds deadline,
                               std::size_t mostStuck, Warning warning)
    : FKind(std::move(kind)),
      FDeadline(deadline),
      FMostStuck(mostStuck),
      FWarning(std::move(warning)) {}

bool DeadlineProbes::Take(std::unique_lock<std::mutex>& lock, const std::string& target,
                          std::chrono::steady_clock::time_point deadline) {
  State& state = *FState;
  const auto free = [&] {
    const auto found = state.targets.find(target);
    return found == state.targets.end() || !found->second.busy || found->second.stuck;
  };
  const bool waited = state.changed.wait_until(lock, deadline, free);
  const auto found = state.targets.find(target);
  if (!waited || (found != state.targets.end() && found->second.stuck) ||
      state.stuck >= FMostStuck) {
    ++state.failedAtOnce;
    return false;
  }
  state.targets[target].busy = true;
  return true;
}

bool DeadlineProbes::Hand(const std::string& target, std::function<void()> job) {
  Target& entry = FState->targets[target];
  entry.job = std::move(job);
  if (!entry.served) {
    try {
      std::thread([state = FState, target] { Serve(state, target); }).detach();
    } catch (...) {
      entry.job = nullptr;
      return false;
    }
    entry.served = true;
  }
  entry.jobArrived.notify_one();
  return true;
}

void DeadlineProbes::Release(const std::string& target) {
  const auto found = FState->targets.find(target);
  if (found != FState->targets.end()) {
    found->second.busy = false;
    if (!found->second.served) FState->targets.erase(found);
  }
  FState->changed.notify_all();
}

void DeadlineProbes::Abandon(const std::string& target) {
  FState->targets[target].stuck = true;
  ++FState->stuck;
  ++FState->timedOut;
  // Callers waiting for the target answer at once from now on.
  FState->changed.notify_all();
}

void DeadlineProbes::Serve(const std::shared_ptr<State>& state, const std::string& target) {
  std::unique_lock lock(state->lock);
  for (;;) {
    // The entry stays while its thread serves it.
    Target& entry = state->targets[target];
    if (!entry.jobArrived.wait_for(lock, kThreadIdle, [&] { return entry.job != nullptr; })) {
      entry.served = false;
      if (!entry.busy) state->targets.erase(target);
      return;
    }
    const std::function<void()> job = std::move(entry.job);
    entry.job = nullptr;
    lock.unlock();
    job();
    lock.lock();
    Target& returned = state->targets[target];
    if (returned.stuck) {
      returned.stuck = false;
      returned.busy = false;
      --state->stuck;
    }
    state->changed.notify_all();
  }
}

std::optional<std::string> DeadlineProbes::DueWarning(const std::string& target,
                                                      const std::string& what) {
  const auto now = std::chrono::steady_clock::now();
  auto& warned = FState->lastWarned;
  // Only the last minute's are kept: their number is bounded by the calls that can fail in it.
  std::erase_if(warned, [&](const auto& entry) { return now - entry.second >= kWarningInterval; });
  if (!FWarning || !warned.emplace(target, now).second) return std::nullopt;
  return what;
}

void DeadlineProbes::Tell(const std::optional<std::string>& warning) const {
  if (warning) FWarning(*warning);
}

std::string DeadlineProbes::TimedOutText(const std::string& target) const {
  return "Brindvel Warning: " + FKind + " " + target + " did not answer within " +
         std::to_string(FDeadline.count()) + " ms; it answers as failing until it does";
}

std::string DeadlineProbes::FailingText(const std::string& target) const {
  const auto found = FState->targets.find(target);
  if (found != FState->targets.end() && found->second.busy) {
    return "Brindvel Warning: " + FKind + " " + target +
           " still does not answer; it answers as failing until it does";
  }
  return "Brindvel Warning: " + FKind + " " + target +
         " was not asked: " + std::to_string(FState->stuck) +
         " calls that do not answer are left already";
}

bool DeadlineProbes::IsStuck(const std::string& target) const {
  std::lock_guard lock(FState->lock);
  const auto found = FState->targets.find(target);
  return found != FState->targets.end() && found->second.stuck;
}

DeadlineProbes::Counts DeadlineProbes::Read() const {
  std::lock_guard lock(FState->lock);
  Counts counts{FState->timedOut, FState->failedAtOnce, {}};
  for (const auto& [name, target] : FState->targets) {
    if (target.stuck) counts.stuck.push_back(name);
  }
  return counts;
}

}  // namespace brindvel
