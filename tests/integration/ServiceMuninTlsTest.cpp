#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "MuninTlsClient.h"
#include "PollUntil.h"
#include "ServiceFixture.h"
#include "TestCertificates.h"
#include "munin/GraphConfig.h"

namespace brindvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kGreeting = "# munin node at WS01\r\n";
constexpr const char* kTlsOk = "TLS OK\n";
constexpr const char* kRequired = "# I require TLS. Closing.\n";
constexpr const char* kNotAvailable = "# STARTTLS not available\n";

std::string Certificate(const std::string& name) {
  return TestCertificates() + name;
}

// The service with its Munin port open, in a TLS mode read from the settings.
class ServiceMuninTls : public ServiceFixture {
 protected:
  ServiceMuninTls() : ServiceFixture(Listeners::kOpen) {
    fake.registry.SetString(kSettingsKey, kPathValue, "/munin");
    fake.volumes.drives['C'] = {drive::kFixed, "System", 25, 100, false};
    fake.files.AddFile("/munin/plugins/cpu.ini", "");
  }

  void StartIn(const std::string& mode, bool withCertificate = true) {
    fake.registry.SetString(kSettingsKey, kMuninTlsValue, mode);
    if (withCertificate) {
      fake.registry.SetString(kSettingsKey, kTlsCertificateValue, Certificate("node.pem"));
      fake.registry.SetString(kSettingsKey, kTlsPrivateKeyValue, Certificate("node.key"));
      fake.registry.SetString(kSettingsKey, kTlsCaCertificateValue, Certificate("ca.pem"));
    }
    StartWithLoop();
  }

  // A master that has read its greeting.
  std::unique_ptr<MuninTlsClient> Connect() {
    auto master = std::make_unique<MuninTlsClient>(service->MuninPort());
    EXPECT_EQ(master->PlainLine(), kGreeting);
    return master;
  }

  // A master inside TLS, with the client certificate named.
  std::unique_ptr<MuninTlsClient> ConnectInTls(const std::string& clientCertificate = "") {
    auto master = Connect();
    master->SendPlain("STARTTLS\n");
    EXPECT_EQ(master->PlainLine(), kTlsOk);
    EXPECT_TRUE(Handshake(*master, clientCertificate));
    return master;
  }

  // The handshake, verifying the node against the test CA, with the named client certificate.
  static bool Handshake(MuninTlsClient& master, const std::string& clientCertificate) {
    if (clientCertificate.empty()) return master.Handshake(Certificate("ca.pem"));
    return master.Handshake(Certificate("ca.pem"), Certificate(clientCertificate + ".pem"),
                            Certificate(clientCertificate + ".key"));
  }

  std::uint64_t HandshakeFailures() {
    return service->MuninConnections().tlsHandshakeFailures.load();
  }
};

