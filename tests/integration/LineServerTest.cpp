#include "net/LineServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "PollUntil.h"

namespace brindvel {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackClient;
using testing::PollUntil;

// A line server that greets, then answers each line in brackets; "quit" disconnects, "boom"
// fails inside the execute callback and "flood" answers more than a client's buffers hold.
class LineServerTest : public ::testing::Test {
 protected:
  LineServerTest() { server.SetActive(true); }

  void Limit(std::chrono::seconds idleTimeout, std::size_t maxConnections,
             const std::string& allowedHosts) {
    server.Gate().SetLimits({idleTimeout, maxConnections, AllowedHosts::Parse(allowedHosts)});
  }

  // A client that has been greeted, so its connection's thread is waiting for a line.
  std::unique_ptr<LoopbackClient> Greeted() {
    auto client = std::make_unique<LoopbackClient>(server.LocalPort());
    EXPECT_EQ(client->ReceiveUntil("\r\n"), "hello\r\n");
    return client;
  }

  // Far more than the socket buffers of both ends take while the client reads nothing.
  static constexpr std::size_t kFloodBytes = 16 << 20;

  LineServer server{"127.0.0.1", 0, [](LineConnection& client) { client.WriteLine("hello"); },
                    [](LineConnection& client) {
                      const std::string line = client.ReadLine();
                      if (line == "quit") return client.Disconnect();
                      if (line == "boom") throw std::runtime_error("boom");
                      // Busy for longer than the idle time-out of the tests.
                      if (line == "slow") std::this_thread::sleep_for(1500ms);
                      if (line == "flood") return client.Write(std::string(kFloodBytes, 'x'));
                      client.Write("[" + line + "]\n");
                    }};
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

TEST_F(LineServerTest, LongerLinesCloseTheConnection) {
  const std::string x16384(16384, 'x');
  const std::string x16385(16385, 'x');
  for (const std::string& sent : {x16384 + "\r\n", x16385 + "\n", x16385}) {
    auto client = Greeted();
    client->Send(sent);
    EXPECT_TRUE(client->SeesClose()) << sent.size();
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

  server.SetActive(false);
  EXPECT_FALSE(server.Active());
  for (auto& client : clients) EXPECT_TRUE(client->SeesClose());
  EXPECT_TRUE(testing::ConnectionRefused(port));

  server.SetActive(true);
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
  PollUntil(LoopbackClient::kPatience, [&] { return server.Gate().Table().Size() == 0; });
  EXPECT_EQ(server.Gate().Table().Size(), 0u);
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
