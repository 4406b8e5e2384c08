/*
 * Drives an HttpServer through real loopback sockets, in plaintext and over TLS, and compares
 * whole replies, closes, counters and warnings with what they should be. A test starts the server
 * through Serve or ServeTls and then plays the client on its own thread, while the server's work
 * runs on the loop thread. The handler echoes the method and target, so the exact reply can be
 * built in advance. Once the loop runs, the server is deactivated or destroyed through work posted
 * to it.
 */
#include "net/HttpServer.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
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

const std::string kRequest = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";

// The reply to a request of the echo handler below.
std::string Echo(const std::string& method, const std::string& target, bool keepAlive = true) {
  // The length is taken from the body even when HEAD leaves it out: "HEAD /b" announces 7 bytes
  // and sends none.
  const std::string body = method + " " + target;
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + (keepAlive ? "" : "Connection: close\r\n") +
         "\r\n" + (method == "HEAD" ? "" : body);
}

const std::string kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 12\r\nConnection: close\r\n\r\nBad Request\n";

// More than a loopback socket takes at once, in a pattern that shows a lost or repeated byte.
std::string LargerThanTheSocketBuffer() {
  // Yields "0,1,2,3," and so on, stopping at the first number that brings the text to 8 MiB, so it
  // may run a few bytes over. The handler and the test build it separately and get the same text.
  std::string text;
  for (int i = 0; text.size() < 8 * 1024 * 1024; ++i) text += std::to_string(i) + ',';
  return text;
}

// The whole answer to "/large".
std::string LargePageAnswer() {
  const std::string page = LargerThanTheSocketBuffer();
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\n\r\n" + page;
}

// An HTTP server on an ephemeral port, on a loop thread of its own as the main loop runs it, whose
// handler answers with the request's method and target ("/later" from another thread, "/large"
// with a page larger than the socket takes); HTTPS when a test sets the TLS context first.
class HttpServerTest : public ::testing::Test {
 protected:
  // Not joinable means that no loop was started, and the members then clean up by themselves.
  // Otherwise the server is destroyed on the loop thread, where its handlers run. The reset is
  // queued before the guard is dropped; the other way round run() could return with the server
  // still alive.
  ~HttpServerTest() override {
    if (!loop.joinable()) return;
    asio::post(context, [this] { server.reset(); });
    keepRunning.reset();
    loop.join();
  }

  // Sets everything up before the loop thread starts, so nothing here needs posting. The request
  // limits go in at construction, the connection rules to the gate. Tests read LocalPort as soon
  // as this returns, so the listener has to be open by then.
  void Serve(ConnectionLimits rules = {}, HttpLimits limits = {}) {
    server = std::make_unique<HttpServer>(
        context,
        [](const HttpRequest& request, HttpRespond respond) {
          if (request.target == "/fail") throw std::runtime_error("no page");
          HttpResponse response;
          response.body = request.target == "/large" ? LargerThanTheSocketBuffer()
                                                     : request.method + " " + request.target;
          if (request.target != "/later") return respond(std::move(response));
          // The thread holds copies of both, since the handler's call may have returned, and its
          // locals ended, before the thread answers.
          std::thread([respond, response] { respond(response); }).detach();
        },
        limits);
    server->Gate().SetLimits(std::move(rules));
    server->Gate().SetCounters(counters);
    // Called while the loop runs, whereas tests read the list from their own thread, hence the
    // lock.
    server->Gate().SetEventLog([this](const std::string& message, int) {
      std::lock_guard lock(warningsLock);
      warnings.push_back(message);
    });
    server->SetTls(tls);
    server->SetActive(true);
    loop = std::thread([this] { context.run(); });
  }

  asio::io_context context;
  // Without it run() would return as soon as the server had nothing pending, and work posted later
  // would not run.
  asio::executor_work_guard<asio::io_context::executor_type> keepRunning =
      asio::make_work_guard(context);
  ConnectionCounters counters;
  std::shared_ptr<asio::ssl::context> tls;
  std::mutex warningsLock;
  std::vector<std::string> warnings;
  std::unique_ptr<HttpServer> server;
  std::thread loop;
};

