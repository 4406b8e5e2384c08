#include "metrics/SharedScrape.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brindvel {
namespace {

// Scrapers that come while a scrape runs take its page; the next one after it ends makes a new
// one; without a scrape every waiter learns that there is no page.
TEST(SharedScrape, ScrapersDuringAScrapeShareItsPage) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> scrapes{0};
  SharedScrape scrape([&] {
    released.wait();
    return "page " + std::to_string(++scrapes);
  });
  std::vector<std::optional<std::string>> pages(3);
  std::atomic<int> answered{0};
  const auto waiter = [&](int index) {
    return [&, index](const std::optional<std::string>& page) {
      pages[index] = page;
      ++answered;
    };
  };

  ASSERT_TRUE(scrape.Wait(waiter(0)));
  std::thread worker([&] { scrape.Run(); });
  EXPECT_FALSE(scrape.Wait(waiter(1)));
  EXPECT_FALSE(scrape.Wait(waiter(2)));
  release.set_value();
  worker.join();
  EXPECT_EQ(answered, 3);
  EXPECT_EQ(scrapes, 1);
  for (const auto& page : pages) EXPECT_EQ(page, "page 1");

  std::optional<std::string> next;
  ASSERT_TRUE(scrape.Wait([&](const std::optional<std::string>& page) { next = page; }));
  scrape.Run();
  EXPECT_EQ(next, "page 2");

  bool toldNothing = false;
  ASSERT_TRUE(scrape.Wait([&](const std::optional<std::string>& page) { toldNothing = !page; }));
  scrape.Fail();
  EXPECT_TRUE(toldNothing);
}

}  // namespace
}  // namespace brindvel
