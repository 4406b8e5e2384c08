#include "metrics/SharedScrape.h"

namespace brindvel {

bool SharedScrape::Wait(Waiter waiter) {
  std::lock_guard lock(FLock);
  FWaiters.push_back(std::move(waiter));
  return FWaiters.size() == 1;
}

void SharedScrape::Run() {
  std::optional<std::string> page;
  try {
    page = FScrape();
  } catch (...) {
    // The waiters learn that there is no page.
  }
  Deliver(page);
}

void SharedScrape::Fail() {
  Deliver(std::nullopt);
}

void SharedScrape::Deliver(const std::optional<std::string>& page) {
  std::vector<Waiter> waiters;
  {
    std::lock_guard lock(FLock);
    waiters.swap(FWaiters);
  }
  // Outside the lock: a waiter may ask for the next scrape at once.
  for (const Waiter& waiter : waiters) waiter(page);
}

}  // namespace brindvel
