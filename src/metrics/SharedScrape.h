#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brindvel {

// One scrape at a time for however many scrapers: one that asks while a scrape runs takes that
// scrape's page, so a flood of scrapes costs one scrape's work. Safe from every thread.
class SharedScrape {
 public:
  // Gets the page, or nothing when no scrape could run.
  using Waiter = std::function<void(const std::optional<std::string>& page)>;

  explicit SharedScrape(std::function<std::string()> scrape) : FScrape(std::move(scrape)) {}

  // Adds the waiter. True when no scrape ran for it yet: the caller then has Run called, or Fail.
  bool Wait(Waiter waiter);
  // Scrapes once and gives the page to every waiter added before it ended.
  void Run();
  // No scrape can run now: every waiter gets nothing.
  void Fail();

 private:
  void Deliver(const std::optional<std::string>& page);

  const std::function<std::string()> FScrape;
  std::mutex FLock;
  std::vector<Waiter> FWaiters;
};

}  // namespace brindvel