// Each mode's answer to a master that asks for TLS with or without a client certificate, and to
// one that does not ask.
TEST_F(ServiceMuninTls, EachModeAcceptsAndRefusesAsItSays) {
  struct Case {
    const char* mode;
    bool certificateSet;
    const char* clientCertificate;  // nullptr: the master sends "list" without STARTTLS
    const char* firstReply;
    bool
        servedInTls;  // else, for STARTTLS: served in plaintext, or closed after a failed handshake
  };
  const Case cases[] = {
      {"disabled", true, "", kNotAvailable, false},  {"disabled", true, nullptr, "cpu\n", false},
      {"auto", false, "", kNotAvailable, false},     {"auto", true, "", kTlsOk, true},
      {"auto", true, nullptr, "cpu\n", false},       {"enabled", true, "", kTlsOk, true},
      {"enabled", true, nullptr, kRequired, false},  {"paranoid", true, "client", kTlsOk, true},
      {"paranoid", true, "", kTlsOk, false},         {"paranoid", true, "stranger", kTlsOk, false},
      {"paranoid", true, nullptr, kRequired, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.certificateSet ? " with" : " without") +
                 " a certificate, client " + (c.clientCertificate ? c.clientCertificate : "plain"));
    if (started) {
      bool stopped = true;
      service->ServiceStop(stopped);
      service->QuitMessageLoop();
      loop.join();
      fake.registry.SetString(kSettingsKey, kTlsCertificateValue, "");
      fake.registry.SetString(kSettingsKey, kTlsPrivateKeyValue, "");
      fake.registry.SetString(kSettingsKey, kTlsCaCertificateValue, "");
    }
    StartIn(c.mode, c.certificateSet);
    auto master = Connect();
    if (!c.clientCertificate) {
      ASSERT_TRUE(master->SendPlain("list\n"));
      EXPECT_EQ(master->PlainLine(), c.firstReply);
      // Closed after the refusal: nothing more comes.
      if (std::string(c.firstReply) == kRequired) {
        EXPECT_EQ(master->PlainLine(), "");
      }
      continue;
    }
    master->SendPlain("STARTTLS\n");
    ASSERT_EQ(master->PlainLine(), c.firstReply);
    if (std::string(c.firstReply) != kTlsOk) {
      // The session goes on in plaintext.
      ASSERT_TRUE(master->SendPlain("list\n"));
      EXPECT_EQ(master->PlainLine(), "cpu\n");
      continue;
    }
    const std::uint64_t failuresBefore = HandshakeFailures();
    // With TLS 1.3 the node refuses the client's certificate after the client's side is done.
    Handshake(*master, c.clientCertificate);
    master->SendTls("list\n");
    EXPECT_EQ(master->Record(), c.servedInTls ? "cpu\n" : "");
    const std::uint64_t failures = c.servedInTls ? 0 : 1;
    EXPECT_TRUE(PollUntil(2s, [&] { return HandshakeFailures() == failuresBefore + failures; }));
  }
}

// Munin's master takes each TLS read as one line: every line of a reply, the final "." included,
// comes in a record of its own.
TEST_F(ServiceMuninTls, EachLineIsItsOwnRecord) {
  StartIn("enabled");
  auto master = ConnectInTls();
  master->SendTls("list\n");
  EXPECT_EQ(master->Record(), "cpu\n");
  master->SendTls("config df\n");
  const std::vector<std::string> config = master->RecordsUntilDot();
  ASSERT_EQ(config.size(), 8u);
  for (const std::string& record : config) {
    EXPECT_EQ(record.find('\n'), record.size() - 1) << record;
  }
  EXPECT_EQ(config.front(), "graph_title Filesystem usage (in%)\r\n");
  master->SendTls("fetch df\n");
  EXPECT_EQ(master->RecordsUntilDot(), (std::vector<std::string>{"disk_c.value 75.00\n", ".\n"}));
}

// STARTTLS is answered, never waited on, where it cannot start TLS: later than the first command,
// and inside TLS.
TEST_F(ServiceMuninTls, StartTlsElsewhereIsNotAvailable) {
  StartIn("auto");
  auto plain = Connect();
  plain->SendPlain("list\nSTARTTLS\nlist\n");
  EXPECT_EQ(plain->PlainLine(), "cpu\n");
  EXPECT_EQ(plain->PlainLine(), kNotAvailable);
  EXPECT_EQ(plain->PlainLine(), "cpu\n");
  auto inTls = ConnectInTls();
  inTls->SendTls("STARTTLS\n");
  EXPECT_EQ(inTls->Record(), kNotAvailable);
  inTls->SendTls("list\n");
  EXPECT_EQ(inTls->Record(), "cpu\n");
}

