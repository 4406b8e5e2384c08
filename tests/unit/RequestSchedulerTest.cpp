#include "service/RequestScheduler.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "FakePlatform.h"
#include "protocol/RequestTexts.h"

namespace brindvel {
namespace {

using namespace std::chrono_literals;

// The scheduler over the fakes, with no loop running: nothing here waits out a rate interval.
class RequestSchedulerTest : public ::testing::Test {
 protected:
  RequestSchedulerTest() { state.password.Set("pw"); }

  struct Answer {
    std::string reply;
    // Answered before ServerSocket1ClientRead returned, on the calling thread.
    bool inlined = false;
  };

  Answer Ask(const std::string& request) {
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> returned = false;
    scheduler.ServerSocket1ClientRead(request, [&returned, caller, promise](std::string reply) {
      promise->set_value({std::move(reply), !returned && std::this_thread::get_id() == caller});
    });
    returned = true;
    if (answer.wait_for(10s) != std::future_status::ready) return {"no reply", false};
    return answer.get();
  }

  std::string Count(const char* number) {
    ExpositionWriter writer;
    telemetry.Write(writer);
    const std::string series =
        "brindvel_requests_total{protocol=\"numbered\",request=\"" + std::string(number) + "\"} ";
    const std::size_t at = writer.Text().find(series);
    return at == std::string::npos ? "" : writer.Text().substr(at + series.size(), 1);
  }

  fakes::FakePlatform fake;
  TAgentState state;
  Telemetry telemetry;
  asio::io_context loop;
  RequestHandler handler{fake.platform, state};
  RequestScheduler scheduler{loop, handler, telemetry};
};

TEST_F(RequestSchedulerTest, AnswersOnTheLoopWhatCannotBlockAndOnAWorkerTheRest) {
  scheduler.StartWorkers();
  const struct {
    const char* request;
    const char* reply;
    bool inlined;
  } cases[] = {
      {"pw&3", "0", true},
      // Without the password a slow number is refused at once, never holding a worker.
      {"bad&9&/nowhere", texts::kWrongPassword, true},
      {"pw&9&/nowhere", texts::kFileNotFound, false},
  };
  for (const auto& c : cases) {
    const Answer answer = Ask(c.request);
    EXPECT_EQ(answer.reply, c.reply) << c.request;
    EXPECT_EQ(answer.inlined, c.inlined) << c.request;
  }
  // Counted once each by the number read on arrival, whatever the password.
  EXPECT_EQ(Count("9"), "2");
  EXPECT_EQ(Count("3"), "1");

  // Once the workers have stopped a slow request is answered where it comes.
  scheduler.Stop();
  const Answer stopped = Ask("pw&9&/nowhere");
  EXPECT_EQ(stopped.reply, texts::kFileNotFound);
  EXPECT_TRUE(stopped.inlined);
}

TEST_F(RequestSchedulerTest, AFullShareIsAnsweredAtOnceWithTheCatchAllReply) {
  scheduler.UseWorkers(1);
  scheduler.StartWorkers();
  std::promise<void> release;
  std::promise<void> running;
  std::shared_future<void> released = release.get_future().share();
  std::future<void> started = running.get_future();
  ASSERT_TRUE(scheduler.Submit(RequestScheduler::kRequestShare, [&running, released] {
    running.set_value();
    released.wait_for(10s);
  }));
  ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
  // One worker queues 16 jobs per share; the other shares stay open.
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(scheduler.Submit(RequestScheduler::kRequestShare, [] {}));
  }
  EXPECT_TRUE(scheduler.Submit(RequestScheduler::kMuninShare, [] {}));

  const Answer refused = Ask("pw&9&/nowhere");
  EXPECT_EQ(refused.reply, std::string(texts::kInternalError) + "9&/nowhere");
  EXPECT_TRUE(refused.inlined);
  EXPECT_EQ(fake.eventSource.Count("Brindvel Error: every worker is busy and the request queue "
                                   "is full"),
            1u);
  release.set_value();
  scheduler.Stop();
}

}  // namespace
}  // namespace brindvel
