#include "net/RequestServer.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "LoopbackClient.h"

namespace brindvel {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackClient;

// A request server whose handler answers each request with its own text ("silent" gets the
// empty reply), running on a loop thread of its own as the message loop runs it.
class RequestServerTest : public ::testing::Test {
 protected:
  ~RequestServerTest() override {
    if (loop.joinable()) {
      context.stop();
      loop.join();
    }
  }

  void Serve() {
    server.SetActive(true);
    loop = std::thread([this] { context.run(); });
  }

  // Holds the loop until the returned promise is set, so that data piles up meanwhile.
  std::promise<void> HoldLoop() {
    std::promise<void> release;
    asio::post(context, [held = release.get_future().share()] { held.wait(); });
    return release;
  }

  std::vector<std::string> Requests() {
    std::lock_guard lock(requestsLock);
    return requests;
  }

  std::mutex requestsLock;
  std::vector<std::string> requests;
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> keepRunning =
      asio::make_work_guard(context);
  RequestServer server{context, [this](std::string request, RequestServer::ReplyFunction reply) {
                         {
                           std::lock_guard lock(requestsLock);
                           requests.push_back(request);
                         }
                         if (request.starts_with("later")) {
                           // Answered from a thread of its own after a while.
                           std::thread([request, reply] {
                             std::this_thread::sleep_for(100ms);
                             reply(request);
                           }).detach();
                           return;
                         }
                         reply(request == "silent" ? std::string() : request);
                       }};
  std::thread loop;
};

TEST_F(RequestServerTest, AnswersEveryReadOnceWithoutTerminatorOnAConnectionThatStaysOpen) {
  Serve();
  LoopbackClient client(server.LocalPort());
  client.Send("pw&1");
  EXPECT_EQ(client.ReceiveSome(), "pw&1");
  EXPECT_TRUE(client.StaysSilent(100ms));

  client.Send("pw&3");
  EXPECT_EQ(client.ReceiveSome(), "pw&3");
  EXPECT_EQ(Requests(), (std::vector<std::string>{"pw&1", "pw&3"}));
}

TEST_F(RequestServerTest, RequestsWaitingTogetherAreOneRequestWithOneReply) {
  Serve();
  std::promise<void> release = HoldLoop();
  LoopbackClient client(server.LocalPort());
  client.Send("pw&3");
  client.Send("pw&1");
  std::this_thread::sleep_for(100ms);
  release.set_value();

  EXPECT_EQ(client.ReceiveSome(), "pw&3pw&1");
  EXPECT_TRUE(client.StaysSilent(100ms));
  EXPECT_EQ(Requests(), std::vector<std::string>{"pw&3pw&1"});
}

TEST_F(RequestServerTest, EmptyReplySendsNothingAndKeepsTheConnection) {
  Serve();
  LoopbackClient client(server.LocalPort());
  client.Send("silent");
  EXPECT_TRUE(client.StaysSilent(200ms));
  client.Send("after");
  EXPECT_EQ(client.ReceiveSome(), "after");
}

TEST_F(RequestServerTest, AReplyFromAnotherThreadGoesToItsConnectionBeforeItsNextRequestIsRead) {
  Serve();
  LoopbackClient waiting(server.LocalPort());
  LoopbackClient other(server.LocalPort());
  waiting.Send("later 1");
  other.Send("meanwhile");
  EXPECT_EQ(other.ReceiveSome(), "meanwhile");
  waiting.Send("next");
  // The two replies may arrive in one read; their order is what counts.
  EXPECT_EQ(waiting.ReceiveUntil("next"), "later 1next");
  EXPECT_EQ(Requests(), (std::vector<std::string>{"later 1", "meanwhile", "next"}));
}

TEST_F(RequestServerTest, ClientsThatResetDoNotDisturbTheOthers) {
  Serve();
  LoopbackClient steady(server.LocalPort());
  {
    // Its request is read and answered after it has reset, so the reply's send fails.
    std::promise<void> release = HoldLoop();
    LoopbackClient resetter(server.LocalPort());
    resetter.Send("pw&1");
    resetter.Reset();
    std::this_thread::sleep_for(50ms);
    release.set_value();
  }
  steady.Send("still here");
  EXPECT_EQ(steady.ReceiveSome(), "still here");
  LoopbackClient newcomer(server.LocalPort());
  newcomer.Send("welcome");
  EXPECT_EQ(newcomer.ReceiveSome(), "welcome");
}

TEST_F(RequestServerTest, ServesIpv4AndIpv6LoopbackOnOnePort) {
  Serve();
  LoopbackClient v4(server.LocalPort());
  v4.Send("over IPv4");
  EXPECT_EQ(v4.ReceiveSome(), "over IPv4");
  if (!testing::HostHasIpv6Loopback()) GTEST_SKIP() << "This host has no ::1";
  LoopbackClient v6(server.LocalPort(), true);
  v6.Send("over IPv6");
  EXPECT_EQ(v6.ReceiveSome(), "over IPv6");
}

TEST_F(RequestServerTest, PortTakenByAnotherListenerFailsTheActivation) {
  asio::ip::tcp::acceptor blocker(context, {asio::ip::address_v4::any(), 0});
  server.SetPort(blocker.local_endpoint().port());
  EXPECT_THROW(server.SetActive(true), std::system_error);
  EXPECT_FALSE(server.Active());
}

TEST_F(RequestServerTest, PortOutsideTheRangeFailsTheActivation) {
  for (const std::int64_t port : {std::int64_t{-1}, std::int64_t{65536}, std::int64_t{1} << 40}) {
    server.SetPort(port);
    EXPECT_THROW(server.SetActive(true), std::out_of_range) << port;
    EXPECT_FALSE(server.Active()) << port;
  }
}

}  // namespace
}  // namespace brindvel
