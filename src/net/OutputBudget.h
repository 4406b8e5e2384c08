#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace brindvel {

// The output that every connection of the agent holds together, waiting for its client to read
// it: past the limit, the connection holding the most is closed, so clients that never read can
// pin no more than the limit between them. Safe from every thread; the limit may change while the
// servers run.
class OutputBudget {
 public:
  static constexpr std::size_t kDefaultMaxBytes = 64 * 1024 * 1024;

  // The output of one connection. closeForBudget is called, from the thread that pushed the total
  // past the limit and with the budget locked, when this one holds the most: it arranges the
  // close without calling back into the budget, and the share counts nothing from then on.
  class Share {
   public:
    Share(OutputBudget* budget, std::function<void()> closeForBudget);
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // False when the share is closed (now, or before): its connection goes, the bytes with it.
    bool Hold(std::size_t bytes);
    void Release(std::size_t bytes);

   private:
    friend class OutputBudget;
    OutputBudget* const FBudget;
    const std::function<void()> FCloseForBudget;
    // Guarded by the budget's lock.
    std::size_t FHeld = 0;
    bool FClosing = false;
  };

  explicit OutputBudget(std::size_t maxBytes = kDefaultMaxBytes) : FMaxBytes(maxBytes) {}
  // 0: no limit.
  void SetMaxBytes(std::size_t maxBytes) { FMaxBytes = maxBytes; }
  std::size_t HeldBytes() const;

 private:
  // Closes the shares holding the most until the total is within the limit again; locked.
  void Enforce();

  std::atomic<std::size_t> FMaxBytes;
  mutable std::mutex FLock;
  std::size_t FHeld = 0;
  std::unordered_set<Share*> FShares;
};

}  // namespace brindvel
