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
#include "PollUntil.h"
#include "TestCertificates.h"
#include "TlsLoopbackClient.h"
#include "net/TlsContext.h"

namespace brindvel {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackClient;
using testing::TlsLoopbackClient;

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

// The same server with TLS from the first byte and the node's test certificate, as RequestTls on
// or verify sets it.
class RequestServerTlsTest : public RequestServerTest {
 protected:
  void ServeTls(RequestTls mode) {
    const std::string& directory = testing::TestCertificates();
    const TlsFiles files{directory + "node.pem", directory + "node.key", directory + "ca.pem"};
    server.SetTls(MakeTlsContexts({files, MuninTls::kDisabled, MetricsTls::kOff, mode}).request);
    server.Gate().SetCounters(counters);
    Serve();
  }

  ConnectionCounters counters;
};

TEST_F(RequestServerTlsTest, AnswersEachRequestAsInPlaintextOnAConnectionThatStaysOpen) {
  ServeTls(RequestTls::kOn);
  // A small receive buffer makes the large reply find the socket full.
  TlsLoopbackClient client(server.LocalPort(), "", "127.0.0.1", 4096);
  ASSERT_FALSE(client.Handshake());
  // Longer than the first read: the rest of its record is the same request.
  const std::string longer = "pw&" + std::string(2000, 'x');
  for (const std::string& request : {std::string("pw&1"), longer, std::string("pw&3")}) {
    client.Send(request);
    EXPECT_EQ(client.ReceiveUntil(request), request);
  }
  client.Send("silent");
  client.Send("large");
  const std::string expected = LargerThanTheSocketBuffer();
  EXPECT_TRUE(client.ReceiveBytes(expected.size()) == expected);
  client.Send("pw&1");
  EXPECT_EQ(client.ReceiveUntil("pw&1"), "pw&1");
  EXPECT_EQ(Requests(),
            (std::vector<std::string>{"pw&1", longer, "pw&3", "silent", "large", "pw&1"}));
  EXPECT_EQ(counters.tlsHandshakeFailures, 0u);
}

TEST_F(RequestServerTlsTest, ARequestLongerThanTheCapGetsTheOversizeReplyAndIsClosed) {
  server.SetRequestCap(16, [](const std::string& head) { return "too long: " + head; });
  ServeTls(RequestTls::kOn);
  TlsLoopbackClient attacker(server.LocalPort());
  ASSERT_FALSE(attacker.Handshake());
  attacker.Send("0123456789abcdefX");
  EXPECT_EQ(attacker.ReceiveUntil("cdef"), "too long: 0123456789abcdef");
  EXPECT_TRUE(attacker.SeesClose());
  EXPECT_TRUE(Requests().empty());
}

TEST_F(RequestServerTlsTest, VerifyServesOnlyCheckersWithACertificateOfTheCa) {
  Limit(0s, 0, "");
  ServeTls(RequestTls::kVerify);
  // Each from an address of its own: a peer's handshake failures warn once a minute.
  const struct {
    const char* certificate;
    const char* from;
    const char* refusal;  // none: served
  } cases[] = {
      {"client", "127.0.0.1", nullptr},
      {"", "127.0.0.2", "peer did not return a certificate"},
      {"stranger", "127.0.0.3", "unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    TlsLoopbackClient client(server.LocalPort(), c.certificate, c.from);
    // Under TLS 1.3 a refused client learns of it only when it reads.
    const bool handshake = !client.Handshake() && !client.Send("pw&1");
    const std::string reply = handshake ? client.ReceiveUntil("pw&1") : "";
    if (c.refusal == nullptr) {
      EXPECT_EQ(reply, "pw&1");
      continue;
    }
    EXPECT_EQ(reply, "") << c.from;
    EXPECT_TRUE(client.SeesClose()) << c.from;
  }
  EXPECT_TRUE(testing::PollUntil(2s, [&] { return Events().size() >= 2; }));
  EXPECT_EQ(counters.tlsHandshakeFailures, 2u);
  const std::vector<std::string> written = Events();
  ASSERT_EQ(written.size(), 2u) << ::testing::PrintToString(written);
  for (std::size_t i = 0; i < written.size(); ++i) {
    const auto& c = cases[i + 1];
    EXPECT_EQ(written[i].rfind("Brindvel Warning: TLS handshake with " + std::string(c.from) +
                                   " on port " + std::to_string(server.LocalPort()) + " failed: ",
                               0),
              0u)
        << written[i];
    EXPECT_NE(written[i].find(c.refusal), std::string::npos) << written[i];
  }
  EXPECT_EQ(Requests(), std::vector<std::string>{"pw&1"});
}

TEST_F(RequestServerTlsTest, PlaintextAndStalledHandshakesAreClosedWithinTheRulesAndCounted) {
  Limit(1s, 0, "");
  ServeTls(RequestTls::kOn);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a plaintext checker", "None&1"},
      {"nothing", ""},
      {"a record header and no more", std::string("\x16\x03\x01\x02\x00", 5)},
  };
  for (const auto& c : cases) {
    LoopbackClient client(server.LocalPort());
    if (!c.bytes.empty()) client.Send(c.bytes);
    EXPECT_EQ(client.ReceiveSome(), "") << c.name;
    EXPECT_TRUE(client.SeesClose()) << c.name;
  }
  EXPECT_EQ(counters.tlsHandshakeFailures, 3u);
  EXPECT_EQ(counters.timedOut, 2u);
  EXPECT_EQ(counters.open, 0);
  EXPECT_TRUE(Requests().empty());
  const std::vector<std::string> written = Events();
  ASSERT_EQ(written.size(), 1u) << ::testing::PrintToString(written);
  EXPECT_NE(written[0].find("on port " + std::to_string(server.LocalPort()) + " failed: "),
            std::string::npos)
      << written[0];
}

// Clients that connect and never finish their handshake take no more than the port's handshake
// budget, as on the Munin and metrics ports; the others are closed at once and counted, and once
// the stalled ones are gone a checker is served again.
TEST_F(RequestServerTlsTest, HandshakesPastTheBudgetAreRefusedAndCounted) {
  constexpr std::size_t kPastTheBudget = 16;
  ServeTls(RequestTls::kOn);
  {
    std::vector<std::unique_ptr<LoopbackClient>> stalled;
    for (std::size_t i = 0; i < ConnectionGate::kMaxHandshakes + kPastTheBudget; ++i) {
      stalled.push_back(std::make_unique<LoopbackClient>(server.LocalPort()));
    }
    EXPECT_TRUE(testing::PollUntil(
        2s, [&] { return counters.tlsHandshakeFailures.load() == kPastTheBudget; }));
    EXPECT_TRUE(stalled.back()->SeesClose());
    EXPECT_EQ(counters.open.load(), static_cast<std::int64_t>(ConnectionGate::kMaxHandshakes));
  }
  EXPECT_TRUE(testing::PollUntil(2s, [&] { return counters.open.load() == 0; }));
  TlsLoopbackClient checker(server.LocalPort());
  ASSERT_FALSE(checker.Handshake());
  checker.Send("pw&1");
  EXPECT_EQ(checker.ReceiveUntil("pw&1"), "pw&1");
}

TEST_F(RequestServerTlsTest, TheAllowListComesBeforeTheHandshakeAndTheCapEndsAStalledOne) {
  Limit(0s, 1, "127.0.0.1");
  ServeTls(RequestTls::kOn);
  {
    // Refused before any byte of TLS: no handshake failure.
    TlsLoopbackClient stranger(server.LocalPort(), "", "127.0.0.2");
    EXPECT_TRUE(stranger.Handshake());
  }
  EXPECT_TRUE(testing::PollUntil(2s, [&] { return counters.refused == 1u; }));
  EXPECT_EQ(counters.tlsHandshakeFailures, 0u);
  // At a cap of one, a checker makes room by closing the one that never starts its handshake.
  LoopbackClient stalled(server.LocalPort());
  std::this_thread::sleep_for(50ms);
  TlsLoopbackClient checker(server.LocalPort());
  ASSERT_FALSE(checker.Handshake());
  checker.Send("pw&1");
  EXPECT_EQ(checker.ReceiveUntil("pw&1"), "pw&1");
  EXPECT_TRUE(stalled.SeesClose());
  EXPECT_EQ(counters.tlsHandshakeFailures, 1u);
  const std::vector<std::string> written = Events();
  ASSERT_FALSE(written.empty());
  EXPECT_NE(written.back().find("not completed within the connection rules"), std::string::npos)
      << written.back();
}

}  // namespace
}  // namespace brindvel