TEST_F(HttpServerTest, KeepsTheConnectionAndAnswersPipelinedRequestsInOrder) {
  Serve();
  LoopbackClient client(server->LocalPort());
  client.Send(kRequest);
  EXPECT_EQ(client.ReceiveUntil(Echo("GET", "/a")), Echo("GET", "/a"));
  // Three requests in one send. The HEAD reply has no body, so the next status line must follow
  // its blank line directly, and the last request asks for the close.
  const std::string three = "HEAD /b HTTP/1.1\r\nHost: x\r\n\r\n" + kRequest +
                            "GET /c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const std::string answers = Echo("HEAD", "/b") + Echo("GET", "/a") + Echo("GET", "/c", false);
  client.Send(three);
  EXPECT_EQ(client.ReceiveUntil(answers), answers);
  EXPECT_TRUE(client.SeesClose());
  EXPECT_EQ(counters.accepted, 1u);
}

TEST_F(HttpServerTest, AnswersFromAnotherThreadAndSendsALargePageWholeToASlowReader) {
  Serve();
  LoopbackClient client(server->LocalPort());
  // Both requests go out together, so "/large" is already waiting while "/later" is answered from
  // the other thread; its page must not overtake that answer.
  client.Send("GET /later HTTP/1.1\r\nHost: x\r\n\r\nGET /large HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(client.ReceiveUntil(Echo("GET", "/later")), Echo("GET", "/later"));
  // Nothing is read meanwhile, so the page fills the socket buffers and the server cannot write it
  // in one go.
  std::this_thread::sleep_for(200ms);
  const std::string answer = LargePageAnswer();
  EXPECT_TRUE(client.ReceiveBytes(answer.size()) == answer);
}

TEST_F(HttpServerTest, AFailedAnswerIsAServerErrorAndTheConnectionGoesOn) {
  Serve();
  LoopbackClient client(server->LocalPort());
  const std::string failed =
      "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 22\r\n\r\nInternal Server Error\n";
  client.Send("GET /fail HTTP/1.1\r\nHost: x\r\n\r\n" + kRequest);
  EXPECT_EQ(client.ReceiveUntil(failed + Echo("GET", "/a")), failed + Echo("GET", "/a"));
}

TEST_F(HttpServerTest, ARequestSentInPiecesIsAnsweredOnce) {
  Serve();
  LoopbackClient client(server->LocalPort());
  for (const char c : kRequest) {
    client.Send(std::string(1, c));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(client.ReceiveUntil(Echo("GET", "/a")), Echo("GET", "/a"));
  EXPECT_TRUE(client.StaysSilent(100ms));
}

TEST_F(HttpServerTest, MalformedOrOversizedRequestsGetBadRequestAndTheConnectionEnds) {
  Serve();
  // A missing Host; a head that passes the size limit before its blank line; a request line that
  // passes its limit with no line end. The last two must be refused without waiting for the rest,
  // which is not sent.
  const std::string cases[] = {
      "GET /a HTTP/1.1\r\n\r\n",
      "GET /a HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(http::kMaxHeadBytes, 'p'),
      std::string(http::kMaxRequestLineBytes + 10, 'G'),
  };
  for (const std::string& bytes : cases) {
    LoopbackClient client(server->LocalPort());
    client.Send(bytes);
    EXPECT_EQ(client.ReceiveUntil(kBadRequest), kBadRequest) << bytes.substr(0, 40);
    EXPECT_TRUE(client.SeesClose());
  }
  // A body is never read: the reply is the last thing on its connection.
  LoopbackClient client(server->LocalPort());
  // Read as a body, the first 4 bytes of the next request would be "GET "; the server answers the
  // POST, announces the close and leaves what follows unanswered.
  client.Send("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\n" + kRequest);
  EXPECT_EQ(client.ReceiveUntil(Echo("POST", "/a", false)), Echo("POST", "/a", false));
  EXPECT_TRUE(client.SeesClose());
}

TEST_F(HttpServerTest, PeersOutsideTheAllowListAreClosedWithoutAByteAndCounted) {
  // The time-out and the cap are both zero, and the listed client is still served, so the allow
  // list alone decides here.
  Serve({0s, 0, AllowedHosts::Parse("127.0.0.2/32, ::1")});
  LoopbackClient stranger(server->LocalPort());
  stranger.Send(kRequest);
  EXPECT_EQ(stranger.ReceiveSome(), "");
  EXPECT_TRUE(stranger.SeesClose());
  LoopbackClient listed(server->LocalPort(), false, "127.0.0.2");
  listed.Send(kRequest);
  EXPECT_EQ(listed.ReceiveUntil(Echo("GET", "/a")), Echo("GET", "/a"));
  EXPECT_EQ(counters.refused, 1u);
  EXPECT_EQ(counters.accepted, 1u);
}

TEST_F(HttpServerTest, AnIdleConnectionIsClosedAndCounted) {
  Serve({1s, 0, AllowedHosts()});
  LoopbackClient client(server->LocalPort());
  client.Send(kRequest);
  EXPECT_EQ(client.ReceiveUntil(Echo("GET", "/a")), Echo("GET", "/a"));
  EXPECT_TRUE(client.SeesClose());
  EXPECT_EQ(counters.timedOut, 1u);
  EXPECT_EQ(counters.open, 0);
}

TEST_F(HttpServerTest, AtTheCapTheLongestIdleConnectionMakesRoom) {
  Serve({0s, 2, AllowedHosts()});
  LoopbackClient oldest(server->LocalPort());
  std::this_thread::sleep_for(20ms);
  LoopbackClient younger(server->LocalPort());
  younger.Send(kRequest);
  EXPECT_EQ(younger.ReceiveUntil(Echo("GET", "/a")), Echo("GET", "/a"));
  LoopbackClient newest(server->LocalPort());
  newest.Send(kRequest);
  EXPECT_EQ(newest.ReceiveUntil(Echo("GET", "/a")), Echo("GET", "/a"));
  // The third connection goes over the cap of 2. The oldest, which has sent nothing, gives way,
  // and younger is still answered, which leaves two open.
  EXPECT_TRUE(oldest.SeesClose());
  younger.Send(kRequest);
  EXPECT_EQ(younger.ReceiveUntil(Echo("GET", "/a")), Echo("GET", "/a"));
  EXPECT_EQ(counters.evicted, 1u);
  EXPECT_EQ(counters.open, 2);
}

TEST_F(HttpServerTest, KeepAliveEndsAfterTheRequestLimit) {
  Serve({}, {.maxRequestsPerConnection = 2});
  LoopbackClient client(server->LocalPort());
  // Three requests against a limit of 2: the second reply carries Connection: close and the third
  // request gets no reply.
  client.Send(kRequest + kRequest + kRequest);
  const std::string answers = Echo("GET", "/a") + Echo("GET", "/a", false);
  EXPECT_EQ(client.ReceiveUntil(answers), answers);
  EXPECT_TRUE(client.SeesClose());
}

TEST_F(HttpServerTest, ServesIpv6AndRefusesAPortInUse) {
  Serve();
  if (testing::HostHasIpv6Loopback()) {
    LoopbackClient client(server->LocalPort(), true);
    client.Send(kRequest);
    EXPECT_EQ(client.ReceiveUntil(Echo("GET", "/a")), Echo("GET", "/a"));
  }
  HttpServer other(context, [](const HttpRequest&, HttpRespond respond) { respond({}); });
  other.SetPort(server->LocalPort());
  EXPECT_THROW(other.SetActive(true), std::system_error);
  EXPECT_FALSE(other.Active());
  // Deactivating closes the port and every connection.
  LoopbackClient client(server->LocalPort());
  const std::uint16_t port = server->LocalPort();
  // Posted, since the loop thread is using the server by now.
  asio::post(context, [this] { server->SetActive(false); });
  EXPECT_TRUE(client.SeesClose());
  EXPECT_TRUE(testing::ConnectionRefused(port));
}

// The same server over TLS with the node's test certificate, as MetricsTls on or verify sets it.
class HttpsServerTest : public HttpServerTest {
 protected:
  // The context has to be in place before Serve runs, because Serve hands it to the server. The
  // Munin side is disabled, and just the metrics member of the result is used.
  void ServeTls(MetricsTls mode, ConnectionLimits rules = {}) {
    const std::string& directory = testing::TestCertificates();
    const TlsFiles files{directory + "node.pem", directory + "node.key", directory + "ca.pem"};
    tls = MakeTlsContexts({files, MuninTls::kDisabled, mode}).metrics;
    Serve(std::move(rules));
  }

  std::vector<std::string> Warnings() {
    std::lock_guard lock(warningsLock);
    return warnings;
  }
};

TEST_F(HttpsServerTest, AnswersPipelinedRequestsAndEndsWithCloseNotify) {
  ServeTls(MetricsTls::kOn);
  TlsLoopbackClient client(server->LocalPort());
  ASSERT_FALSE(client.Handshake());
  client.Send(kRequest);
  EXPECT_EQ(client.ReceiveUntil(Echo("GET", "/a")), Echo("GET", "/a"));
  client.Send(kRequest + "GET /c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::string answers = Echo("GET", "/a") + Echo("GET", "/c", false);
  EXPECT_EQ(client.ReceiveUntil(answers), answers);
  bool cleanly = false;
  // The flag tells a TLS close_notify from a bare end of the TCP stream, which a client could not
  // tell from a truncated reply.
  EXPECT_TRUE(client.SeesClose(&cleanly));
  EXPECT_TRUE(cleanly);
  EXPECT_EQ(counters.tlsHandshakeFailures, 0u);
}

TEST_F(HttpsServerTest, VerifyServesOnlyClientsWithACertificateOfTheCa) {
  ServeTls(MetricsTls::kVerify);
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
    TlsLoopbackClient client(server->LocalPort(), c.certificate, c.from);
    // Under TLS 1.3 a refused client learns of it only when it reads.
    const bool handshake = !client.Handshake() && !client.Send(kRequest);
    // Left empty when the handshake or the send has already failed; a refused client then passes
    // the same check as one that fails on reading.
    const std::string reply = handshake ? client.ReceiveUntil(Echo("GET", "/a")) : "";
    if (c.refusal == nullptr) {
      EXPECT_EQ(reply, Echo("GET", "/a"));
      continue;
    }
    EXPECT_EQ(reply, "") << c.from;
    EXPECT_TRUE(client.SeesClose()) << c.from;
  }
  // A refused client reads the alert before the server has counted and warned.
  EXPECT_TRUE(testing::PollUntil(2s, [&] { return Warnings().size() >= 2; }));
  EXPECT_EQ(counters.tlsHandshakeFailures, 2u);
  const std::vector<std::string> written = Warnings();
  ASSERT_EQ(written.size(), 2u) << ::testing::PrintToString(written);
  // The clients ran one after the other and the first was served, so warning 0 belongs to cases[1]
  // and warning 1 to cases[2].
  for (std::size_t i = 0; i < written.size(); ++i) {
    const auto& c = cases[i + 1];
    EXPECT_EQ(written[i].rfind("Brindvel Warning: TLS handshake with " + std::string(c.from) +
                                   " on port " + std::to_string(server->LocalPort()) + " failed: ",
                               0),
              0u)
        << written[i];
    EXPECT_NE(written[i].find(c.refusal), std::string::npos) << written[i];
  }
}

TEST_F(HttpsServerTest, VerifyLetsAClientResumeItsSession) {
  ServeTls(MetricsTls::kVerify);
  std::shared_ptr<SSL_SESSION> session;
  for (const bool resumed : {false, true}) {
    TlsLoopbackClient client(server->LocalPort(), "client");
    if (session) client.Resume(session);
    ASSERT_FALSE(client.Handshake());
    client.Send(kRequest);
    EXPECT_EQ(client.ReceiveUntil(Echo("GET", "/a")), Echo("GET", "/a"));
    EXPECT_EQ(client.Resumed(), resumed);
    // Taken after the reply has been read, because TLS 1.3 sends session tickets after the
    // handshake.
    session = client.Session();
  }
  EXPECT_EQ(counters.tlsHandshakeFailures, 0u);
}

TEST_F(HttpsServerTest, PlaintextGarbageAndStalledHandshakesAreClosedWithinTheRulesAndCounted) {
  ServeTls(MetricsTls::kOn, {1s, 0, AllowedHosts()});
  // The byte strings give their length, since one ends in a zero byte that would otherwise be cut
  // off. The plaintext case must stay first: the one warning checked at the end is its own.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plaintext HTTP", kRequest},
      {"a record longer than TLS allows", std::string("\x16\x03\x01\x7f\xff", 5) + "garbage"},
      {"nothing", ""},
      {"a record header and no more", std::string("\x16\x03\x01\x02\x00", 5)},
  };
  for (const auto& c : cases) {
    LoopbackClient client(server->LocalPort());
    if (!c.bytes.empty()) client.Send(c.bytes);
    EXPECT_TRUE(client.SeesClose()) << c.name;
  }
  // The first two fail on what they send and the last two run into the 1 s limit; a timed-out
  // handshake counts under both headings, hence 4 and 2.
  EXPECT_EQ(counters.tlsHandshakeFailures, 4u);
  EXPECT_EQ(counters.timedOut, 2u);
  EXPECT_EQ(counters.open, 0);
  const std::vector<std::string> written = Warnings();
  // All four come from one address, and a peer's failures warn once a minute, so the later three
  // are counted without a message.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_NE(written[0].find("failed: http request"), std::string::npos) << written[0];
}

// Clients that connect and never finish their handshake take no more than the port's handshake
// budget; the others are closed at once and counted, and once the stalled ones are gone a client
// is served again.
TEST_F(HttpsServerTest, HandshakesPastTheBudgetAreRefusedAndCounted) {
  constexpr std::size_t kPastTheBudget = 16;
  ServeTls(MetricsTls::kOn);
  {
    // The block's end closes the stalled clients, which is what frees the budget for the last
    // part.
    std::vector<std::unique_ptr<LoopbackClient>> stalled;
    for (std::size_t i = 0; i < ConnectionGate::kMaxHandshakes + kPastTheBudget; ++i) {
      stalled.push_back(std::make_unique<LoopbackClient>(server->LocalPort()));
    }
    EXPECT_TRUE(testing::PollUntil(
        2s, [&] { return counters.tlsHandshakeFailures.load() == kPastTheBudget; }));
    EXPECT_TRUE(stalled.back()->SeesClose());
  }
  // Waits until the server has noticed the closes; a client arriving earlier could still be
  // refused.
  EXPECT_TRUE(testing::PollUntil(2s, [&] { return counters.open.load() == 0; }));
  TlsLoopbackClient client(server->LocalPort());
  ASSERT_FALSE(client.Handshake());
  client.Send(kRequest);
  EXPECT_EQ(client.ReceiveUntil(Echo("GET", "/a")), Echo("GET", "/a"));
}

TEST_F(HttpsServerTest, ALargePageReachesASlowReaderWholeWhileOthersAreServed) {
  ServeTls(MetricsTls::kOn);
  TlsLoopbackClient slow(server->LocalPort(), "", "127.0.0.1", 4096);
  ASSERT_FALSE(slow.Handshake());
  slow.Send("GET /large HTTP/1.1\r\nHost: x\r\n\r\n");
  // The slow client reads nothing from here until the other has been served, so a write that
  // blocked the single loop thread would stall that other client too.
  std::this_thread::sleep_for(200ms);
  TlsLoopbackClient other(server->LocalPort());
  ASSERT_FALSE(other.Handshake());
  other.Send(kRequest);
  EXPECT_EQ(other.ReceiveUntil(Echo("GET", "/a")), Echo("GET", "/a"));
  const std::string answer = LargePageAnswer();
  EXPECT_TRUE(slow.ReceiveBytes(answer.size()) == answer);
}

}  // namespace
}  // namespace brindvel