// What is not a TLS client after "TLS OK" (garbage, a plaintext command, nothing at all) is closed
// within the connection rules and counted as a failed handshake.
TEST_F(ServiceMuninTls, FailedAndStalledHandshakesAreClosedAndCounted) {
  fake.registry.SetDword(kSettingsKey, kIdleTimeoutValue, 1);
  StartIn("enabled");
  const std::string notTls[] = {std::string("\x16\x03\x01\x00\x05garbage", 12), "list\n", ""};
  for (const std::string& bytes : notTls) {
    SCOPED_TRACE(bytes.empty() ? "nothing" : bytes);
    const std::uint64_t failuresBefore = HandshakeFailures();
    auto master = Connect();
    master->SendPlain("STARTTLS\n");
    ASSERT_EQ(master->PlainLine(), kTlsOk);
    if (!bytes.empty()) master->SendPlain(bytes);
    // The node closes (after a TLS alert or without one), well within the client's patience.
    EXPECT_TRUE(master->SeesClose());
    EXPECT_TRUE(PollUntil(2s, [&] { return HandshakeFailures() == failuresBefore + 1; }));
  }
}

// A config reply past the bound of what a client may leave unread (saved as UTF-16 by a Windows
// tool, its lines ended by CR LF) arrives whole and byte for byte over plaintext and over TLS when
// the master reads it, at once or slowly (the Windows tool's file); a master that asks again
// without reading is closed over both alike.
TEST_F(ServiceMuninTls, ALargeConfigArrivesWholeOverBothTransportsAndAnUnreadOneCloses) {
  std::string contents;
  while (contents.size() < 1536 * 1024) contents += "field.label " + std::string(50, 'x') + "\n";
  std::string saved = "\xFF\xFE";
  for (const char c : contents) {
    if (c == '\n') saved += std::string("\r\0", 2);
    saved += std::string{c, '\0'};
  }
  fake.files.AddFile("/munin/etc/big.cfg", contents);
  fake.files.AddFile("/munin/etc/saved.cfg", saved);
  fake.registry.SetDword(kSettingsKey, kMaxPluginFileBytesValue, 0);
  StartIn("auto");
  const std::string expected = GraphConfigReply(contents);
  for (const char* name : {"big", "saved"}) {
    SCOPED_TRACE(name);
    const bool slowly = std::string(name) == "saved";
    // Each sleep lets the agent find its client's buffer full.
    const auto pause = [&] {
      if (slowly) std::this_thread::sleep_for(2ms);
    };
    LoopbackClient plain(service->MuninPort());
    if (slowly) plain.NarrowReceiveBuffer();
    EXPECT_EQ(plain.ReceiveUntil("\r\n"), kGreeting);
    plain.Send("config " + std::string(name) + "\n");
    std::string received;
    while (!received.ends_with("\n.\n")) {
      pause();
      const std::string some = plain.ReceiveSome();
      if (some.empty()) break;
      received += some;
    }
    EXPECT_EQ(received, expected);
    auto master = ConnectInTls();
    if (slowly) master->NarrowReceiveBuffer();
    master->SendTls("config " + std::string(name) + "\n");
    received.clear();
    for (std::size_t sinceSleep = 0; !received.ends_with("\n.\n");) {
      const std::string record = master->Record();
      if (record.empty()) break;
      received += record;
      sinceSleep += record.size();
      if (sinceSleep < 16384) continue;
      pause();
      sinceSleep = 0;
    }
    EXPECT_EQ(received, expected);
  }
  // More than the sockets between them hold; the clients stay open, and never read.
  std::string asked;
  for (int i = 0; i < 16; ++i) asked += "config big\n";
  const auto open = [&] { return service->MuninConnections().open.load(); };
  ASSERT_TRUE(PollUntil(2s, [&] { return open() == 0; }));
  LoopbackClient plain(service->MuninPort());
  plain.Send(asked);
  EXPECT_TRUE(PollUntil(5s, [&] { return open() == 0; }));
  auto master = ConnectInTls();
  master->SendTls(asked);
  EXPECT_TRUE(PollUntil(5s, [&] { return open() == 0; }));
  EXPECT_EQ(fake.eventSource.Count("Brindvel Warning: closed a connection to port " +
                                   std::to_string(service->MuninPort()) +
                                   " whose client left more than 1 MiB of replies unread"),
            1);
}

}  // namespace
}  // namespace brindvel::testing
