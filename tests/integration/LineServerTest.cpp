#include "net/LineServer.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "MuninTlsClient.h"
#include "PollUntil.h"
#include "TestCertificates.h"
#include "net/TlsContext.h"

namespace brindvel {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackClient;
using testing::PollUntil;

// A line server on a loop thread of its own, as the main loop runs it, that greets, then answers
// each line in brackets; "quit" disconnects, "boom" fails inside the line handler, "slow" is
// answered from another thread after a while, "flood" answers more than a client's buffers hold
// and "large" answers 64 KiB.
class LineServerTest : public ::testing::Test {
 protected:
  LineServerTest() {
    server.SetActive(true);
    loop = std::thread([this] { context.run(); });
  }

  ~LineServerTest() override {
    OnLoop([this] { server.SetActive(false); });
    keepRunning.reset();
    loop.join();
  }

  // Runs the work on the loop's thread and waits for it.
  void OnLoop(const std::function<void()>& work) {
    std::promise<void> done;
    asio::post(context, [&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  }

  void Limit(std::chrono::seconds idleTimeout, std::size_t maxConnections,
             const std::string& allowedHosts) {
    server.Gate().SetLimits({idleTimeout, maxConnections, AllowedHosts::Parse(allowedHosts)});
  }

  // A client that has been greeted.
  std::unique_ptr<LoopbackClient> Greeted() {
    auto client = std::make_unique<LoopbackClient>(server.LocalPort());
    EXPECT_EQ(client->ReceiveUntil("\r\n"), "hello\r\n");
    return client;
  }

  // Far more than the socket buffers of both ends take while the client reads nothing.
  static constexpr std::size_t kFloodBytes = 16 << 20;

  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> keepRunning =
      asio::make_work_guard(context);
  LineServer server{context, "127.0.0.1", 0, [] { return std::string("hello\r\n"); },
                    [](std::string line, LineServer::ReplyFunction reply) {
                      if (line == "quit") return reply({"", true});
                      if (line == "boom") throw std::runtime_error("boom");
                      if (line == "flood") return reply({std::string(kFloodBytes, 'x')});
                      if (line == "large") return reply({std::string(64 * 1024, 'x')});
                      if (line != "slow") return reply({"[" + line + "]\n"});
                      // Busy for longer than the idle time-out of the tests.
                      std::thread([reply] {
                        std::this_thread::sleep_for(1500ms);
                        reply({"[slow]\n"});
                      }).detach();
                    }};
  std::thread loop;
};

TEST_F(LineServerTest, GreetsFirstThenReadsLinesWithoutTheirEnds) {
  auto client = Greeted();
  const struct {
    const char* sent;
    const char* line;
  } cases[] = {{"a\n", "a"}, {"a\r\n", "a"},     {"a\r\r\n", "a\r"}, {"\n", ""},
               {"\r\n", ""}, {"a\rb\n", "a\rb"}, {" a \n", " a "},   {"\r\ra\r\n", "\r\ra"}};
  for (const auto& c : cases) {
    client->Send(c.sent);
    EXPECT_EQ(client->ReceiveUntil("]\n"), "[" + std::string(c.line) + "]\n") << c.sent;
  }
  client->Send("one\ntwo\r\n");
  EXPECT_EQ(client->ReceiveUntil("[two]\n"), "[one]\n[two]\n");
}

TEST_F(LineServerTest, LinesUpTo16384BytesBeforeTheLfAreRead) {
  const std::string x16383(16383, 'x');
  const std::string x16384(16384, 'x');
  for (const std::string& sent : {x16383 + "\r\n", x16384 + "\n"}) {
    auto client = Greeted();
    client->Send(sent);
    const std::string reply = client->ReceiveUntil("]\n");
    EXPECT_EQ(reply.size(), sent.size() - (sent.ends_with("\r\n") ? 2 : 1) + 3);
    EXPECT_TRUE(reply.starts_with("[x")) << reply.substr(0, 20);
  }
  // A line at the limit may wait for its LF.
  auto client = Greeted();
  client->Send(x16384);
  EXPECT_TRUE(client->StaysSilent(100ms));
  client->Send("\n");
  EXPECT_EQ(client->ReceiveUntil("]\n").size(), 16384u + 3);
}

// After a reply that starts TLS, the session goes on inside TLS, where each write is a record of
// its own: a line longer than a record takes as few records as it needs; a write that ends while
// the next line is answered leaves the connection busy.
TEST_F(LineServerTest, InsideTlsALongLineTakesFewRecordsAndAnsweringIsNotIdle) {
  TlsSettings settings;
  settings.files = {testing::TestCertificates() + "node.pem",
                    testing::TestCertificates() + "node.key", ""};
  settings.munin = MuninTls::kEnabled;
  const auto tlsContext = MakeTlsContexts(settings).munin;
  OnLoop([&] {
    server.SetTls(tlsContext, [](std::string_view line, bool, bool inTls) {
      return line == "STARTTLS" && !inTls
                 ? std::optional(LineServer::Reply{"TLS OK\n", false, true})
                 : std::nullopt;
    });
  });
  testing::MuninTlsClient client(server.LocalPort());
  EXPECT_EQ(client.PlainLine(), "hello\r\n");
  client.SendPlain("STARTTLS\n");
  EXPECT_EQ(client.PlainLine(), "TLS OK\n");
  ASSERT_TRUE(client.Handshake(testing::TestCertificates() + "ca.pem"));
  client.SendTls("large\n");
  for (int record = 0; record < 4; ++record) EXPECT_EQ(client.Record().size(), 16384u);
  client.SendTls("a\n");
  EXPECT_EQ(client.Record(), "[a]\n");
  // The write of one answer ends while the next is being answered: still busy, not idle.
  Limit(1s, 0, "");
  client.SendTls("a\nslow\n");
  EXPECT_EQ(client.Record(), "[a]\n");
  EXPECT_EQ(client.Record(), "[slow]\n");
}

TEST_F(LineServerTest, LongerLinesCloseTheConnection) {
  const std::string x16384(16384, 'x');
  const std::string x16385(16385, 'x');
  for (const std::string& sent : {x16384 + "\r\n", x16385 + "\n", x16385}) {
    auto client = Greeted();
    client->Send(sent);
    EXPECT_TRUE(client->SeesClose()) << sent.size();
  }
}

// A client that sends on after the line that ends its connection (a quit, or a line too long)
// still gets every answer before it whole: the server drops the rest rather than reset.
TEST_F(LineServerTest, AnswersBeforeAnEndingLineArriveWholeThoughMoreFollows) {
  const std::string after(100 * 1024, 'z');
  for (const std::string& ending : {std::string("quit\n"), std::string(16385, 'y')}) {
    auto client = Greeted();
    // Held, so that it is all waiting when the server reads.
    std::promise<void> release;
    asio::post(context, [held = release.get_future().share()] { held.wait(); });
    client->Send("large\nlarge\n" + ending + after);
    std::this_thread::sleep_for(50ms);
    release.set_value();
    const std::string answers(2 * 64 * 1024, 'x');
    EXPECT_EQ(client->ReceiveBytes(answers.size() + 1), answers) << ending.size();
    EXPECT_TRUE(client->SeesClose());
  }
}

TEST_F(LineServerTest, FailureOrDisconnectEndsThatConnectionOnly) {
  auto failing = Greeted();
  auto quitting = Greeted();
  auto other = Greeted();
  failing->Send("boom\n");
  quitting->Send("quit\n");
  EXPECT_TRUE(failing->SeesClose());
  EXPECT_TRUE(quitting->SeesClose());
  other->Send("still here\n");
  EXPECT_EQ(other->ReceiveUntil("]\n"), "[still here]\n");
}

TEST_F(LineServerTest, DeactivationClosesTheListenerAndEveryConnection) {
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(Greeted());
  const std::uint16_t port = server.LocalPort();

  OnLoop([this] { server.SetActive(false); });
  EXPECT_FALSE(server.Active());
  for (auto& client : clients) EXPECT_TRUE(client->SeesClose());
  EXPECT_TRUE(testing::ConnectionRefused(port));

  OnLoop([this] { server.SetActive(true); });
  auto client = Greeted();
  client->Send("again\n");
  EXPECT_EQ(client->ReceiveUntil("]\n"), "[again]\n");
}

TEST_F(LineServerTest, ServesTwoHundredConnectionsAtOnce) {
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  for (int i = 0; i < 200; ++i) clients.push_back(Greeted());
  for (std::size_t i = 0; i < clients.size(); ++i) clients[i]->Send(std::to_string(i) + "\n");
  for (std::size_t i = 0; i < clients.size(); ++i) {
    EXPECT_EQ(clients[i]->ReceiveUntil("]\n"), "[" + std::to_string(i) + "]\n");
  }
}

TEST_F(LineServerTest, PeersOutsideTheAllowListAreClosedWithoutAGreeting) {
  Limit(0s, 0, "127.0.0.2/32, ::1");
  LoopbackClient stranger(server.LocalPort());
  EXPECT_EQ(stranger.ReceiveSome(), "");
  EXPECT_TRUE(stranger.SeesClose());
  Limit(0s, 0, "127.0.0.0/8");
  auto admitted = Greeted();
  admitted->Send("in\n");
  EXPECT_EQ(admitted->ReceiveUntil("]\n"), "[in]\n");
}

TEST_F(LineServerTest, IdleSessionsCloseButNotWhileACommandIsAnswered) {
  Limit(1s, 0, "");
  auto idle = Greeted();
  auto busy = Greeted();
  const auto opened = std::chrono::steady_clock::now();
  busy->Send("slow\n");
  EXPECT_EQ(busy->ReceiveUntil("]\n"), "[slow]\n");
  EXPECT_TRUE(idle->SeesClose());
  // Idle again once answered.
  EXPECT_TRUE(busy->SeesClose());
  EXPECT_GE(std::chrono::steady_clock::now() - opened, 2500ms);
}

TEST_F(LineServerTest, AnAnswerTheClientDoesNotTakeCountsAsIdle) {
  Limit(1s, 0, "");
  auto stalled = Greeted();
  stalled->Send("flood\n");
  // Without reading: a read would let the answer through.
  PollUntil(LoopbackClient::kPatience, [&] { return server.Gate().Counters().open == 0; });
  EXPECT_EQ(server.Gate().Counters().open, 0);
}

// Answers pile up past what the sockets hold and then past the bound: the connection is closed,
// with a warning, before the agent holds more.
TEST_F(LineServerTest, AClientThatLeavesAMebibyteOfAnswersUnreadIsClosed) {
  std::vector<std::string> events;
  std::mutex eventsLock;
  server.Gate().SetEventLog([&](const std::string& message, int) {
    std::lock_guard lock(eventsLock);
    events.push_back(message);
  });
  auto stalled = Greeted();
  std::string lines;
  for (int i = 0; i < 1024; ++i) lines += "large\n";
  stalled->Send(lines);
  EXPECT_TRUE(PollUntil(LoopbackClient::kPatience, [&] {
    std::lock_guard lock(eventsLock);
    return !events.empty();
  }));
  EXPECT_TRUE(stalled->SeesClose());
  std::lock_guard lock(eventsLock);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "Brindvel Warning: closed a connection to port " +
                           std::to_string(server.LocalPort()) +
                           " whose client left more than 1 MiB of replies unread");
}

TEST_F(LineServerTest, AtTheCapANewSessionClosesTheOneIdleTheLongest) {
  Limit(0s, 2, "");
  auto first = Greeted();
  std::this_thread::sleep_for(20ms);
  auto second = Greeted();
  std::this_thread::sleep_for(20ms);
  first->Send("again\n");
  EXPECT_EQ(first->ReceiveUntil("]\n"), "[again]\n");
  auto third = Greeted();
  EXPECT_TRUE(second->SeesClose());
  for (auto* kept : {first.get(), third.get()}) {
    kept->Send("kept\n");
    EXPECT_EQ(kept->ReceiveUntil("]\n"), "[kept]\n");
  }
}

}  // namespace
}  // namespace brindvel
