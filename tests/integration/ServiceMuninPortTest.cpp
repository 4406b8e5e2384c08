/*
 * Talks to the service's Munin server over raw loopback sockets and compares the replies byte for
 * byte, line ends included. A test starts the service, connects, reads the greeting, then sends
 * lines and checks what comes back, at times changing the fake files or counters while the
 * connection is open. Replies come in the order of the commands, and the checks for silence rest
 * on that: a marker sent after the tested bytes must be the first thing answered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "ServiceFixture.h"

namespace brindvel::testing {
namespace {

constexpr const char* kGreeting = "# munin node at WS01\r\n";

// The service module over the fakes, its Munin server on an ephemeral loopback port, spoken to
// with raw sockets.
class ServiceMuninPort : public ServiceFixture {
 protected:
  ServiceMuninPort() : ServiceFixture(Listeners::kOpen) {
    fake.registry.SetString(kSettingsKey, kPathValue, "/munin");
    fake.volumes.drives['C'] = {drive::kFixed, "System", 25, 100, false};
    // A CD-ROM drive that the df replies must leave out: their expected texts name disk_c alone.
    fake.volumes.drives['E'] = {drive::kCdrom, "", 0, 100, false};
  }

  // A client that has read its greeting.
  std::unique_ptr<LoopbackClient> Connect() {
    auto client = std::make_unique<LoopbackClient>(service->MuninPort());
    EXPECT_EQ(client->ReceiveUntil(kGreeting), kGreeting);
    return client;
  }

  // Sends the bytes and receives until the expected reply has come (or more, or nothing).
  std::string Ask(LoopbackClient& client, const std::string& bytes, const std::string& expected) {
    client.Send(bytes);
    return client.ReceiveUntil(expected);
  }

  // The connection ends without a byte sent.
  void ExpectClosedSilently(LoopbackClient& client, const std::string& what) {
    EXPECT_EQ(client.ReceiveSome(), "") << what;
    EXPECT_TRUE(client.SeesClose()) << what;
  }

  // The connection answers "quit " next, so everything sent before it was answered by nothing.
  void ExpectSilentBefore(LoopbackClient& client, const std::string& bytes) {
    // The space after the word matters: a bare "quit" closes the connection, while "quit " is
    // answered and leaves it open. A reply to the earlier bytes would arrive before the marker's
    // and break the comparison.
    EXPECT_EQ(Ask(client, bytes + "quit \n", "quit\n"), "quit\n") << bytes;
  }
};

TEST_F(ServiceMuninPort, GreetingComesBeforeAnythingIsSent) {
  StartWithLoop();
  LoopbackClient client(service->MuninPort());
  EXPECT_EQ(client.ReceiveUntil(kGreeting), kGreeting);
}

TEST_F(ServiceMuninPort, ListWithAndWithoutPlugins) {
  StartWithLoop();
  auto client = Connect();
  EXPECT_EQ(Ask(*client, "list\n", "\n"), "\n");
  // The files appear while the client is connected, so the next list has to look at the plugins
  // anew.
  fake.files.AddFile("/munin/plugins/cpu.ini", "");
  fake.files.AddFile("/munin/plugins/memory.ini", "");
  EXPECT_EQ(Ask(*client, "list WS01\r\n", "cpu memory\n"), "cpu memory\n");
}

TEST_F(ServiceMuninPort, ConfigBuiltInFromFileAndMissing) {
  StartWithLoop();
  auto client = Connect();
  const std::string builtIn =
      "graph_title Filesystem usage (in%)\r\ngraph_args --upper-limit 100 -l 0\r\n"
      "graph_vlabel %\r\ngraph_category disk\r\n"
      "graph_info This graph shows disk usage on the machine.\r\n"
      "disk_c.label c: [system]\r\ndisk_c.info c:\r\n.\n";
  EXPECT_EQ(Ask(*client, "config df\n", builtIn), builtIn);
  const std::string missing = "# Unable to locate config file (/munin/etc/nope.cfg)\n.\n";
  EXPECT_EQ(Ask(*client, "config nope\n", missing), missing);
  // From here the file's text replaces the built-in one, so the built-in reply has to be checked
  // before this step.
  fake.files.AddFile("/munin/etc/df.cfg", "graph_title Disks\n");
  EXPECT_EQ(Ask(*client, "config df\n", "graph_title Disks\n.\n"), "graph_title Disks\n.\n");
}

TEST_F(ServiceMuninPort, FetchDfAndCpu) {
  StartWithLoop();
  auto client = Connect();
  EXPECT_EQ(Ask(*client, "fetch df\n", "disk_c.value 75.00\n.\n"), "disk_c.value 75.00\n.\n");
  EXPECT_EQ(Ask(*client, "fetch cpu\n", "system.value -1.00\n.\n"), "system.value -1.00\n.\n");
  fake.counters.SetCounter(kCpuPath, {fakes::Reading(37)});
  // Takes a sample at once instead of waiting for the loop's tick. Before it the load reads -1.00,
  // the value without a sample; with 37 as the one reading, the average is 37.00.
  service->CPUTimer1Timer();
  EXPECT_EQ(Ask(*client, "fetch cpu\n", "system.value 37.00\n.\n"), "system.value 37.00\n.\n");
}

TEST_F(ServiceMuninPort, UnsafeNamesAnswerAsMissing) {
  StartWithLoop();
  auto client = Connect();
  // The names hold a backslash after dots, a drive colon and a slash. The replies are those for a
  // file that does not exist, so the client sees no difference between the two cases.
  for (const std::string name : {"..\\x", "C:x", "a/b"}) {
    const std::string missing = "# Unable to locate config file (/munin/etc/" + name + ".cfg)\n.\n";
    EXPECT_EQ(Ask(*client, "config " + name + "\n", missing), missing);
    EXPECT_EQ(Ask(*client, "fetch " + name + "\n", ".\n"), ".\n");
  }
}

TEST_F(ServiceMuninPort, QuitClosesWithNothingSent) {
  StartWithLoop();
  auto client = Connect();
  client->Send("quit\n");
  ExpectClosedSilently(*client, "quit");
}

TEST_F(ServiceMuninPort, WordsThatAreNotCommandsAnswerNothing) {
  StartWithLoop();
  auto client = Connect();
  ExpectSilentBefore(*client, "LIST\n");
  ExpectSilentBefore(*client, "Fetch df\n");
  ExpectSilentBefore(*client, " list\n");
  ExpectSilentBefore(*client, "\n\r\n");
  // One CR before the LF is dropped and no more, so the word left here is "list" with a CR, which
  // is not a command.
  ExpectSilentBefore(*client, "list\r\r\n");
  EXPECT_EQ(Ask(*client, "cap multigraph dirtyconfig\n", "cap\n"), "cap\n");
}

TEST_F(ServiceMuninPort, LongestLineIsHandledAndOneByteMoreCloses) {
  StartWithLoop();
  // "fetch nope " is 11 bytes long, so the line comes to 16384 bytes, the most allowed, with its
  // LF not counted.
  const std::string longest = "fetch nope " + std::string(16384 - 11, 'x');
  auto client = Connect();
  EXPECT_EQ(Ask(*client, longest + "\n", ".\n"), ".\n");
  // With its CR, a line one byte shorter is as long as allowed.
  EXPECT_EQ(Ask(*client, longest.substr(0, 16383) + "\r\n", ".\n"), ".\n");
  const struct {
    const char* what;
    std::string bytes;
  } tooLong[] = {{"one byte more", longest + "x\n"},
                 {"a CR before the LF counts", longest + "\r\n"},
                 {"no LF at all", std::string(16385, 'x')}};
  for (const auto& c : tooLong) {
    // Each case closes its connection, so each needs a new one. The last case never sends an LF:
    // its 16385 bytes alone must bring the close, without a finished line.
    auto connection = Connect();
    connection->Send(c.bytes);
    ExpectClosedSilently(*connection, c.what);
  }
}

TEST_F(ServiceMuninPort, CommandsInOneSegmentAnswerInOrder) {
  StartWithLoop();
  auto client = Connect();
  const std::string replies = "quit\nsystem.value -1.00\n.\n\n";
  EXPECT_EQ(Ask(*client, "quit \nfetch cpu\nlist\n", replies), replies);
}

// The greeting, a CPU average between the samples 10 and 30, and the disk line, each reply ended.
bool IsGreetedCpuAndDiskReply(const std::string& bytes) {
  const std::string head = std::string(kGreeting) + "system.value ";
  const std::string tail = ".00\n.\ndisk_c.value 75.00\n.\n";
  if (!bytes.starts_with(head) || !bytes.ends_with(tail)) return false;
  // The two fixed parts cannot overlap in a reply that has both, so this length does not fall
  // below zero.
  const std::string load = bytes.substr(head.size(), bytes.size() - head.size() - tail.size());
  // With exactly two digits on each side, comparing as text gives the same order as comparing the
  // numbers.
  return load.size() == 2 && std::isdigit(static_cast<unsigned char>(load[0])) &&
         std::isdigit(static_cast<unsigned char>(load[1])) && load >= "10" && load <= "30";
}

TEST_F(ServiceMuninPort, ManyConnectionsFetchWhileTheSamplerTicks) {
  fake.counters.SetCounter(kCpuPath, {fakes::Reading(10), fakes::Reading(20), fakes::Reading(30)});
  StartServing();
  // The loop serves the Munin port; the ticks below come from this thread, as fast as it can.
  loop = std::thread([this] { service->RunMessageLoop(); });
  constexpr int kConnections = 200;
  constexpr int kClientThreads = 8;
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  for (int i = 0; i < kConnections; ++i) {
    // All 200 clients connect before the first command is sent, so they are open together. Their
    // greetings stay unread and therefore begin the bytes that are checked later.
    clients.push_back(std::make_unique<LoopbackClient>(service->MuninPort()));
  }

  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kClientThreads; ++t) {
    threads.emplace_back([&, t] {
      // Thread t takes the clients t, t + 8, t + 16 and so on, 25 for each thread, so no two
      // threads share a client.
      for (int i = t; i < kConnections; i += kClientThreads) {
        LoopbackClient& client = *clients[i];
        client.Send("fetch cpu\nfetch df\nquit\n");
        const std::string bytes = client.ReceiveUntil("disk_c.value 75.00\n.\n");
        if (IsGreetedCpuAndDiskReply(bytes) && client.SeesClose()) ++good;
      }
    });
  }
  for (int tick = 0; tick < 20; ++tick) service->CPUTimer1Timer();
  // The count is final only when all the threads have ended.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kConnections);
}

}  // namespace
}  // namespace brindvel::testing
