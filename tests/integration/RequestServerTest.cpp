#include "net/RequestServer.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "LoopbackClient.h"

namespace brindvel {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackClient;

// More than a loopback socket takes at once, in a pattern that shows a lost or repeated byte.
std::string LargerThanTheSocketBuffer() {
  std::string text;
  for (int i = 0; text.size() < 8 * 1024 * 1024; ++i) text += std::to_string(i) + ',';
  return text;
}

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

  // Sets the limits before Serve, recording the gate's events.
  void Limit(std::chrono::seconds idleTimeout, std::size_t maxConnections,
             const std::string& allowedHosts) {
    server.Gate().SetLimits({idleTimeout, maxConnections, AllowedHosts::Parse(allowedHosts)});
    server.Gate().SetEventLog([this](const std::string& message, int) {
      std::lock_guard lock(requestsLock);
      events.push_back(message);
    });
  }

  std::vector<std::string> Events() {
    std::lock_guard lock(requestsLock);
    return events;
  }

  std::mutex requestsLock;
  std::vector<std::string> requests;
  std::vector<std::string> events;
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> keepRunning =
      asio::make_work_guard(context);
  RequestServer server{context, [this](std::string request, RequestServer::ReplyFunction reply) {
                         {
                           std::lock_guard lock(requestsLock);
                           requests.push_back(request);
                         }
                         // "later" is answered from a thread of its own after a while; "slow"
                         // takes longer than the idle time-out of the tests.
                         const auto delay = request.starts_with("slow")    ? 1500ms
                                            : request.starts_with("later") ? 100ms
                                                                           : 0ms;
                         if (delay > 0ms) {
                           std::thread([request, reply, delay] {
                             std::this_thread::sleep_for(delay);
                             reply(request);
                           }).detach();
                           return;
                         }
                         if (request == "large") return reply(LargerThanTheSocketBuffer());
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

// The socket takes a part; the rest goes as the client reads, and the next request waits for it.
TEST_F(RequestServerTest, AReplyLargerThanTheSocketTakesReachesASlowReaderWhole) {
  Serve();
  LoopbackClient client(server.LocalPort());
  client.Send("large");
  std::this_thread::sleep_for(200ms);
  const std::string expected = LargerThanTheSocketBuffer();
  EXPECT_TRUE(client.ReceiveBytes(expected.size()) == expected);
  client.Send("pw&1");
  EXPECT_EQ(client.ReceiveSome(), "pw&1");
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

TEST_F(RequestServerTest, PeersOutsideTheAllowListAreClosedWithoutAByteAndNamedOnce) {
  Limit(0s, 0, "10.0.0.0/8 ::1");
  Serve();
  for (int attempt = 0; attempt < 2; ++attempt) {
    LoopbackClient stranger(server.LocalPort());
    stranger.Send("pw&1");
    EXPECT_EQ(stranger.ReceiveSome(), "");
    EXPECT_TRUE(stranger.SeesClose());
  }
  EXPECT_TRUE(Requests().empty());
  // The IPv4 peer came in on the dual-stack socket as ::ffff:127.0.0.1; it is named as IPv4.
  EXPECT_EQ(Events(),
            std::vector<std::string>{"Brindvel Warning: refused a connection to port " +
                                     std::to_string(server.LocalPort()) +
                                     " from 127.0.0.1, which AllowedHosts does not list"});
  if (testing::HostHasIpv6Loopback()) {
    LoopbackClient listed(server.LocalPort(), true);
    listed.Send("over ::1");
    EXPECT_EQ(listed.ReceiveSome(), "over ::1");
  }
  // IPv4 entries match IPv4-mapped peers.
  server.Gate().SetLimits({0s, 0, AllowedHosts::Parse("127.0.0.1")});
  LoopbackClient admitted(server.LocalPort());
  admitted.Send("welcome");
  EXPECT_EQ(admitted.ReceiveSome(), "welcome");
}

TEST_F(RequestServerTest, IdleConnectionsCloseButNotWhileTheirRequestIsAnsweredOrTheyKeepSending) {
  Limit(1s, 0, "");
  Serve();
  LoopbackClient idle(server.LocalPort());
  LoopbackClient waiting(server.LocalPort());
  LoopbackClient chatty(server.LocalPort());
  const auto opened = std::chrono::steady_clock::now();
  waiting.Send("slow");
  for (int i = 0; i < 3; ++i) {
    chatty.Send("tick");
    EXPECT_EQ(chatty.ReceiveSome(), "tick");
    std::this_thread::sleep_for(600ms);
  }
  // 1.8 s have passed: the idle one is gone; the others are there.
  EXPECT_TRUE(idle.SeesClose());
  EXPECT_EQ(waiting.ReceiveSome(), "slow");
  chatty.Send("still");
  EXPECT_EQ(chatty.ReceiveSome(), "still");
  // Once answered, the waiting one is idle too.
  EXPECT_TRUE(waiting.SeesClose());
  EXPECT_GE(std::chrono::steady_clock::now() - opened, 2500ms);
}

TEST_F(RequestServerTest, AtTheCapANewConnectionClosesTheOneIdleTheLongest) {
  Limit(0s, 3, "");
  Serve();
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<LoopbackClient>(server.LocalPort()));
    clients.back()->Send("first " + std::to_string(i));
    EXPECT_EQ(clients.back()->ReceiveSome(), "first " + std::to_string(i));
    std::this_thread::sleep_for(20ms);
  }
  // The first one speaks again: the second is now the one idle the longest.
  clients[0]->Send("again");
  EXPECT_EQ(clients[0]->ReceiveSome(), "again");
  LoopbackClient newcomer(server.LocalPort());
  newcomer.Send("new");
  EXPECT_EQ(newcomer.ReceiveSome(), "new");
  EXPECT_TRUE(clients[1]->SeesClose());
  for (const int kept : {0, 2}) {
    clients[kept]->Send("kept");
    EXPECT_EQ(clients[kept]->ReceiveSome(), "kept") << kept;
  }
}

TEST_F(RequestServerTest, AConnectionClosedWhileItsRequestIsAnsweredTakesTheLateReplySafely) {
  Limit(0s, 1, "");
  Serve();
  LoopbackClient waiting(server.LocalPort());
  waiting.Send("later");
  std::this_thread::sleep_for(20ms);
  // At a cap of one, the newcomer makes room by closing the one in flight.
  LoopbackClient newcomer(server.LocalPort());
  newcomer.Send("new");
  EXPECT_EQ(newcomer.ReceiveSome(), "new");
  EXPECT_TRUE(waiting.SeesClose());
  std::this_thread::sleep_for(200ms);  // the late reply has come and gone
  newcomer.Send("after");
  EXPECT_EQ(newcomer.ReceiveSome(), "after");
}

TEST_F(RequestServerTest, ARequestLongerThanTheCapGetsTheOversizeReplyAndIsClosed) {
  server.SetRequestCap(16, [](const std::string& head) { return "too long: " + head; });
  Serve();
  LoopbackClient fits(server.LocalPort());
  fits.Send("0123456789abcdef");
  EXPECT_EQ(fits.ReceiveSome(), "0123456789abcdef");
  {
    // Held, so that the whole request is waiting when it is read.
    std::promise<void> release = HoldLoop();
    LoopbackClient attacker(server.LocalPort());
    attacker.Send("0123456789abcdefX");
    std::this_thread::sleep_for(50ms);
    release.set_value();
    EXPECT_EQ(attacker.ReceiveSome(), "too long: 0123456789abcdef");
    EXPECT_TRUE(attacker.SeesClose());
  }
  EXPECT_EQ(Requests(), std::vector<std::string>{"0123456789abcdef"});
  fits.Send("still served");
  EXPECT_EQ(fits.ReceiveSome(), "still served");
}

// The reply echoes what it was given, so it is larger than the socket takes at once, and more of
// the request follows: the reply arrives whole, the rest of the request is dropped, and only then
// is the connection closed.
TEST_F(RequestServerTest, ARequestOfAHundredKibibytesGetsItsWholeOversizeReplyBeforeTheClose) {
  constexpr std::size_t kCap = 64 * 1024;
  server.SetRequestCap(kCap, [](const std::string& head) { return "too long:" + head; });
  Serve();
  std::string request;
  for (int i = 0; request.size() < 100 * 1024; ++i) request += std::to_string(i) + '&';
  LoopbackClient sender(server.LocalPort());
  {
    std::promise<void> release = HoldLoop();
    sender.Send(request);
    std::this_thread::sleep_for(50ms);
    release.set_value();
  }
  const std::string expected = "too long:" + request.substr(0, kCap);
  EXPECT_EQ(sender.ReceiveBytes(expected.size() + 1), expected);
  EXPECT_TRUE(sender.SeesClose());
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace brindvel
